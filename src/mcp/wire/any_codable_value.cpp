#include "mcp/wire/any_codable_value.h"

#include "core/hex_digit.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tolva {

namespace {

const AnyCodableValue kNull;
const QString kNoString;
const AnyCodableValue::Array kNoArray;
const AnyCodableValue::Object kNoObject;

} // namespace

bool AnyCodableValue::toBool() const {
    const bool* value = std::get_if<bool>(&value_);
    return value && *value;
}

qint64 AnyCodableValue::toInteger() const {
    const qint64* value = std::get_if<qint64>(&value_);
    return value ? *value : 0;
}

double AnyCodableValue::toDouble() const {
    if (const double* value = std::get_if<double>(&value_)) {
        return *value;
    }
    return static_cast<double>(toInteger());
}

const QString& AnyCodableValue::toString() const {
    const QString* value = std::get_if<QString>(&value_);
    return value ? *value : kNoString;
}

const AnyCodableValue::Array& AnyCodableValue::toArray() const {
    const Array* value = std::get_if<Array>(&value_);
    return value ? *value : kNoArray;
}

const AnyCodableValue::Object& AnyCodableValue::toObject() const {
    const Object* value = std::get_if<Object>(&value_);
    return value ? *value : kNoObject;
}

const AnyCodableValue& AnyCodableValue::member(const QString& key) const {
    const Object& members = toObject();
    const auto found = members.constFind(key);
    return found == members.constEnd() ? kNull : *found;
}

bool AnyCodableValue::hasMember(const QString& key) const {
    return toObject().contains(key);
}

QJsonValue AnyCodableValue::toJson() const {
    switch (kind()) {
    case Kind::boolean: return QJsonValue(toBool());
    case Kind::integer: return QJsonValue(toInteger());
    case Kind::real: return QJsonValue(toDouble());
    case Kind::string: return QJsonValue(toString());
    case Kind::array: {
        QJsonArray array;
        for (const AnyCodableValue& element : toArray()) {
            array.append(element.toJson());
        }
        return array;
    }
    case Kind::object: {
        QJsonObject object;
        const Object& members = toObject();
        for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
            object.insert(it.key(), it.value().toJson());
        }
        return object;
    }
    case Kind::null: break;
    }
    return QJsonValue(QJsonValue::Null);
}

AnyCodableValue AnyCodableValue::fromJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool: return boolean(value.toBool());
    case QJsonValue::Double:
        // Only the variant form tells a stored integer from a double.
        if (value.toVariant().typeId() == QMetaType::LongLong) {
            return integer(value.toInteger());
        }
        return real(value.toDouble());
    case QJsonValue::String: return string(value.toString());
    case QJsonValue::Array: {
        Array elements;
        const QJsonArray array = value.toArray();
        elements.reserve(array.size());
        for (const QJsonValue& element : array) {
            elements.append(fromJson(element));
        }
        return AnyCodableValue::array(std::move(elements));
    }
    case QJsonValue::Object: {
        Object members;
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            members.insert(it.key(), fromJson(it.value()));
        }
        return AnyCodableValue::object(std::move(members));
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return AnyCodableValue();
}

bool operator==(const AnyCodableValue& a, const AnyCodableValue& b) {
    // std::variant compares same alternatives with their own ==, which for double
    // is IEEE (NaN != NaN), and different alternatives as unequal.
    return a.value_ == b.value_;
}

namespace {

// A recursive-descent reader over the bytes, with no look-back: each byte is
// looked at once, and strings are copied in runs between escapes.
class Reader {
public:
    explicit Reader(QByteArrayView text) : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

    JsonReadResult read() {
        JsonReadResult result;
        skipSpace();
        AnyCodableValue value;
        if (!readValue(value, 0)) {
            result.error = error_;
            return result;
        }
        skipSpace();
        if (p_ != end_) {
            fail("garbage after the value");
            result.error = error_;
            return result;
        }
        result.value = std::move(value);
        return result;
    }

private:
    bool fail(const char* what) {
        if (error_.isEmpty()) {
            error_ = QStringLiteral("%1 at offset %2").arg(QLatin1StringView(what)).arg(p_ - begin_);
        }
        return false;
    }

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }

    bool literal(const char* word, qsizetype length) {
        if (end_ - p_ < length || std::memcmp(p_, word, length) != 0) {
            return fail("invalid literal");
        }
        p_ += length;
        return true;
    }

    bool readValue(AnyCodableValue& out, int depth) {
        if (p_ == end_) {
            return fail("unexpected end of text");
        }
        switch (*p_) {
        case '{': return readObject(out, depth + 1);
        case '[': return readArray(out, depth + 1);
        case '"': {
            QString text;
            if (!readString(text)) {
                return false;
            }
            out = AnyCodableValue::string(std::move(text));
            return true;
        }
        case 't':
            out = AnyCodableValue::boolean(true);
            return literal("true", 4);
        case 'f':
            out = AnyCodableValue::boolean(false);
            return literal("false", 5);
        case 'n':
            out = AnyCodableValue();
            return literal("null", 4);
        default: return readNumber(out);
        }
    }

