#include "core/json_reader.h"

#include "core/hex_digit.h"
#include "core/json_string_runs.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolva {

namespace {

using namespace JsonStringRuns;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The first byte at or after `p` that ends a run of plain string text: a quote,
// a backslash or a byte that is not ASCII; `end` when none does.
const char* endOfPlainRun(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        if (const int ends = runEnds(p); ends != 0) {
            return p + std::countr_zero(unsigned(ends));
        }
        p += 16;
    }
    // Most strings are shorter than a block: the 16 bytes at `p` are read all
    // the same where they lie in p's own page, which is mapped as p is, and
    // those past the end are not looked at.
    if (p < end && blockInPage(p)) {
        const unsigned ends = unsigned(runEnds(p)) & ((1u << (end - p)) - 1);
        return ends != 0 ? p + std::countr_zero(ends) : end;
    }
#endif
    while (p < end && *p != '"' && *p != '\\' && uchar(*p) < 0x80) {
        ++p;
    }
    return p;
}

// The length of the well-formed UTF-8 sequence at `at`, whose first byte is not
// ASCII, as Qt's JSON reader takes it (noncharacters too); 0 for anything else.
int sequenceLength(const uchar* at, const uchar* end) {
    const uchar lead = at[0];
    if (lead < 0xC2 || lead > 0xF4) {
        return 0;
    }
    const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (end - at < length) {
        return 0;
    }
    char32_t c = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (at[i] & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Appends well-formed UTF-8 as UTF-16 to `out`; a byte order mark is a character
// like any other here.
QChar* appendUtf16(QChar* out, const char* from, const char* to) {
    const auto* p = reinterpret_cast<const uchar*>(from);
    const auto* const end = reinterpret_cast<const uchar*>(to);
    while (p < end) {
        const uchar lead = *p;
        if (lead < 0x80) {
            *out++ = QChar(char16_t(lead));
            ++p;
            continue;
        }
        const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = lead & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            c = (c << 6) | (p[i] & 0x3F);
        }
        p += length;
        if (c < 0x10000) {
            *out++ = QChar(char16_t(c));
        } else {
            *out++ = QChar(QChar::highSurrogate(c));
            *out++ = QChar(QChar::lowSurrogate(c));
        }
    }
    return out;
}

// The unit a one-byte escape stands for: '"', '\\', '/' and any other
// byte stand for themselves, as Latin-1.
[[gnu::always_inline]] inline char16_t escapedUnit(char kind) {
    switch (kind) {
    case 'b':
        return u'\b';
    case 'f':
        return u'\f';
    case 'n':
        return u'\n';
    case 'r':
        return u'\r';
    case 't':
        return u'\t';
    default:
        return char16_t(uchar(kind));
    }
}

// The unit of the four hexadecimal digits at `digits`, or -1.
[[gnu::always_inline]] inline int unicodeEscapeUnit(const char* digits) {
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigitValue(digits[i]);
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

// The strings a stream's chunks are made of are short: one of at most
// kShortString bytes is decoded as it is scanned, into a buffer on the stack.
constexpr qsizetype kShortString = 256;
// A run of plain text is widened sixteen units at a time, whatever of them it
// keeps. Left unset: only the units written are read.
using ShortStringBuffer = std::array<char16_t, kShortString + 16>;

// The closing quote of the string whose text starts at `from`, its text
// decoded into `out` with `length` units; a null close where the string is
// longer, opens with a byte order mark, or holds anything but well-formed
// UTF-8 and escapes of ASCII bytes: the careful reading takes those, and
// meets their faults as it always has.
struct ShortString {
    const char* close = nullptr;
    qsizetype length = 0;
};

ShortString decodeShortString(const char* from, const char* end, ShortStringBuffer& buffer) {
    if (end - from >= 3 && uchar(from[0]) == 0xEF && uchar(from[1]) == 0xBB && uchar(from[2]) == 0xBF) {
        return {};
    }
    const char* const limit = end - from > kShortString ? from + kShortString : end;
    QChar* const first = reinterpret_cast<QChar*>(buffer.data());
    QChar* out = first;
    const char* p = from;
    while (p < limit) {
#if defined(__SSE2__)
        if (end - p >= 16 || blockInPage(p)) {
            unsigned ends = unsigned(runEnds(p));
            if (end - p < 16) {
                // The bytes past the end are no text.
                ends |= 0xFFFFu << (end - p);
            }
            widenSixteen(p, out);
            const int run = std::countr_zero(ends | 0x10000u);
            out += run;
            p += run;
            if (run == 16) {
                continue;
            }
            if (p == end) {
                return {};
            }
        }
#endif
        const auto c = uchar(*p);
        if (c == '"') {
            return {p, out - first};
        }
        if (c == '\\') {
            if (end - p < 2 || uchar(p[1]) >= 0x80) {
                return {};
            }
            if (p[1] != 'u') {
                *out++ = QChar(escapedUnit(p[1]));
                p += 2;
                continue;
            }
            const int unit = end - p >= 6 ? unicodeEscapeUnit(p + 2) : -1;
            if (unit < 0) {
                return {};
            }
            *out++ = QChar(char16_t(unit));
            p += 6;
            continue;
        }
        if (c < 0x80) {
            *out++ = QChar(char16_t(c));
            ++p;
            continue;
        }
        const int length =
            sequenceLength(reinterpret_cast<const uchar*>(p), reinterpret_cast<const uchar*>(end));
        if (length == 0) {
            return {};
        }
        out = appendUtf16(out, p, p + length);
        p += length;
    }
    return {};
}

// Where the text of a string that starts at `from` (after its opening quote)
// ends, and whether it has escapes; `fault` says why it is no string.
struct StringScan {
    const char* end = nullptr;
    const char* fault = nullptr;
    bool escaped = false;
    bool invalidUtf8 = false;
};

// The careful scan, byte by byte where it must be: what a string's text holds
// and the first fault in it, in the order Qt meets them.
StringScan scanEachByte(const char* from, const char* end) {
    StringScan scan;
    const char* p = from;
    for (;;) {
        p = endOfPlainRun(p, end);
        if (p == end) {
            return {p, "a string is not closed"};
        }
        const auto c = uchar(*p);
        if (c == '"') {
            scan.end = p;
            return scan;
        }
        if (c == '\\') {
            scan.escaped = true;
            if (end - p < 2) {
                return {p, "a string is not closed"};
            }
            if (p[1] == 'u') {
                if (end - p < 6 || hexDigitValue(p[2]) < 0 || hexDigitValue(p[3]) < 0 ||
                    hexDigitValue(p[4]) < 0 || hexDigitValue(p[5]) < 0) {
                    return {p, "an escape is malformed"};
                }
                p += 6;
            } else {
                // Any other byte stands for itself, as Qt has it.
                p += 2;
            }
            continue;
        }
        const int length =
            sequenceLength(reinterpret_cast<const uchar*>(p), reinterpret_cast<const uchar*>(end));
        if (length == 0) {
            return {p, "a string is not UTF-8", false, true};
        }
        p += length;
    }
}

bool isAscii(const char* from, const char* to) {
    const char* p = from;
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128();
    for (; to - p >= 16; p += 16) {
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    unsigned high = unsigned(_mm_movemask_epi8(any));
    if (p < to && blockInPage(p)) {
        high |= unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))) &
                ((1u << (to - p)) - 1);
        p = to;
    }
    if (high != 0) {
        return false;
    }
#endif
    for (; p < to; ++p) {
        if (uchar(*p) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The first `c` in [p, end), or null: memchr for the short distances between
// the quotes and backslashes of a string, without its call.
const char* find(const char* p, const char* end, char c) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (const unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))); hits != 0) {
            return p + std::countr_zero(hits);
        }
    }
    if (p < end && blockInPage(p)) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned hits =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))) & ((1u << (end - p)) - 1);
        return hits != 0 ? p + std::countr_zero(hits) : nullptr;
    }
