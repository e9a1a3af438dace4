#pragma once

// Readable GoogleTest failures for Qt values: text as text, JSON as compact JSON.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QJsonValue& value, std::ostream* out) {
    // Wrapped in an array so scalars print too.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    *out << wrapped.mid(1, wrapped.size() - 2).toStdString();
}

inline void PrintTo(const QJsonObject& value, std::ostream* out) {
    PrintTo(QJsonValue(value), out);
}

inline void PrintTo(const QJsonArray& value, std::ostream* out) {
    PrintTo(QJsonValue(value), out);
}
