// Reads arbitrary bytes as one JSON text with the JSON reader and with
// QJsonDocument::fromJson. Both must take it or both refuse it, and where they
// take it they must read the same values, kept the same way (integers as
// integers, doubles as doubles, the last of two equal keys). Where the reader
// refuses it for its UTF-8 alone, it must say so exactly where fromJson does:
// both read the text again after QString::fromUtf8 replaced what is not UTF-8,
// and agree on that too.
// Skipping the text must take what reading it takes, and the compact form
// written straight from an object's text, where one is, must be the text
// toJson writes of fromJson's object. What must hold for any input: no crash, overread or undefined
// behaviour, and those agreements.

#include "core/json_compact_form.h"
#include "core/json_reader.h"
#include "fuzz_failure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using tolva::JsonReader;

[[noreturn]] void fail(const char* what, const std::string& detail, QByteArrayView json) {
    tolva::fuzz::fail(what, detail, "text", json);
}

// The value where the reader stands, read whole.
QJsonValue walk(JsonReader& reader) {
    switch (reader.next()) {
    case JsonReader::Kind::object: {
        QJsonObject object;
        QByteArrayView key;
        reader.enterObject();
        while (reader.nextMember(key)) {
            // The key's text as keysAsUtf8() makes Qt's: through UTF-8 once more.
            const QString name = QString::fromUtf8(QString::fromUtf8(key).toUtf8());
            object.insert(name, walk(reader));
        }
        return object;
    }
    case JsonReader::Kind::array: {
        QJsonArray array;
        reader.enterArray();
        while (reader.nextElement()) {
            array.append(walk(reader));
        }
        return array;
    }
    case JsonReader::Kind::string:
        return reader.string().value_or(QString());
    case JsonReader::Kind::number: {
        const std::optional<JsonReader::Number> number = reader.number();
        if (!number) {
            return QJsonValue::Null;
        }
        return number->integer ? QJsonValue(*number->integer) : QJsonValue(number->value);
    }
    case JsonReader::Kind::boolean:
        return reader.boolean().value_or(false);
    case JsonReader::Kind::null:
        reader.null();
        return QJsonValue::Null;
    case JsonReader::Kind::none:
        break;
    }
    reader.skip();
    return QJsonValue::Null;
}

// A whole text as fromJson takes it: an object or an array, and nothing after.
std::optional<QJsonValue> readWhole(QByteArrayView json, bool replaced) {
    JsonReader reader(json);
    const JsonReader::Kind top = reader.next();
    if (top != JsonReader::Kind::object && top != JsonReader::Kind::array) {
        return std::nullopt;
    }
    QJsonValue value = walk(reader);
    if (!reader.atEnd()) {
        if (replaced && reader.error() && reader.error()->invalidUtf8) {
            return readWhole(QString::fromUtf8(json).toUtf8(), false);
        }
        return std::nullopt;
    }
    return value;
}

bool skipsWhole(QByteArrayView json) {
    JsonReader reader(json);
    const JsonReader::Kind top = reader.next();
    return (top == JsonReader::Kind::object || top == JsonReader::Kind::array) && reader.skip() &&
           reader.atEnd();
}

// The keys as the reader gives them, their text as UTF-8: a lone surrogate,
// which UTF-8 cannot hold, turns into what QString::toUtf8 makes of it. Each
// key's value is the one a lookup of its text finds, where one does: Qt tells
// keys apart by their bytes, so a key that opens with a byte order mark reads
// as the key without it, stands apart from that one and is found by neither.
QJsonValue keysAsUtf8(const QJsonValue& value) {
    if (value.isObject()) {
        QJsonObject object;
        const QJsonObject original = value.toObject();
        for (auto it = original.begin(); it != original.end(); ++it) {
            const QJsonValue found = original.value(it.key());
            object.insert(QString::fromUtf8(it.key().toUtf8()),
                          keysAsUtf8(found.isUndefined() ? it.value() : found));
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& element : value.toArray()) {
            array.append(keysAsUtf8(element));
        }
        return array;
    }
    return value;
}

std::optional<QJsonValue> qtReading(const QByteArray& json, bool replaced) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (replaced && error.error == QJsonParseError::IllegalUTF8String) {
        document = QJsonDocument::fromJson(QString::fromUtf8(json).toUtf8(), &error);
    }
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    return keysAsUtf8(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
}

std::string compact(const QJsonValue& value) {
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

void compare(const QByteArray& json, bool replaced) {
    const char* const mode = replaced ? "read again with replacements" : "read once";
    const std::optional<QJsonValue> ours = readWhole(json, replaced);
    const std::optional<QJsonValue> qt = qtReading(json, replaced);
    if (ours.has_value() != qt.has_value()) {
        fail(mode, ours ? "taken, but refused by fromJson" : "refused, but taken by fromJson", json);
    }
    if (ours && compact(*ours) != compact(*qt)) {
        fail(mode, "read as " + compact(*ours) + ", by fromJson as " + compact(*qt), json);
    }
    if (!replaced && skipsWhole(json) != ours.has_value()) {
        fail(mode, ours ? "read, but refused when skipped" : "refused, but taken when skipped", json);
    }
}

void compareCompactForm(const QByteArray& json) {
    const std::optional<QByteArray> ours = tolva::jsonCompactForm(json);
    if (!ours) {
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        fail("written compactly", "written, but refused by fromJson", json);
    }
    const QByteArray qt = QJsonDocument(document.object()).toJson(QJsonDocument::Compact);
    if (*ours != qt) {
        fail("written compactly", "written as " + ours->toStdString() + ", by toJson as " + qt.toStdString(),
             json);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    compare(json, false);
    compare(json, true);
    compareCompactForm(json);
    return 0;
}