#endif
    for (; p < end; ++p) {
        if (*p == c) {
            return p;
        }
    }
    return nullptr;
}

// A long string: where it closes first, then whether what lies before is
// well-formed, each at the speed of a search.
StringScan scanLongString(const char* from, const char* end, bool checkEscapes) {
    // Where it closes: the first quote after an even run of backslashes.
    const char* close = nullptr;
    for (const char* p = from;; p = close + 1) {
        close = find(p, end, '"');
        if (!close) {
            return scanEachByte(from, end);
        }
        const char* back = close;
        while (back > from && back[-1] == '\\') {
            --back;
        }
        if ((close - back) % 2 == 0) {
            break;
        }
    }
    // Well-formed UTF-8 has only its escapes left to check, each taking the
    // byte after its backslash, or four hexadecimal digits; where the text is
    // decoded next, the decoding checks them. Anything else is looked at byte
    // by byte, for the first fault as Qt meets it.
    if (!isAscii(from, close) && !QByteArrayView(from, close - from).isValidUtf8()) {
        return scanEachByte(from, end);
    }
    StringScan scan;
    scan.end = close;
    const char* const firstEscape = find(from, close, '\\');
    scan.escaped = firstEscape != nullptr;
    if (!checkEscapes) {
        return scan;
    }
    for (const char* p = firstEscape; p; p = find(p, close, '\\')) {
        if (uchar(p[1]) >= 0x80) {
            return scanEachByte(from, end);
        }
        if (p[1] != 'u') {
            p += 2;
        } else if (close - p >= 6 && hexDigitValue(p[2]) >= 0 && hexDigitValue(p[3]) >= 0 &&
                   hexDigitValue(p[4]) >= 0 && hexDigitValue(p[5]) >= 0) {
            p += 6;
        } else {
            return {p, "an escape is malformed"};
        }
        if (p >= close) {
            break;
        }
    }
    return scan;
}

