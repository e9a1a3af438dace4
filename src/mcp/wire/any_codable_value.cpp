/*
 * Converts JSON values to and from Qt's types and parses JSON bytes straight into them. The
 * accessors never fail: they look into the variant and fall back to a default, so lookups can be
 * chained without checking kinds first. The parser moves one cursor forward through the bytes,
 * picks a reading method by the first byte of each value and recurses for arrays and objects.
 * Every step returns false on failure, and the first message recorded is what the caller gets.
 */
#include "mcp/wire/any_codable_value.h"

#include "core/hex_digit.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringDecoder>
#include <QVariant>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tolva {

namespace {

// The accessors return references, so their fallbacks must outlive the call; these shared
// constants do.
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
    // Integers beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992. Kinds
    // other than the two numeric ones give 0 through toInteger().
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

// The reference points into this value or at the shared null, so it must not be used after this
// value is changed or destroyed. A member holding null looks the same as a missing one;
// hasMember() tells them apart.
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
    case Kind::boolean:
        return QJsonValue(toBool());
    case Kind::integer:
        return QJsonValue(toInteger());
    case Kind::real:
        return QJsonValue(toDouble());
    case Kind::string:
        return QJsonValue(toString());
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
    case Kind::null:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

AnyCodableValue AnyCodableValue::fromJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double:
        // Only the variant form tells a stored integer from a double.
        if (value.toVariant().typeId() == QMetaType::LongLong) {
            return integer(value.toInteger());
        }
        return real(value.toDouble());
    case QJsonValue::String:
        return string(value.toString());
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
    // Undefined becomes null here, so a caller that must refuse it has to check beforehand, as
    // decodeAnyCodableValue() does.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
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
    // Only pointers into the text are kept, so its bytes must outlive the reader.
    explicit Reader(QByteArrayView text)
        : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

