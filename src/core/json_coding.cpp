/*
 * Turns JSON values into typed values, keeping a failure in the decoder instead of returning it
 * from the read. The typed readers go through require or optional, which look the key up, compare
 * its JSON type and record a mismatch in error_; UUIDs and whole numbers get a further check. A
 * failed read hands back an empty value, so what was read counts once ok() or finish has confirmed
 * it. Array elements are decoded by functions that return Decoded, whose error becomes the
 * decoder's.
 */
#include "core/json_coding.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace tolva {

namespace {

QString typeName(QJsonValue::Type type) {
    switch (type) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a Boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

bool isWholeNumber(double d) {
    return std::isfinite(d) && std::trunc(d) == d && std::abs(d) <= 9.007199254740992e15;
}

} // namespace

// A value that is no object leaves object_ empty and sets error_ at once, so the reads that follow
// return empty values and finish reports this reason.
JsonDecoder::JsonDecoder(const QJsonValue& value, QString path) : path_(std::move(path)) {
    if (value.isObject()) {
        object_ = value.toObject();
    } else {
        error_ = DecodingError{path_,
                               QStringLiteral("expected an object but found %1").arg(typeName(value.type()))};
    }
}

QString JsonDecoder::pathOf(const QString& key) const {
    return path_.isEmpty() ? key : path_ + u'.' + key;
}

void JsonDecoder::fail(const QString& key, const QString& reason) {
    if (!error_) {
        error_ = DecodingError{pathOf(key), reason};
    }
}

// Null is a type of its own here, so a key that holds null fails with "expected a string but found
// null" rather than "key not found".
std::optional<QJsonValue> JsonDecoder::require(const QString& key, QJsonValue::Type type) {
    if (error_) {
        return std::nullopt;
    }
    const auto found = object_.constFind(key);
    if (found == object_.constEnd()) {
        fail(key, QStringLiteral("key not found"));
        return std::nullopt;
    }
    if (found->type() != type) {
        fail(key, QStringLiteral("expected %1 but found %2").arg(typeName(type), typeName(found->type())));
        return std::nullopt;
    }
    return *found;
}

// No value has two meanings here: the key is missing or null, or a read has failed. The two are
// told apart by ok().
std::optional<QJsonValue> JsonDecoder::optional(const QString& key, QJsonValue::Type type) {
    if (error_) {
        return std::nullopt;
    }
    const auto found = object_.constFind(key);
    if (found == object_.constEnd() || found->isNull()) {
        return std::nullopt;
    }
    if (found->type() != type) {
        fail(key, QStringLiteral("expected %1 but found %2").arg(typeName(type), typeName(found->type())));
        return std::nullopt;
    }
    return *found;
}

QString JsonDecoder::string(const QString& key) {
    const auto v = require(key, QJsonValue::String);
    return v ? v->toString() : QString();
}

std::optional<QString> JsonDecoder::optionalString(const QString& key) {
    const auto v = optional(key, QJsonValue::String);
    return v ? std::optional(v->toString()) : std::nullopt;
}

bool JsonDecoder::boolean(const QString& key) {
    const auto v = require(key, QJsonValue::Bool);
    return v && v->toBool();
}

std::optional<bool> JsonDecoder::optionalBoolean(const QString& key) {
    const auto v = optional(key, QJsonValue::Bool);
    return v ? std::optional(v->toBool()) : std::nullopt;
}

double JsonDecoder::number(const QString& key) {
    const auto v = require(key, QJsonValue::Double);
    return v ? v->toDouble() : 0.0;
}

std::optional<double> JsonDecoder::optionalNumber(const QString& key) {
    const auto v = optional(key, QJsonValue::Double);
    return v ? std::optional(v->toDouble()) : std::nullopt;
}

qint64 JsonDecoder::integer(const QString& key) {
    const auto v = require(key, QJsonValue::Double);
    if (!v) {
        return 0;
    }
    // JSON has one number type, so require lets 2.5 through and this check has to follow: 4.0
    // gives 4, while 2.5 fails and gives 0.
    if (!isWholeNumber(v->toDouble())) {
        fail(key, QStringLiteral("expected a whole number"));
        return 0;
    }
    return v->toInteger();
}

std::optional<qint64> JsonDecoder::optionalInteger(const QString& key) {
    const auto v = optional(key, QJsonValue::Double);
    if (!v) {
        return std::nullopt;
    }
    if (!isWholeNumber(v->toDouble())) {
        fail(key, QStringLiteral("expected a whole number"));
        return std::nullopt;
    }
    return v->toInteger();
}

// After a failed read number gives 0.0, so this returns the reference moment itself; error_ keeps
// it from passing finish.
Date JsonDecoder::date(const QString& key) {
    return Date::fromReferenceSeconds(number(key));
}

std::optional<Date> JsonDecoder::optionalDate(const QString& key) {
    const auto seconds = optionalNumber(key);
    return seconds ? std::optional(Date::fromReferenceSeconds(*seconds)) : std::nullopt;
}

QUuid JsonDecoder::uuid(const QString& key) {
    const QString text = string(key);
    if (!ok()) {
        return {};
    }
    const auto parsed = parseUuid(text);
    if (!parsed) {
        fail(key, QStringLiteral("invalid UUID \"%1\"").arg(text));
        return {};
    }
    return *parsed;
}

std::optional<QUuid> JsonDecoder::optionalUuid(const QString& key) {
    const auto text = optionalString(key);
    if (!text) {
        return std::nullopt;
    }
    const auto parsed = parseUuid(*text);
    if (!parsed) {
        fail(key, QStringLiteral("invalid UUID \"%1\"").arg(*text));
    }
    return parsed;
}

// The path already ends in the index, such as "tags[2]", so the error is complete as returned and
// decodeArray stores it without adding the key.
Decoded<QString> decodeStringElement(const QJsonValue& value, const QString& path) {
    if (!value.isString()) {
        return std::unexpected(DecodingError{path, QStringLiteral("expected a string")});
    }
    return value.toString();
}

QList<QString> JsonDecoder::stringArray(const QString& key) {
    return array<QString>(key, decodeStringElement);
}

std::optional<QList<QString>> JsonDecoder::optionalStringArray(const QString& key) {
    return optionalArray<QString>(key, decodeStringElement);
}

QList<QUuid> JsonDecoder::uuidArray(const QString& key) {
    return array<QUuid>(key, [](const QJsonValue& v, const QString& path) -> Decoded<QUuid> {
        // A value that is no string is mapped to no value first, so it shares one failure with
        // text that is no UUID. One bad element empties the list.
        const auto parsed = v.isString() ? parseUuid(v.toString()) : std::nullopt;
        if (!parsed) {
            return std::unexpected(DecodingError{path, QStringLiteral("expected a UUID string")});
        }
        return *parsed;
    });
}

// Checks just that the value is an object; the fields inside it are left to the caller.
QJsonObject JsonDecoder::object(const QString& key) {
    const auto v = require(key, QJsonValue::Object);
    return v ? v->toObject() : QJsonObject();
}

Decoded<QJsonValue> parseJson(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // The path is empty because no value has been reached yet, so description() shows the
        // reason alone; the offset counts bytes of the input.
        return std::unexpected(DecodingError{
            {}, QStringLiteral("invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString())});
    }
    if (document.isArray()) {
        return QJsonValue(document.array());
    }
    return QJsonValue(document.object());
}

namespace JsonEncode {

QJsonArray uuids(const QList<QUuid>& values) {
    return array(values, [](const QUuid& u) { return uuid(u); });
}

QJsonArray strings(const QList<QString>& values) {
    return QJsonArray::fromStringList(values);
}

// Meant for an array or an object: toObject gives an empty object for anything else, which would
// be written as {}.
QByteArray compact(const QJsonValue& value) {
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return document.toJson(QJsonDocument::Compact);
}

} // namespace JsonEncode

} // namespace tolva