StringScan scanStringText(const char* from, const char* end, bool checkEscapes) {
    // Most strings, nearly all of a stream's, close within a few blocks: read
    // them in one pass. A cut at the limit may look like a fault: a longer
    // string is read the long way.
    constexpr qsizetype kShort = 64;
    const char* const limit = end - from > kShort ? from + kShort : end;
    if (const StringScan scan = scanEachByte(from, limit); !scan.fault || limit == end) {
        return scan;
    }
    return scanLongString(from, end, checkEscapes);
}

bool opensWithByteOrderMark(QByteArrayView text) {
    return text.size() >= 3 && uchar(text[0]) == 0xEF && uchar(text[1]) == 0xBB && uchar(text[2]) == 0xBF;
}

// Qt's number of a whole number: an integer where the double is whole and an
// integer holds it.
JsonReader::Number wholeOrNot(double value) {
    constexpr double kSupremum = 9223372036854775808.0;
    if (std::isfinite(value) && value >= -kSupremum && value < kSupremum && std::trunc(value) == value) {
        return {double(qint64(value)), qint64(value)};
    }
    return {value, std::nullopt};
}

} // namespace

JsonReader::JsonReader(QByteArrayView json, QByteArray* scratch)
    : start_(json.data()), at_(json.data()), end_(json.data() + json.size()),
      decoded_(scratch ? scratch : &ownScratch_) {
    // As Qt, a byte order mark opens the text when something follows it.
    if (end_ - at_ > 3 && opensWithByteOrderMark(QByteArrayView(at_, 3))) {
        at_ += 3;
    }
}

JsonReader::JsonReader(const JsonReader& whole, const char* from, const char* to)
    : start_(whole.start_), at_(from), end_(to), decoded_(&ownScratch_) {}

JsonReader::JsonReader(const JsonReader& other)
    : start_(other.start_), at_(other.at_), end_(other.end_), depth_(other.depth_),
      itemRead_(other.itemRead_), error_(other.error_),
      decoded_(other.decoded_ == &other.ownScratch_ ? &ownScratch_ : other.decoded_) {}

bool JsonReader::failWith(const char* reason, bool invalidUtf8) {
    if (!error_) {
        error_ = Error{at_ - start_, QLatin1StringView(reason), invalidUtf8};
    }
    at_ = end_;
    return false;
}

void JsonReader::fail(QLatin1StringView reason) {
    if (!error_) {
        error_ = Error{at_ - start_, reason};
    }
    at_ = end_;
}

void JsonReader::continueAt(const JsonReader& ahead) {
    at_ = ahead.at_;
}

bool JsonReader::enter(char open) {
    if (error_) {
        return false;
    }
    skipBlanks();
    if (at_ == end_ || *at_ != open) {
        return failWith(open == '{' ? "an object is missing" : "an array is missing");
    }
    if (depth_ == kMaxDepth) {
        return failWith("the text is nested too deeply");
    }
    ++at_;
    ++depth_;
    itemRead_ = false;
    return true;
}

