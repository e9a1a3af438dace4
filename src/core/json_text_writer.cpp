#include "core/json_text_writer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolva {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool needsEscape(char16_t c) {
    return c < 0x20 || c == u'"' || c == u'\\';
}

// How many of the eight units at `units` are ASCII that JSON takes as it is,
// counted up to the first that is not; all eight are written to `out` as bytes
// (those past the count are written over later), so `out` needs room for eight.
#if defined(__SSE2__)
qsizetype plainAsciiPrefix(const char16_t* units, char* out) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i zero = _mm_setzero_si128();
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(block, _mm_set1_epi16(short(0xFF80))), zero);
    // Signed: units from 0x8000 up count as below 0x20, and are not ASCII anyway.
    const __m128i control = _mm_cmplt_epi16(block, _mm_set1_epi16(0x20));
    const __m128i quote = _mm_cmpeq_epi16(block, _mm_set1_epi16(u'"'));
    const __m128i backslash = _mm_cmpeq_epi16(block, _mm_set1_epi16(u'\\'));
    const __m128i special = _mm_or_si128(_mm_andnot_si128(ascii, _mm_set1_epi16(-1)),
                                         _mm_or_si128(control, _mm_or_si128(quote, backslash)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(block, block));
    const int mask = _mm_movemask_epi8(special);
    return mask == 0 ? 8 : std::countr_zero(unsigned(mask)) / 2;
}
#else
// Whether four UTF-16 units are all ASCII that JSON takes as it is. In each
// 16-bit lane: no bit above 0x7F, and neither '"' nor '\' (the lane is zero
// after the XOR) nor anything below 0x20 (the subtraction borrows). A borrow
// reaches the next lane only from a lane that already failed, so the answer is
// exact.
bool plainAscii(quint64 units) {
    constexpr quint64 ones = 0x0001000100010001ULL;
    constexpr quint64 highBits = 0x8000800080008000ULL;
    if ((units & 0xFF80FF80FF80FF80ULL) != 0) {
        return false;
    }
    const quint64 quote = units ^ (ones * u'"');
    const quint64 backslash = units ^ (ones * u'\\');
    const quint64 hits =
        (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((units - ones * 0x20) & ~units)) &
        highBits;
    return hits == 0;
}

qsizetype plainAsciiPrefix(const char16_t* units, char* out) {
    quint64 first;
    quint64 second;
    std::memcpy(&first, units, sizeof first);
    std::memcpy(&second, units + 4, sizeof second);
    if (plainAscii(first) && plainAscii(second)) {
        for (int k = 0; k < 8; ++k) {
            out[k] = char(units[k]);
        }
        return 8;
    }
    qsizetype plain = 0;
    while (units[plain] < 0x80 && !needsEscape(units[plain])) {
        out[plain] = char(units[plain]);
        ++plain;
    }
    return plain;
}
#endif

// Whether eight bytes of UTF-8 need no escape: neither '"' nor '\' nor a byte
// below 0x20 among them (the tricks of the UTF-16 test, in 8-bit lanes). A byte
// above 0x7F is part of a character that needs none.
bool plainBytes(quint64 bytes) {
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highBits = 0x8080808080808080ULL;
    const quint64 quote = bytes ^ (ones * '"');
    const quint64 backslash = bytes ^ (ones * '\\');
    const quint64 hits =
        (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((bytes - ones * 0x20) & ~bytes)) &
        highBits;
    return hits == 0;
}

// Writes the escape of an ASCII character that needs one.
char* escape(char* out, char16_t c) {
    *out++ = '\\';
    switch (c) {
    case u'"':
        *out++ = '"';
        break;
    case u'\\':
        *out++ = '\\';
        break;
    case u'\n':
        *out++ = 'n';
        break;
    case u'\r':
        *out++ = 'r';
        break;
    case u'\t':
        *out++ = 't';
        break;
    case u'\b':
        *out++ = 'b';
        break;
    case u'\f':
        *out++ = 'f';
        break;
    default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = kHexDigits[c >> 4];
        *out++ = kHexDigits[c & 0xF];
    }
    return out;
}

char* unicodeEscape(char* out, char16_t unit) {
    *out++ = '\\';
    *out++ = 'u';
    *out++ = kHexDigits[(unit >> 12) & 0xF];
    *out++ = kHexDigits[(unit >> 8) & 0xF];
    *out++ = kHexDigits[(unit >> 4) & 0xF];
    *out++ = kHexDigits[unit & 0xF];
    return out;
}

bool isSurrogate(char16_t unit) {
    return (unit & 0xF800) == 0xD800;
}

