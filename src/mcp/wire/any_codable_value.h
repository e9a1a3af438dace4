#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <variant>

namespace tolva {

// Any JSON value, with whole numbers and fractions kept apart: `integer` 1 and
// `real` 1.0 are different values and never equal.
class AnyCodableValue {
public:
    enum class Kind { boolean, integer, real, string, array, object, null };
    using Array = QList<AnyCodableValue>;
    // Key order is not kept.
    using Object = QMap<QString, AnyCodableValue>;

    // null
    AnyCodableValue() = default;
    static AnyCodableValue boolean(bool value) { return AnyCodableValue(Storage(value)); }
    static AnyCodableValue integer(qint64 value) { return AnyCodableValue(Storage(value)); }
    static AnyCodableValue real(double value) { return AnyCodableValue(Storage(value)); }
    static AnyCodableValue string(QString value) { return AnyCodableValue(Storage(std::move(value))); }
    static AnyCodableValue array(Array elements) { return AnyCodableValue(Storage(std::move(elements))); }
    static AnyCodableValue object(Object members) { return AnyCodableValue(Storage(std::move(members))); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    // The payload of the kind; a default value for any other kind.
    bool toBool() const;
    qint64 toInteger() const;
    // `real`, or an `integer` as a double.
    double toDouble() const;
    const QString& toString() const;
    const Array& toArray() const;
    const Object& toObject() const;
    // The member under `key` of an object; null when absent or not an object.
    const AnyCodableValue& member(const QString& key) const;
    bool hasMember(const QString& key) const;

    // Qt's JSON form, for the record decoders; `integer` stays a 64-bit integer.
    QJsonValue toJson() const;
    // Qt keeps numbers written without a fraction as integers: they become `integer`.
    static AnyCodableValue fromJson(const QJsonValue& value);

    // Same kind and equal payloads; objects as maps, arrays in order, doubles as
    // IEEE numbers (NaN never equals itself).
    friend bool operator==(const AnyCodableValue& a, const AnyCodableValue& b);

private:
    // In the order of Kind.
    using Storage = std::variant<bool, qint64, double, QString, Array, Object, std::monostate>;
    explicit AnyCodableValue(Storage value) : value_(std::move(value)) {}
    Storage value_{std::monostate{}};
};

// Reads one JSON text into a value. Strings are taken a run of plain bytes at a
// time and numbers without a fraction or exponent that fit in 64 bits become
// `integer`, others `real`. White space may surround the value; anything else
// after it fails. A number beyond a double's range fails with "Unsupported JSON
// type", as does nesting deeper than kMaxDepth.
struct JsonReadResult {
    std::optional<AnyCodableValue> value;
    QString error; // with the byte offset, when there is no value
};
inline constexpr int kMaxJsonDepth = 512;
JsonReadResult readJsonValue(QByteArrayView text);

} // namespace tolva