[[gnu::always_inline]] inline bool JsonReader::nextItem(char close) {
    if (error_) {
        return false;
    }
    if (depth_ == 0) {
        return failWith("nothing is open");
    }
    skipBlanks();
    if (at_ == end_) {
        return failWith(close == '}' ? "an object is not closed" : "an array is not closed");
    }
    if (*at_ == close) {
        ++at_;
        --depth_;
        // The container just closed was an item of the one around it.
        itemRead_ = true;
        return false;
    }
    if (itemRead_) {
        if (*at_ != ',') {
            return failWith("a comma or the end of a container is missing");
        }
        ++at_;
        skipBlanks();
        if (at_ == end_ || *at_ == close) {
            return failWith("a value is missing after a comma");
        }
    }
    itemRead_ = true;
    return true;
}

bool JsonReader::member(QByteArrayView* key) {
    if (!nextItem('}')) {
        return false;
    }
    if (*at_ != '"') {
        return failWith("a member name is missing");
    }
    if (const char* const close = shortPlainClose(at_ + 1, end_)) {
        // The common key, its bytes its text.
        if (key) {
            *key = QByteArrayView(at_ + 1, close - at_ - 1);
        }
        at_ = close + 1;
    } else if (key) {
        const std::optional<QByteArrayView> name = stringText(false);
        if (!name) {
            return false;
        }
        *key = *name;
    } else {
        QByteArrayView raw;
        bool plain = false;
        if (!scanString(raw, plain, true)) {
            return false;
        }
    }
    skipBlanks();
    if (at_ == end_ || *at_ != ':') {
        return failWith("a colon is missing");
    }
    ++at_;
    return true;
}

bool JsonReader::element() {
    return nextItem(']');
}

void JsonReader::passSeparator() {
    skipBlanks();
    if (at_ < end_ && *at_ == ',') {
        ++at_;
    }
}

bool JsonReader::scanString(QByteArrayView& raw, bool& plain, bool checkEscapes) {
    const char* const from = at_ + 1;
    if (const char* const close = shortPlainClose(from, end_)) {
        raw = QByteArrayView(from, close - from);
        plain = true;
        at_ = close + 1;
        return true;
    }
    const StringScan scan = scanStringText(from, end_, checkEscapes);
    if (scan.fault) {
        at_ = scan.end;
        return failWith(scan.fault, scan.invalidUtf8);
    }
    at_ = scan.end + 1;
    raw = QByteArrayView(from, scan.end - from);
    plain = !scan.escaped;
    return true;
}

const char* JsonReader::decodeString(QByteArrayView raw, bool plain, QString& text) {
    if (plain) {
        // As Qt reads an unescaped string: a byte order mark that opens it dropped.
        text = QString::fromUtf8(raw);
        return nullptr;
    }
    // Never more UTF-16 units than bytes: a sixteen-byte run written whole
    // where as many bytes are left stays inside the text.
    text = QString(raw.size(), Qt::Uninitialized);
    QChar* out = text.data();
    const char* p = raw.data();
    const char* const end = p + raw.size();
    while (p < end) {
#if defined(__SSE2__)
        while (end - p >= 16) {
            const unsigned ends = unsigned(runEnds(p));
            widenSixteen(p, out);
            const int run = ends != 0 ? std::countr_zero(ends) : 16;
            out += run;
            p += run;
            if (ends != 0) {
                break;
            }
        }
        if (p == end) {
            break;
        }
#endif
        const auto c = uchar(*p);
        if (c != '\\') {
            if (c < 0x80) {
                *out++ = QChar(char16_t(c));
                ++p;
            } else {
                const char* const after = p + (c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4);
                out = appendUtf16(out, p, after);
                p = after;
            }
            continue;
        }
        const char* const escape = p;
        const char kind = p[1];
        p += 2;
        if (kind == 'u') {
            const int unit = end - p >= 4 ? unicodeEscapeUnit(p) : -1;
            if (unit < 0) {
                return escape;
            }
            *out++ = QChar(char16_t(unit));
            p += 4;
            continue;
        }
        // A byte that opens a character leaves the rest of it, no UTF-8 on its own.
        if (uchar(kind) >= 0xC0 && p < end && (uchar(*p) & 0xC0) == 0x80) {
            return escape;
        }
        *out++ = QChar(escapedUnit(kind));
    }
    text.truncate(out - text.constData());
    return nullptr;
}

