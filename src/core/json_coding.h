#pragma once

#include "core/raw_enum.h"
#include "core/uuid_text.h"
#include "os/atomic_file.h"
#include "os/date.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>
#include <expected>
#include <optional>

namespace tolva {

// Why a stored record could not be read, with the coding path of the offending
// value ("[0].messages[2].isBranch: key not found").
struct DecodingError {
    QString path;
    QString reason;
    QString description() const { return path.isEmpty() ? reason : path + QStringLiteral(": ") + reason; }
};

template<typename T> using Decoded = std::expected<T, DecodingError>;

// Reads the fields of one JSON object all or nothing: a missing required key, a
// value of the wrong JSON type or an unknown enumeration text fails the record.
// The first failure sticks; later reads give empty values and are not looked at.
//
//   JsonDecoder d(value, path);
//   ToolCall call{d.string("id"), d.string("name"), d.string("arguments")};
//   return d.finish(std::move(call));
//
// An optional key that is missing or null gives no value; present with another
// type, it fails like a required key.
class JsonDecoder {
public:
    explicit JsonDecoder(const QJsonValue& value, QString path = {});

    bool ok() const { return !error_; }
    const std::optional<DecodingError>& error() const { return error_; }

    QString string(const QString& key);
    std::optional<QString> optionalString(const QString& key);
    bool boolean(const QString& key);
    std::optional<bool> optionalBoolean(const QString& key);
    double number(const QString& key);
    std::optional<double> optionalNumber(const QString& key);
    // A JSON number with no fractional part.
    qint64 integer(const QString& key);
    std::optional<qint64> optionalInteger(const QString& key);
    Date date(const QString& key);
    std::optional<Date> optionalDate(const QString& key);
    QUuid uuid(const QString& key);
    std::optional<QUuid> optionalUuid(const QString& key);
    QList<QString> stringArray(const QString& key);
    std::optional<QList<QString>> optionalStringArray(const QString& key);
    QList<QUuid> uuidArray(const QString& key);
    QJsonObject object(const QString& key);

    template<typename E> E enumeration(const QString& key) {
        const QString text = string(key);
        if (!ok()) {
            return E{};
        }
        const auto value = fromRaw<E>(text);
        if (!value) {
            fail(key, QStringLiteral("unknown value \"%1\"").arg(text));
            return E{};
        }
        return *value;
    }

    template<typename E> std::optional<E> optionalEnumeration(const QString& key) {
        const auto text = optionalString(key);
        if (!text) {
            return std::nullopt;
        }
        const auto value = fromRaw<E>(*text);
        if (!value) {
            fail(key, QStringLiteral("unknown value \"%1\"").arg(*text));
        }
        return value;
    }

    // `decodeElement(const QJsonValue&, const QString& path) -> Decoded<T>`.
    template<typename T, typename F> QList<T> array(const QString& key, F&& decodeElement) {
        const auto found = require(key, QJsonValue::Array);
        return found ? decodeArray<T>(key, found->toArray(), decodeElement) : QList<T>{};
    }

    template<typename T, typename F>
    std::optional<QList<T>> optionalArray(const QString& key, F&& decodeElement) {
        const auto found = optional(key, QJsonValue::Array);
        if (!found) {
            return std::nullopt;
        }
        auto list = decodeArray<T>(key, found->toArray(), decodeElement);
        return ok() ? std::optional(std::move(list)) : std::nullopt;
    }

    // The decoded record, or the first failure.
    template<typename T> Decoded<T> finish(T value) const {
        if (error_) {
            return std::unexpected(*error_);
        }
        return value;
    }

    void fail(const QString& key, const QString& reason);
    QString pathOf(const QString& key) const;

private:
    std::optional<QJsonValue> require(const QString& key, QJsonValue::Type type);
    std::optional<QJsonValue> optional(const QString& key, QJsonValue::Type type);

    template<typename T, typename F>
    QList<T> decodeArray(const QString& key, const QJsonArray& elements, F& decodeElement) {
        QList<T> list;
        list.reserve(elements.size());
        for (qsizetype i = 0; i < elements.size(); ++i) {
            Decoded<T> element =
                decodeElement(elements.at(i), pathOf(key) + u'[' + QString::number(i) + u']');
            if (!element) {
                error_ = element.error();
                return {};
            }
            list.append(std::move(*element));
        }
        return list;
    }

    QJsonObject object_;
    QString path_;
    std::optional<DecodingError> error_;
};

// Decodes every element of a top-level JSON array.
template<typename T, typename F>
Decoded<QList<T>> decodeJsonArray(const QJsonValue& value, F&& decodeElement) {
    if (!value.isArray()) {
        return std::unexpected(DecodingError{{}, QStringLiteral("expected an array")});
    }
    const QJsonArray elements = value.toArray();
    QList<T> list;
    list.reserve(elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i) {
        Decoded<T> element = decodeElement(elements.at(i), u'[' + QString::number(i) + u']');
        if (!element) {
            return std::unexpected(element.error());
        }
        list.append(std::move(*element));
    }
    return list;
}

// A JSON string as an array element.
Decoded<QString> decodeStringElement(const QJsonValue& value, const QString& path);

// Parses JSON text; a syntax error becomes a DecodingError.
Decoded<QJsonValue> parseJson(const QByteArray& bytes);

// Writing the stored form: optional fields with no value are left out, never null.
namespace JsonEncode {

inline QJsonValue date(Date date) {
    return date.referenceSeconds();
}
inline QJsonValue uuid(const QUuid& uuid) {
    return uuidText(uuid);
}
QJsonArray uuids(const QList<QUuid>& uuids);
QJsonArray strings(const QList<QString>& strings);

template<typename T, typename F> QJsonArray array(const QList<T>& values, F&& encodeElement) {
    QJsonArray out;
    for (const T& value : values) {
        out.append(encodeElement(value));
    }
    return out;
}

template<typename T, typename F>
void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<T>& value, F&& encode) {
    if (value) {
        object.insert(key, encode(*value));
    }
}

template<typename T>
void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<T>& value) {
    if (value) {
        object.insert(key, QJsonValue(*value));
    }
}

// Compact UTF-8 JSON text of an array or object.
QByteArray compact(const QJsonValue& value);

} // namespace JsonEncode

// A document that is an object holding one list under `key`, each element read
// by `decodeElement(const QJsonValue&, const QString& path) -> Decoded<T>`.
template<typename T, typename F>
Decoded<QList<T>> decodeListDocument(const QByteArray& bytes, const QString& key, F&& decodeElement) {
    const auto parsed = parseJson(bytes);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    JsonDecoder d(*parsed);
    QList<T> elements = d.array<T>(key, std::forward<F>(decodeElement));
    return d.finish(std::move(elements));
}

// A stored JSON file decoded whole by `decode(const QByteArray&) -> Decoded<T>`:
// a file not written yet reads as an empty `T`; an unreadable or undecodable
// one gives the reason, for the caller to log or move aside.
template<typename T, typename Decode>
std::expected<T, QString> readJsonFile(const QString& path, Decode&& decode) {
    const auto bytes = AtomicFile::read(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    if (!*bytes) {
        return T();
    }
    Decoded<T> decoded = decode(**bytes);
    if (!decoded) {
        return std::unexpected(decoded.error().description());
    }
    return std::move(*decoded);
}

} // namespace tolva