// UTF-16 units taken in one step of the string writer. A unit becomes at most
// six bytes, so a step needs a bounded room however long the string is.
constexpr qsizetype kUnitsPerStep = 4096;
constexpr qsizetype kMaxBytesPerUnit = 6;

// Escapes and encodes units[begin, end) into `out`. A high surrogate pairs only
// with a low one before `end`.
char* writeUnits(char* out, const char16_t* units, qsizetype begin, qsizetype end) {
    qsizetype i = begin;
    while (i < end) {
        // Plain ASCII, the bulk of most texts, eight units at a time, up to the
        // first unit that needs more than a copy.
        while (end - i >= 8) {
            const qsizetype plain = plainAsciiPrefix(units + i, out);
            out += plain;
            i += plain;
            if (plain < 8) {
                break;
            }
        }
        if (i == end) {
            break;
        }
        const char16_t unit = units[i++];
        if (unit < 0x80) {
            if (needsEscape(unit)) {
                out = escape(out, unit);
            } else {
                *out++ = char(unit);
            }
        } else if (unit < 0x800) {
            *out++ = char(0xC0 | (unit >> 6));
            *out++ = char(0x80 | (unit & 0x3F));
        } else if (!isSurrogate(unit)) {
            *out++ = char(0xE0 | (unit >> 12));
            *out++ = char(0x80 | ((unit >> 6) & 0x3F));
            *out++ = char(0x80 | (unit & 0x3F));
        } else if (QChar::isHighSurrogate(unit) && i < end && QChar::isLowSurrogate(units[i])) {
            const char32_t code = QChar::surrogateToUcs4(unit, units[i++]);
            *out++ = char(0xF0 | (code >> 18));
            *out++ = char(0x80 | ((code >> 12) & 0x3F));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        } else {
            // No UTF-8 for a lone surrogate: escaped, as QJsonDocument writes it,
            // so the same UTF-16 reads back.
            out = unicodeEscape(out, unit);
        }
    }
    return out;
}

} // namespace

void JsonTextWriter::put(const char* bytes, qsizetype size) {
    std::memcpy(room(size), bytes, size_t(size));
    used_ += size;
}

void JsonTextWriter::open(char bracket) {
    separate();
    put(bracket);
    needsComma_ = false;
    ++depth_;
}

void JsonTextWriter::close(char bracket) {
    Q_ASSERT(depth_ > 0);
    if (readable_) {
        // Nothing written since the opening bracket: an empty line between the two.
        if (!needsComma_) {
            put('\n');
        }
        newLine(depth_ - 1);
    }
    put(bracket);
    needsComma_ = true;
    --depth_;
}

void JsonTextWriter::newLine(int depth) {
    char* out = room(1 + 2 * qsizetype(depth));
    *out++ = '\n';
    std::memset(out, ' ', size_t(2 * depth));
    commit(out + 2 * depth);
}

void JsonTextWriter::key(QStringView name) {
    separate();
    quoted(name);
    if (readable_) {
        put(" : ", 3);
        afterKey_ = true;
    } else {
        put(':');
    }
    needsComma_ = false;
}

void JsonTextWriter::key(QUtf8StringView name) {
    separate();
    quoted(name);
    if (readable_) {
        put(" : ", 3);
        afterKey_ = true;
    } else {
        put(':');
    }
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
        put("true", 4);
    } else {
        put("false", 5);
    }
}

void JsonTextWriter::integer(qint64 number) {
    separate();
    char* out = room(24);
    commit(std::to_chars(out, out + 24, number).ptr);
}

void JsonTextWriter::number(double number) {
    if (!std::isfinite(number)) {
        failed_ = true;
        null();
    } else if (std::trunc(number) == number && std::abs(number) < 9007199254740992.0) {
        integer(qint64(number));
    } else {
        separate();
        // The shortest digits that read back to the same double, plain or with an
        // exponent, whichever is shorter: "0.25", "787654321.123456", "1e+16".
        char* out = room(32);
        commit(std::to_chars(out, out + 32, number).ptr);
    }
}

void JsonTextWriter::null() {
    separate();
    put("null", 4);
}

void JsonTextWriter::value(const QJsonValue& value) {
    writeValue(value, false);
}

void JsonTextWriter::valueInReadableOrder(const QJsonValue& value) {
    writeValue(value, true);
}

std::optional<QByteArray> JsonTextWriter::readableText(const QJsonValue& value) {
    JsonTextWriter json(JsonTextStyle::readable);
    json.valueInReadableOrder(value);
    return json.take();
}