bool JsonReader::decodedString(QByteArrayView raw, bool plain, QString& text) {
    if (const char* const fault = decodeString(raw, plain, text)) {
        at_ = fault;
        // An escaped byte that is not ASCII leaves the rest of its character
        // alone: no UTF-8.
        return uchar(fault[1]) >= 0x80 ? failWith("a string is not UTF-8", true)
                                       : failWith("an escape is malformed");
    }
    return true;
}

bool JsonReader::takeString(QByteArrayView& raw, bool& plain, bool decoded) {
    if (next() != Kind::string) {
        return failWith("a string is missing");
    }
    return scanString(raw, plain, !decoded);
}

std::optional<QString> JsonReader::string() {
    // Nearly all strings are short: decoded as they are scanned, into a
    // buffer that is copied once.
    if (next() == Kind::string) {
        ShortStringBuffer buffer;
        if (const ShortString decoded = decodeShortString(at_ + 1, end_, buffer); decoded.close) {
            at_ = decoded.close + 1;
            return QString(reinterpret_cast<const QChar*>(buffer.data()), decoded.length);
        }
    }
    QByteArrayView raw;
    bool plain = false;
    if (!takeString(raw, plain, true)) {
        return std::nullopt;
    }
    QString text;
    if (!decodedString(raw, plain, text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<QByteArrayView> JsonReader::stringBytes() {
    return stringText(true);
}

std::optional<QByteArrayView> JsonReader::stringText(bool dropByteOrderMark) {
    if (!error_ && at_ < end_ && *at_ == '"') {
        if (const char* const close = shortPlainClose(at_ + 1, end_)) {
            const QByteArrayView text(at_ + 1, close - at_ - 1);
            at_ = close + 1;
            return text;
        }
    }
    QByteArrayView raw;
    bool plain = false;
    if (!takeString(raw, plain, true)) {
        return std::nullopt;
    }
    if (plain && !(dropByteOrderMark && opensWithByteOrderMark(raw))) {
        return raw;
    }
    QString text;
    if (!decodedString(raw, plain, text)) {
        return std::nullopt;
    }
    *decoded_ = text.toUtf8();
    return QByteArrayView(*decoded_);
}

std::optional<QByteArrayView> JsonReader::stringInTextCarefully() {
    QByteArrayView raw;
    bool plain = false;
    if (!takeString(raw, plain, false)) {
        return std::nullopt;
    }
    if (!plain || opensWithByteOrderMark(raw)) {
        failWith("a string is escaped");
        return std::nullopt;
    }
    return raw;
}

std::optional<JsonReader::Number> JsonReader::number() {
    if (next() != Kind::number) {
        failWith("a number is missing");
        return std::nullopt;
    }
    // Qt's grammar: a sign, digits (one zero or any number of them), a decimal
    // point with any number of digits, an exponent.
    const char* const from = at_;
    const char* p = at_;
    const bool negative = *p == '-';
    if (negative) {
        ++p;
    }
    const char* const integerDigits = p;
    // The digits' value as they pass, exact for at most 18 of them.
    quint64 digits = 0;
    if (p < end_ && *p == '0') {
        ++p;
    } else {
        while (p < end_ && isDigit(*p)) {
            digits = digits * 10 + quint64(*p - '0');
            ++p;
        }
    }
    const char* const integerEnd = p;
    bool wholeText = true;
    bool point = false;
    if (p < end_ && *p == '.') {
        point = true;
        ++p;
        while (p < end_ && isDigit(*p)) {
            wholeText = wholeText && *p == '0';
            ++p;
        }
    }
    bool exponent = false;
    if (p < end_ && (*p == 'e' || *p == 'E')) {
        exponent = true;
        wholeText = false;
        ++p;
        if (p < end_ && (*p == '-' || *p == '+')) {
            ++p;
        }
        while (p < end_ && isDigit(*p)) {
            ++p;
        }
    }
    if (p == end_) {
        return failWith("a number ends the text"), std::nullopt;
    }
    at_ = p;
    const qsizetype wholeDigits = integerEnd - integerDigits;
    // A plain integer is one Qt keeps exactly when it fits.
    if (!point && !exponent && wholeDigits > 0 && wholeDigits <= 18) {
        const qint64 signedValue = negative ? -qint64(digits) : qint64(digits);
        return Number{double(signedValue), signedValue};
    }
    // Any other number whose double from_chars finds gets the same from Qt:
    // both round correctly. Where it finds none (out of range, or not the
    // whole text), and for a longer integer, Qt's own conversions decide.
    const bool longInteger = !point && !exponent && wholeDigits > 0;
    if (!longInteger) {
        double value = 0;
        const auto [end, error] = std::from_chars(from, p, value);
        if (error == std::errc() && end == p) {
            return wholeOrNot(value);
        }
    }
    const QByteArray text = QByteArray::fromRawData(from, p - from);
    if (wholeText) {
        bool ok = false;
        const qlonglong value = text.toLongLong(&ok);
        if (ok) {
            return Number{double(value), value};
        }
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok) {
        at_ = from;
        failWith("a number is malformed or out of range");
        return std::nullopt;
    }
    return wholeOrNot(value);
}

std::optional<QString> JsonReader::stringOrSkip() {
    if (next() == Kind::string) {
        return string();
    }
    skip();
    return std::nullopt;
}

std::optional<JsonReader::Number> JsonReader::numberOrSkipCarefully() {
    if (next() == Kind::number) {
        return number();
    }
    skip();
    return std::nullopt;
}

bool JsonReader::literal(QLatin1StringView word) {
    // Qt wants a byte after the word, as a value always has in a whole text.
    if (end_ - at_ <= word.size() || std::memcmp(at_, word.data(), size_t(word.size())) != 0) {
        return false;
    }
    at_ += word.size();
    return true;
}

std::optional<bool> JsonReader::boolean() {
    if (next() == Kind::boolean) {
        if (literal(QLatin1StringView("true"))) {
            return true;
        }
        if (literal(QLatin1StringView("false"))) {
            return false;
        }
    }
    failWith("a Boolean is missing");
    return std::nullopt;
}

bool JsonReader::null() {
    return next() == Kind::null && literal(QLatin1StringView("null"));
}

bool JsonReader::skipScalar(Kind kind) {
    switch (kind) {
    case Kind::string: {
        if (const char* const close = shortPlainClose(at_ + 1, end_)) {
            at_ = close + 1;
            return true;
        }
        QByteArrayView raw;
        bool plain = false;
        return scanString(raw, plain, true);
    }
    case Kind::number:
        if (const char* const after = plainIntegerEnd(at_, end_)) {
            at_ = after;
            return true;
        }
        return number().has_value();
    case Kind::boolean:
        return boolean().has_value();
    case Kind::null:
        return null() || failWith("a literal is malformed");
    case Kind::object:
    case Kind::array:
    case Kind::none:
        break;
    }
    return failWith("a value is missing");
}

bool JsonReader::skipValue() {
    const Kind kind = next();
    return kind == Kind::object || kind == Kind::array ? skipContainer() : skipScalar(kind);
}

bool JsonReader::skipContainer() {
    const int base = depth_;
    // One bit for each container open inside the one skipped: whether it is an object.
    std::array<quint64, kMaxDepth / 64 + 1> objects{};
    // Each round reads one value where the reader stands, then steps to the
    // next value still inside what was open when it began.
    for (;;) {
        const Kind kind = next();
        if (kind == Kind::object || kind == Kind::array) {
            if (!enter(*at_)) {
                return false;
            }
            if (kind == Kind::object) {
                const auto inside = unsigned(depth_ - base);
                objects[size_t(inside / 64)] |= quint64(1) << (inside % 64);
            }
        } else if (!skipScalar(kind)) {
            return false;
        }
        // On to the next value inside, closing what ends.
        for (;;) {
            if (depth_ == base) {
                return true;
            }
            const auto inside = unsigned(depth_ - base);
            const bool object = ((objects[size_t(inside / 64)] >> (inside % 64)) & 1) != 0;
            const bool more = object ? anyMember(nullptr) : nextElement();
            if (error_) {
                return false;
            }
            if (more) {
                break;
            }
            // The closed container's bit is clear for the next one at its depth.
            objects[size_t(inside / 64)] &= ~(quint64(1) << (inside % 64));
        }
    }
}

std::optional<QByteArrayView> JsonReader::valueText() {
    if (next() == Kind::none) {
        failWith("a value is missing");
        return std::nullopt;
    }
    const char* const from = at_;
    if (!skip()) {
        return std::nullopt;
    }
    return QByteArrayView(from, at_ - from);
}

bool JsonReader::atEnd() {
    if (error_ || depth_ != 0) {
        return false;
    }
    skipBlanks();
    return at_ == end_;
}

} // namespace tolva
