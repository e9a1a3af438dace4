#include "core/json_text_writer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace tolva {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool needsEscape(uchar c) {
    return c < 0x20 || c == '"' || c == '\\';
}

// The first byte from `p` on that JSON needs escaped, or `end`. Eight bytes are
// looked at in one step: a byte is zero in `quote` or `backslash` where it was
// that character, and borrows in `word - 0x20...` where it was below 0x20. Both
// tests are exact about whether any byte of the word matches, which is all the
// fast part needs; the byte loop finds which.
const char* findEscape(const char* p, const char* end) {
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highBits = 0x8080808080808080ULL;
    while (end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, sizeof word);
        const quint64 quote = word ^ (ones * '"');
        const quint64 backslash = word ^ (ones * '\\');
        const quint64 hits = (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                              ((word - ones * 0x20) & ~word)) &
                             highBits;
        if (hits != 0) {
            break;
        }
        p += 8;
    }
    while (p != end && !needsEscape(uchar(*p))) {
        ++p;
    }
    return p;
}

void appendEscape(QByteArray& out, uchar c) {
    switch (c) {
    case '"':
        out.append("\\\"", 2);
        break;
    case '\\':
        out.append("\\\\", 2);
        break;
    case '\n':
        out.append("\\n", 2);
        break;
    case '\r':
        out.append("\\r", 2);
        break;
    case '\t':
        out.append("\\t", 2);
        break;
    case '\b':
        out.append("\\b", 2);
        break;
    case '\f':
        out.append("\\f", 2);
        break;
    default: {
        const char escape[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
        out.append(escape, sizeof escape);
    }
    }
}

void appendUnicodeEscape(QByteArray& out, char16_t unit) {
    const char escape[] = {'\\', 'u', kHexDigits[(unit >> 12) & 0xF], kHexDigits[(unit >> 8) & 0xF],
                           kHexDigits[(unit >> 4) & 0xF], kHexDigits[unit & 0xF]};
    out.append(escape, sizeof escape);
}

bool isSurrogate(char16_t unit) {
    return (unit & 0xF800) == 0xD800;
}

} // namespace

JsonTextWriter::JsonTextWriter() : utf8_(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless) {}

void JsonTextWriter::open(char bracket) {
    separate();
    out_.append(bracket);
    needsComma_ = false;
    ++depth_;
}

void JsonTextWriter::close(char bracket) {
    Q_ASSERT(depth_ > 0);
    out_.append(bracket);
    needsComma_ = true;
    --depth_;
}

void JsonTextWriter::key(QStringView name) {
    separate();
    quoted(name);
    out_.append(':');
    needsComma_ = false;
}

void JsonTextWriter::key(QUtf8StringView name) {
    separate();
    quoted(name);
    out_.append(':');
    needsComma_ = false;
}

void JsonTextWriter::string(QStringView text) {
    separate();
    quoted(text);
}

void JsonTextWriter::string(QUtf8StringView text) {
    separate();
    quoted(text);
}

void JsonTextWriter::boolean(bool value) {
    separate();
    if (value) {
        out_.append("true", 4);
    } else {
        out_.append("false", 5);
    }
}

void JsonTextWriter::integer(qint64 number) {
    separate();
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    out_.append(digits, written.ptr - digits);
}

void JsonTextWriter::number(double number) {
    if (!std::isfinite(number)) {
        failed_ = true;
        null();
    } else if (std::trunc(number) == number && std::abs(number) < 9007199254740992.0) {
        integer(qint64(number));
    } else {
        separate();
        out_.append(QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
    }
}

void JsonTextWriter::null() {
    separate();
    out_.append("null", 4);
}

void JsonTextWriter::value(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        null();
        break;
    case QJsonValue::Bool:
        boolean(value.toBool());
        break;
    case QJsonValue::Double:
        number(value.toDouble());
        break;
    case QJsonValue::String:
        string(value.toString());
        break;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        beginArray();
        for (const QJsonValue& element : array) {
            this->value(element);
        }
        endArray();
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        beginObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            key(it.key());
            this->value(it.value());
        }
        endObject();
        break;
    }
    }
}

std::optional<QByteArray> JsonTextWriter::take() {
    Q_ASSERT(depth_ == 0);
    QByteArray text = std::exchange(out_, QByteArray());
    const bool failed = std::exchange(failed_, false);
    needsComma_ = false;
    depth_ = 0;
    if (failed) {
        return std::nullopt;
    }
    return text;
}

void JsonTextWriter::quoted(QStringView text) {
    out_.append('"');
    // Surrogates are rare and lone ones rarer still: one pass the compiler can
    // vectorise tells whether the careful walk is needed at all.
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    bool anySurrogate = false;
    for (qsizetype i = 0; i < size; ++i) {
        anySurrogate |= isSurrogate(units[i]);
    }
    if (!anySurrogate) {
        appendPaired(text);
    } else {
        qsizetype segment = 0;
        for (qsizetype i = 0; i < size; ++i) {
            if (!isSurrogate(units[i])) {
                continue;
            }
            if (QChar::isHighSurrogate(units[i]) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
                ++i;
                continue;
            }
            appendPaired(text.sliced(segment, i - segment));
            appendUnicodeEscape(out_, units[i]);
            segment = i + 1;
        }
        appendPaired(text.sliced(segment));
    }
    out_.append('"');
}

void JsonTextWriter::quoted(QUtf8StringView text) {
    out_.append('"');
    const qsizetype start = out_.size();
    out_.append(reinterpret_cast<const char*>(text.data()), text.size());
    escapeTail(start);
    out_.append('"');
}

void JsonTextWriter::appendPaired(QStringView text) {
    if (text.isEmpty()) {
        return;
    }
    // Encoded once, straight into the text; only what needs escaping moves again.
    const qsizetype start = out_.size();
    out_.resize(start + utf8_.requiredSpace(text.size()));
    const char* end = utf8_.appendToBuffer(out_.data() + start, text);
    out_.resize(end - out_.constData());
    escapeTail(start);
}

void JsonTextWriter::escapeTail(qsizetype from) {
    const char* end = out_.constData() + out_.size();
    const char* first = findEscape(out_.constData() + from, end);
    if (first == end) {
        return;
    }
    const qsizetype at = first - out_.constData();
    const qsizetype tail = end - first;
    pending_.resize(tail);
    std::memcpy(pending_.data(), first, tail);
    out_.truncate(at);

    const char* p = pending_.constData();
    const char* const pendingEnd = p + tail;
    while (p != pendingEnd) {
        appendEscape(out_, uchar(*p));
        ++p;
        const char* next = findEscape(p, pendingEnd);
        out_.append(p, next - p);
        p = next;
    }
}

} // namespace tolva
