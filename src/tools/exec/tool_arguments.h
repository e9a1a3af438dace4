#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace tolva {

// A tool call's arguments read by kind. A value of another kind than the one asked
// for counts as absent, so a number sent as a string takes the caller's default.
class ToolArguments {
public:
    explicit ToolArguments(QJsonObject object) : object_(std::move(object)) {}

    // A JSON string.
    std::optional<QString> text(QStringView key) const;
    // A JSON number with an integral value that a double holds exactly.
    std::optional<qint64> wholeNumber(QStringView key) const;
    // A JSON Boolean.
    std::optional<bool> flag(QStringView key) const;
    // A JSON array whose elements are all strings (the empty array included).
    std::optional<QStringList> textList(QStringView key) const;
    // A JSON object.
    std::optional<QJsonObject> object(QStringView key) const;
    // All of them, as the call gave them.
    const QJsonObject& all() const { return object_; }

    // The value under `key` in `object`, undefined where there is none.
    static QJsonValue value(const QJsonObject& object, QStringView key);

private:
    QJsonObject object_;
};

} // namespace tolva