    JsonReadResult read() {
        JsonReadResult result;
        skipSpace();
        AnyCodableValue value;
        if (!readValue(value, 0)) {
            result.error = error_;
            return result;
        }
        // Only white space may follow the value: "1 2" stops with the cursor on the 2 and fails
        // with "garbage after the value at offset 2".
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
        // The first failure wins, so a caller further out cannot replace the message nearest the
        // cause. The offset is the cursor's position at this moment, which is why unescape() moves
        // the cursor before failing.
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
        // The length is compared first so that memcmp never reads past the end of the text. What
        // follows the word is left to the caller: in "truex" the x is reported as garbage after
        // the value.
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
        case '{':
            return readObject(out, depth + 1);
        case '[':
            return readArray(out, depth + 1);
        case '"': {
            QString text;
            if (!readString(text)) {
                return false;
            }
            out = AnyCodableValue::string(std::move(text));
            return true;
        }
        case 't':
            // The value is set before the word is checked; on failure the callers drop it, so it
            // never reaches a result.
            out = AnyCodableValue::boolean(true);
            return literal("true", 4);
        case 'f':
            out = AnyCodableValue::boolean(false);
            return literal("false", 5);
        case 'n':
            out = AnyCodableValue();
            return literal("null", 4);
        default:
            // Any other byte lands here, and readNumber() reports "invalid value" when it cannot
            // start a number.
            return readNumber(out);
        }
    }

    // The shared frame of objects and arrays: the opening character, elements
    // read by readElement and separated by ',', then the closing character.
    template<typename ReadElement>
    bool readSequence(char close, const char* unterminated, const char* expected, int depth,
                      ReadElement&& readElement) {
        // The outermost container has depth 1, so 512 nested levels pass and the 513th fails.
        // Checking before the elements are read bounds the recursion, and with it the stack used
        // by hostile or broken input.
        if (depth > kMaxJsonDepth) {
            return fail("Unsupported JSON type: nested too deep");
        }
        ++p_; // '{' or '['
        skipSpace();
        // An empty container is accepted only here, before the first element. After a comma the
        // loop demands another element, so "[1,]" fails at offset 3 with "invalid value".
        if (p_ != end_ && *p_ == close) {
            ++p_;
            return true;
        }
        while (true) {
            skipSpace();
            // This may be called at the end of the text, so readElement has to check for that
            // itself before it looks at a byte.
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
            // Inserting replaces an earlier member of the same name, so the last duplicate wins:
            // {"a":1,"a":2} gives 2.
            members.insert(std::move(key), std::move(value));
            return true;
        });
        // The result is handed over only once the closing character has been read; a partly read
        // container is discarded.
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

    // The bytes between two quotes. A string without escapes is one call of Qt's
    // UTF-8 decoder; one with them is written straight into a string of its
    // largest size (no escape is shorter than what it stands for, nor a UTF-8
    // sequence than its UTF-16), a plain run at a time, so that a long text
    // full of escapes is not built from a piece per run. Invalid sequences
    // become U+FFFD, each run on its own.
    bool readString(QString& out) {
        ++p_; // '"'
        const char* const start = p_;
        bool escaped = false;
        // This pass finds the closing quote and notes whether there is any backslash; escapes are
        // not judged yet. The unsigned cast matters: where char is signed, the bytes of a
        // multi-byte UTF-8 sequence would be negative and be mistaken for control characters.
        while (true) {
            // The hot loop: find the next quote, backslash or control byte.
            while (p_ != end_ && static_cast<unsigned char>(*p_) >= 0x20 && *p_ != '"' && *p_ != '\\') {
                ++p_;
            }
            if (p_ == end_) {
                return fail("unterminated string");
            }
            if (*p_ == '"') {
                break;
            }
            if (*p_ != '\\') {
                return fail("control character in string");
            }
            escaped = true;
            if (++p_ == end_) {
                return fail("unterminated string");
            }
            // A control byte after the backslash is refused below, as an escape.
            ++p_;
        }
        const char* const stop = p_;
        ++p_;
        if (!escaped) {
            out = QString::fromUtf8(start, stop - start);
            return true;
        }
        return unescape(start, stop, out);
    }

    // Takes the bytes between the quotes, where readString() has made sure that every backslash is
    // followed by another byte before stop. Reading the escape letter therefore needs no bounds
    // check.
    bool unescape(const char* from, const char* const stop, QString& out) {
        QString text(stop - from, Qt::Uninitialized);
        QChar* written = text.data();
        // Stateless keeps the decoder from carrying an incomplete sequence over an escape into the
        // next run.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        while (true) {
            const char* run = from;
            bool ascii = true;
            while (from != stop && *from != '\\') {
                ascii = ascii && static_cast<unsigned char>(*from) < 0x80;
                ++from;
            }
            // A run of pure ASCII is widened byte by byte, as each byte equals its UTF-16 unit;
            // only other runs need the decoder.
            if (ascii) {
                for (; run != from; ++run) {
                    *written++ = QChar(static_cast<char16_t>(static_cast<unsigned char>(*run)));
                }
            } else {
                written = utf8.appendToBuffer(written, QByteArrayView(run, from - run));
            }
            if (from == stop) {
                break;
            }
            const char* const escape = from;
            ++from; // '\'
            char16_t unit = 0;
            switch (*from++) {
            case '"':
                unit = u'"';
                break;
            case '\\':
                unit = u'\\';
                break;
            case '/':
                unit = u'/';
                break;
            case 'b':
                unit = u'\b';
                break;
            case 'f':
                unit = u'\f';
                break;
            case 'n':
                unit = u'\n';
                break;
            case 'r':
                unit = u'\r';
                break;
            case 't':
                unit = u'\t';
                break;
            case 'u':
                // Surrogates are kept as written, paired or not, as other readers do.
                if (!hex4(from, stop, unit)) {
                    p_ = escape + 2;
                    return fail("invalid escape");
                }
                from += 4;
                break;
            default:
                // The cursor already stands after the closing quote, so it is moved back to just
                // behind the escape letter for the message: the text "\x", quotes included,
                // reports offset 3.
                p_ = escape + 2;
                return fail("invalid escape");
            }
            *written++ = QChar(unit);
        }
        // Cuts off the unused tail: the three bytes a\n get room for three units but write only
        // two.
        text.truncate(written - text.constData());
        out = std::move(text);
        return true;
    }

    static bool hex4(const char* at, const char* stop, char16_t& unit) {
        // The limit is the closing quote, not the end of the text, so a short escape cannot take
        // digits from beyond its string.
        if (stop - at < 4) {
            return false;
        }
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(at[i]);
            if (digit < 0) {
                return false;
            }
            // Each digit shifts the earlier ones up by four bits: for 00e9 the value runs 0, 0,
            // 14, 233, which is U+00E9.
            value = value * 16 + digit;
        }
        unit = static_cast<char16_t>(value);
        return true;
    }

    // Walks the JSON grammar first and converts exactly that span afterwards. The order matters
    // because std::from_chars alone would also take forms that JSON forbids, such as "inf" or
    // leading zeros.
    bool readNumber(AnyCodableValue& out) {
        const char* start = p_;
        if (p_ != end_ && *p_ == '-') {
            ++p_;
        }
        if (p_ == end_) {
            return fail("invalid number");
        }
        // A leading zero stands alone. In "01" the number ends after the 0, and the 1 is then
        // reported by whoever reads on.
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                ++p_;
            }
        } else {
            return fail("invalid value");
        }
        // Cleared by a fraction or an exponent, whatever the numeric value: 1.0 and 1e2 both
        // become real.
        bool whole = true;
        if (p_ != end_ && *p_ == '.') {
            whole = false;
            ++p_;
            const char* digits = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                ++p_;
            }
            // At least one digit must follow the point, so "1." is refused; the exponent below has
            // the same rule, which refuses "1e+".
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
        // A whole number that does not fit falls through to the double conversion:
        // 9223372036854775807 stays an integer, while 9223372036854775808 becomes a real. "-0"
        // becomes integer 0 and loses its sign.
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
        // from_chars reports the same error for both extremes and leaves the value untouched, so
        // strtod decides, on a copy because it needs a terminating null. 1e-400 gives 0 and is
        // accepted; 1e400 gives infinity, keeps the error and fails below.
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

    // The next byte to read; it may equal end_, so it is compared with that before each read.
    const char* p_;
    const char* begin_;
    const char* end_;
    // Empty until the first failure, which fail() relies on to keep the earliest message.
    QString error_;
};

} // namespace

JsonReadResult readJsonValue(QByteArrayView text) {
    return Reader(text).read();
}

} // namespace tolva