    // The shared frame of objects and arrays: the opening character, elements
    // read by readElement and separated by ',', then the closing character.
    template <typename ReadElement>
    bool readSequence(char close, const char* unterminated, const char* expected, int depth,
                      ReadElement&& readElement) {
        if (depth > kMaxJsonDepth) {
            return fail("Unsupported JSON type: nested too deep");
        }
        ++p_; // '{' or '['
        skipSpace();
        if (p_ != end_ && *p_ == close) {
            ++p_;
            return true;
        }
        while (true) {
            skipSpace();
            if (!readElement()) {
                return false;
            }
            skipSpace();
            if (p_ == end_) {
                return fail(unterminated);
            }
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == close) {
                ++p_;
                return true;
            }
            return fail(expected);
        }
    }

    bool readObject(AnyCodableValue& out, int depth) {
        AnyCodableValue::Object members;
        const bool read = readSequence('}', "unterminated object", "expected ',' or '}'", depth, [&] {
            if (p_ == end_ || *p_ != '"') {
                return fail("expected a member name");
            }
            QString key;
            if (!readString(key)) {
                return false;
            }
            skipSpace();
            if (p_ == end_ || *p_ != ':') {
                return fail("expected ':'");
            }
            ++p_;
            skipSpace();
            AnyCodableValue value;
            if (!readValue(value, depth)) {
                return false;
            }
            members.insert(std::move(key), std::move(value));
            return true;
        });
        if (read) {
            out = AnyCodableValue::object(std::move(members));
        }
        return read;
    }

    bool readArray(AnyCodableValue& out, int depth) {
        AnyCodableValue::Array elements;
        const bool read = readSequence(']', "unterminated array", "expected ',' or ']'", depth, [&] {
            AnyCodableValue value;
            if (!readValue(value, depth)) {
                return false;
            }
            elements.append(std::move(value));
            return true;
        });
        if (read) {
            out = AnyCodableValue::array(std::move(elements));
        }
        return read;
    }

    bool readHex4(char16_t& unit) {
        if (end_ - p_ < 4) {
            return fail("invalid escape");
        }
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(p_[i]);
            if (digit < 0) {
                return fail("invalid escape");
            }
            value = value * 16 + digit;
        }
        p_ += 4;
        unit = static_cast<char16_t>(value);
        return true;
    }

    // The bytes between two quotes. Plain runs go through Qt's UTF-8 decoder in one
    // call each (invalid sequences become U+FFFD); a string without escapes is one run.
    bool readString(QString& out) {
        ++p_; // '"'
        const char* run = p_;
        QString text;
        bool escaped = false;
        while (true) {
            // The hot loop: find the next quote, backslash or control byte.
            while (p_ != end_ && static_cast<unsigned char>(*p_) >= 0x20 && *p_ != '"' && *p_ != '\\') {
                ++p_;
            }
            if (p_ == end_) {
                return fail("unterminated string");
            }
            if (*p_ == '"') {
                if (!escaped) {
                    out = QString::fromUtf8(run, p_ - run);
                } else {
                    text.append(QString::fromUtf8(run, p_ - run));
                    out = std::move(text);
                }
                ++p_;
                return true;
            }
            if (*p_ != '\\') {
                return fail("control character in string");
            }
            if (!escaped) {
                escaped = true;
                text.reserve((p_ - run) + 16);
            }
            text.append(QString::fromUtf8(run, p_ - run));
            ++p_;
            if (p_ == end_) {
                return fail("unterminated string");
            }
            const char c = *p_++;
            switch (c) {
            case '"': text.append(u'"'); break;
            case '\\': text.append(u'\\'); break;
            case '/': text.append(u'/'); break;
            case 'b': text.append(u'\b'); break;
            case 'f': text.append(u'\f'); break;
            case 'n': text.append(u'\n'); break;
            case 'r': text.append(u'\r'); break;
            case 't': text.append(u'\t'); break;
            case 'u': {
                char16_t unit = 0;
                if (!readHex4(unit)) {
                    return false;
                }
                // Surrogates are kept as written, paired or not, as other readers do.
                text.append(QChar(unit));
                break;
            }
            default: return fail("invalid escape");
            }
            run = p_;
        }
    }

    bool readNumber(AnyCodableValue& out) {
        const char* start = p_;
        if (p_ != end_ && *p_ == '-') {
            ++p_;
        }
        if (p_ == end_) {
            return fail("invalid number");
        }
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                ++p_;
            }
        } else {
            return fail("invalid value");
        }
        bool whole = true;
        if (p_ != end_ && *p_ == '.') {
            whole = false;
            ++p_;
            const char* digits = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                ++p_;
            }
            if (p_ == digits) {
                return fail("invalid number");
            }
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            whole = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
                ++p_;
            }
            const char* digits = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                ++p_;
            }
            if (p_ == digits) {
                return fail("invalid number");
            }
        }
        if (whole) {
            qint64 value = 0;
            const auto [end, error] = std::from_chars(start, p_, value);
            if (error == std::errc() && end == p_) {
                out = AnyCodableValue::integer(value);
                return true;
            }
        }
        double value = 0;
        auto [end, error] = std::from_chars(start, p_, value);
        if (error == std::errc::result_out_of_range && end == p_) {
            // Too small to tell from zero is zero; too large has no double.
            const std::string digits(start, p_);
            value = std::strtod(digits.c_str(), nullptr);
            error = std::isfinite(value) ? std::errc() : error;
        }
        if (error != std::errc() || end != p_ || !std::isfinite(value)) {
            return fail("Unsupported JSON type: number out of range");
        }
        out = AnyCodableValue::real(value);
        return true;
    }

    const char* p_;
    const char* begin_;
    const char* end_;
    QString error_;
};

} // namespace

JsonReadResult readJsonValue(QByteArrayView text) {
    return Reader(text).read();
}

} // namespace tolva