void JsonTextWriter::writeValue(const QJsonValue& value, bool readableOrder) {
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
            writeValue(element, readableOrder);
        }
        endArray();
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        beginObject();
        if (readableOrder) {
            QStringList keys = object.keys();
            std::sort(keys.begin(), keys.end(),
                      [](const QString& a, const QString& b) { return jsonKeyReadableLess(a, b); });
            for (const QString& name : std::as_const(keys)) {
                key(name);
                writeValue(object.value(name), readableOrder);
            }
        } else {
            for (auto it = object.begin(); it != object.end(); ++it) {
                key(it.key());
                writeValue(it.value(), readableOrder);
            }
        }
        endObject();
        break;
    }
    }
}

void JsonTextWriter::escapeSlashes(qsizetype begin) {
    const qsizetype slashes = std::count(out_.constData() + begin, out_.constData() + used_, '/');
    if (slashes == 0) {
        return;
    }
    room(slashes);
    char* data = out_.data();
    // From the end, so every byte moves once.
    qsizetype from = used_;
    qsizetype to = used_ + slashes;
    while (from > begin) {
        const char c = data[--from];
        data[--to] = c;
        if (c == '/') {
            data[--to] = '\\';
        }
    }
    used_ += slashes;
}

std::optional<QByteArray> JsonTextWriter::take() {
    Q_ASSERT(depth_ == 0);
    out_.truncate(used_);
    QByteArray text = std::exchange(out_, QByteArray());
    used_ = 0;
    const bool failed = std::exchange(failed_, false);
    needsComma_ = false;
    depth_ = 0;
    if (failed) {
        return std::nullopt;
    }
    return text;
}

void JsonTextWriter::quoted(QStringView text) {
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    const qsizetype begin = used_;
    put('"');
    for (qsizetype from = 0; from < size;) {
        qsizetype end = std::min(size, from + kUnitsPerStep);
        // A step never ends right after a high surrogate, so a pair stays whole
        // within one step.
        while (end < size && QChar::isHighSurrogate(units[end - 1])) {
            ++end;
        }
        commit(writeUnits(room((end - from) * kMaxBytesPerUnit), units, from, end));
        from = end;
    }
    put('"');
    if (readable_) {
        escapeSlashes(begin);
    }
}

void JsonTextWriter::quoted(QUtf8StringView text) {
    const char* bytes = text.data();
    const qsizetype size = text.size();
    const qsizetype begin = used_;
    // Two quotes and, in the worst case, six bytes for each one.
    char* out = room(size * kMaxBytesPerUnit + 2);
    *out++ = '"';
    qsizetype i = 0;
    while (i < size) {
        while (size - i >= 8) {
            quint64 word;
            std::memcpy(&word, bytes + i, sizeof word);
            if (!plainBytes(word)) {
                break;
            }
            std::memcpy(out, bytes + i, 8);
            out += 8;
            i += 8;
        }
        if (i == size) {
            break;
        }
        const uchar byte = uchar(bytes[i++]);
        if (needsEscape(byte)) {
            out = escape(out, byte);
        } else {
            *out++ = char(byte);
        }
    }
    *out++ = '"';
    commit(out);
    if (readable_) {
        escapeSlashes(begin);
    }
}

namespace {

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Negative, zero or positive as `left` sorts before, with or after `right`,
// digit runs by value and other characters case-folded.
int compareReadably(QStringView left, QStringView right) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (isAsciiDigit(left[i]) && isAsciiDigit(right[j])) {
            const qsizetype leftStart = i;
            const qsizetype rightStart = j;
            while (i < left.size() && isAsciiDigit(left[i])) {
                ++i;
            }
            while (j < right.size() && isAsciiDigit(right[j])) {
                ++j;
            }
            // Leading zeros do not change a run's value.
            QStringView a = left.sliced(leftStart, i - leftStart);
            QStringView b = right.sliced(rightStart, j - rightStart);
            while (a.size() > 1 && a.front() == u'0') {
                a = a.sliced(1);
            }
            while (b.size() > 1 && b.front() == u'0') {
                b = b.sliced(1);
            }
            if (a.size() != b.size()) {
                return a.size() < b.size() ? -1 : 1;
            }
            if (const int c = a.compare(b); c != 0) {
                return c;
            }
            continue;
        }
        const char16_t a = left[i].toCaseFolded().unicode();
        const char16_t b = right[j].toCaseFolded().unicode();
        if (a != b) {
            return a < b ? -1 : 1;
        }
        ++i;
        ++j;
    }
    const qsizetype leftRest = left.size() - i;
    const qsizetype rightRest = right.size() - j;
    return leftRest == rightRest ? 0 : (leftRest < rightRest ? -1 : 1);
}

} // namespace

bool jsonKeyReadableLess(QStringView left, QStringView right) {
    const int order = compareReadably(left, right);
    return order != 0 ? order < 0 : left.compare(right) < 0;
}

} // namespace tolva
