/*
 * Reads JSON in one forward pass over the caller's bytes, without building a tree, and refuses
 * whatever decoders may treat differently. A caller enters an object or array, loops on nextMember
 * or nextElement, and must read or skip exactly one value for each true result. All methods share
 * the cursor at_, the nesting depth_ and one bit per depth in itemSeen_. Giving up is final: later
 * reads yield nothing and loops end, so a caller may read on and ask atEnd() once before using its
 * results.
 */
#include "providers/plain_json_reader.h"

#include "core/hex_digit.h"

namespace tolva {

namespace {

// The four blanks JSON allows; isspace() would also let vertical tab and form feed through.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Code points that decoders disagree about: noncharacters, which some refuse,
// and the byte order mark, which some drop.
bool isDoubtful(char32_t c) {
    // The mask test finds the last two code points of every plane: 0xFFFE and 0xFFFF, 0x1FFFE and
    // 0x1FFFF, and so on.
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || c == 0xFEFF;
}

bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// The length of the well-formed UTF-8 sequence of an undoubtful character at
// `at`, whose first byte is not ASCII; 0 for anything else.
int sequenceLength(const uchar* at, const uchar* end) {
    const uchar lead = at[0];
    // Below 0xC2 lie continuation bytes and leads that could only begin an overlong form; above
    // 0xF4 everything would exceed 0x10FFFF.
    if (lead < 0xC2 || lead > 0xF4) {
        return 0;
    }
    const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (end - at < length) {
        return 0;
    }
    // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes.
    // E2 82 AC starts with 0x02, grows to 0x82 and then 0x20AC, and the result is 3.
    char32_t c = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (at[i] & 0x3F);
    }
    // Indexed by length, the least code point that needs that many bytes. E0 80 80 decodes to 0,
    // below 0x800, and is refused as overlong.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || isSurrogate(c) || isDoubtful(c)) {
        return 0;
    }
    return length;
}

// A character of the Basic Multilingual Plane, surrogates aside.
void appendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

PlainJsonReader::PlainJsonReader(QByteArrayView json, QByteArray& scratch)
    : at_(json.data()), end_(json.data() + json.size()), scratch_(scratch) {}

void PlainJsonReader::skipBlanks() {
    while (at_ < end_ && isBlank(*at_)) {
        ++at_;
    }
}

// Looks at the next value without consuming it; only blanks are passed, so repeated calls agree.
// The kind comes from the first byte alone: "tru" is reported as a literal and refused later by
// scanLiteral.
PlainJsonReader::Kind PlainJsonReader::next() {
    if (gaveUp_) {
        return Kind::none;
    }
    skipBlanks();
    if (at_ == end_) {
        return Kind::none;
    }
    switch (*at_) {
    case '{':
        return Kind::object;
    case '[':
        return Kind::array;
    case '"':
        return Kind::string;
    case 't':
    case 'f':
    case 'n':
        return Kind::literal;
    default:
        return *at_ == '-' || isDigit(*at_) ? Kind::number : Kind::none;
    }
}

void PlainJsonReader::giveUp() {
    // The flag is what tells a refusal from a proper end, since at_ stands at end_ in both cases.
    gaveUp_ = true;
    at_ = end_;
}

// The caller keeps one `seen` mask per object. A repeated key gives up because decoders differ on
// which of the two values counts.
bool PlainJsonReader::firstTime(quint32& seen, quint32 key) {
    if ((seen & key) != 0) {
        giveUp();
        return false;
    }
    seen |= key;
    return true;
}

bool PlainJsonReader::enter(char open) {
    const Kind kind = next();
    // The kind is tested first, so *at_ is read only where a byte is left. maxDepth has to stay
    // below 64, because depth_ is used as a shift of a 64-bit value; it also bounds the recursion
    // of skip().
    if (kind == Kind::none || *at_ != open || depth_ == maxDepth) {
        giveUp();
        return false;
    }
    ++at_;
    ++depth_;
    // An earlier container at this depth may have left its bit set. In [[1],[2]] the second inner
    // array would otherwise be asked for a comma before the 2.
    itemSeen_ &= ~(quint64(1) << depth_);
    return true;
}

bool PlainJsonReader::enterObject() {
    return enter('{');
}

bool PlainJsonReader::enterArray() {
    return enter('[');
}

// Returns false both at the closing bracket and on failure; only gaveUp_, seen through atEnd(),
// tells them apart.
bool PlainJsonReader::nextItem(char close) {
    if (gaveUp_ || depth_ == 0) {
        giveUp();
        return false;
    }
    skipBlanks();
    if (at_ == end_) {
        giveUp();
        return false;
    }
    if (*at_ == close) {
        ++at_;
        --depth_;
        return false;
    }
    // A comma, then an item: a comma before the close is left for the item's
    // reading to refuse.
    const quint64 bit = quint64(1) << depth_;
    // From the second item on a comma is required: in [1 2] the bit is set after the 1, the 2 is
    // no comma, and the reader gives up.
    if ((itemSeen_ & bit) != 0) {
        if (*at_ != ',') {
            giveUp();
            return false;
        }
        ++at_;
    }
    itemSeen_ |= bit;
    return true;
}

// On true the cursor stands behind the colon and the value is still unread. The key is a view into
// the input, valid as long as those bytes are; on false it is left unchanged.
bool PlainJsonReader::nextMember(QByteArrayView& key) {
    if (!nextItem('}')) {
        return false;
    }
    const std::optional<QByteArrayView> name = plainString();
    if (!name) {
        return false;
    }
    skipBlanks();
    if (at_ == end_ || *at_ != ':') {
        giveUp();
        return false;
    }
    ++at_;
    key = *name;
    return true;
}

bool PlainJsonReader::nextElement() {
    return nextItem(']');
}

// `at` stands on the backslash and moves past the escape only on success. With a null `decoded`
// the escape is checked but not stored, so skipped strings obey the same rules as read ones.
bool PlainJsonReader::scanEscape(const char*& at, QByteArray* decoded) {
    if (end_ - at < 2) {
        return false;
    }
    char plain = 0;
    switch (at[1]) {
    case '"':
    case '\\':
    case '/':
        plain = at[1];
        break;
    case 'b':
        plain = '\b';
        break;
    case 'f':
        plain = '\f';
        break;
    case 'n':
        plain = '\n';
        break;
    case 'r':
        plain = '\r';
        break;
    case 't':
        plain = '\t';
        break;
    case 'u': {
        if (end_ - at < 6) {
            return false;
        }
        char32_t c = 0;
        for (int i = 2; i < 6; ++i) {
            const int digit = hexDigitValue(at[i]);
            if (digit < 0) {
                return false;
            }
            c = c * 16 + char32_t(digit);
        }
        // An escaped surrogate, paired or not, is left to the full reading.
        if (isSurrogate(c) || isDoubtful(c)) {
            return false;
        }
        if (decoded != nullptr) {
            appendUtf8(*decoded, c);
        }
        at += 6;
        return true;
    }
    default:
        return false;
    }
    if (decoded != nullptr) {
        decoded->append(plain);
    }
    at += 2;
    return true;
}

// Escaped text is gathered in the scratch as UTF-8 and decoded once at the end,
// so plain and escaped strings both come out of QString::fromUtf8.
bool PlainJsonReader::scanString(QString* decoded, bool* hadEscape) {
    // `run` marks the start of the stretch not yet copied. For ab\ncd the backslash sends "ab" to
    // the scratch, scanEscape adds the line feed, `run` restarts at "cd", and the closing quote
    // appends that rest. A string without escapes never touches the scratch.
    const char* at = at_ + 1;
    const char* run = at;
    bool escaped = false;
    while (at < end_) {
        const auto c = uchar(*at);
        if (c == '"') {
            if (decoded != nullptr) {
                if (escaped) {
                    scratch_.append(run, at - run);
                    *decoded = QString::fromUtf8(QByteArrayView(scratch_));
                } else {
                    *decoded = QString::fromUtf8(QByteArrayView(run, at - run));
                }
            }
            at_ = at + 1;
            if (hadEscape != nullptr) {
                *hadEscape = escaped;
            }
            return true;
        }
        if (c == '\\') {
            if (decoded != nullptr) {
                // Reset at the first escape only: it removes an earlier string's text, while a
                // reset at each escape would lose this string's beginning.
                if (!escaped) {
                    scratch_.resize(0); // keeps the capacity, where clear() frees it
                }
                scratch_.append(run, at - run);
            }
            escaped = true;
            if (!scanEscape(at, decoded != nullptr ? &scratch_ : nullptr)) {
                giveUp();
                return false;
            }
            run = at;
        } else if (c < 0x20) {
            // JSON allows control characters in strings only in escaped form.
            giveUp();
            return false;
        } else if (c < 0x80) {
            ++at;
        } else {
            const int length =
                sequenceLength(reinterpret_cast<const uchar*>(at), reinterpret_cast<const uchar*>(end_));
            if (length == 0) {
                giveUp();
                return false;
            }
            at += length;
        }
    }
    giveUp();
    return false;
}

std::optional<QString> PlainJsonReader::string() {
    if (next() != Kind::string) {
        giveUp();
        return std::nullopt;
    }
    QString text;
    if (!scanString(&text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<QByteArrayView> PlainJsonReader::plainString() {
    if (next() != Kind::string) {
        giveUp();
        return std::nullopt;
    }
    const char* const start = at_ + 1;
    bool escaped = false;
    if (!scanString(nullptr, &escaped)) {
        return std::nullopt;
    }
    // The result is a view of the raw bytes, so an escaped spelling of "id" would never equal the
    // key a caller compares with.
    if (escaped) {
        giveUp();
        return std::nullopt;
    }
    // at_ is already behind the closing quote. For "id" it lies 3 bytes after start, which gives a
    // length of 2.
    return QByteArrayView(start, at_ - 1 - start);
}

// What follows the literal is not examined here: in "truex" the x is refused by the next nextItem
// or atEnd.
bool PlainJsonReader::scanLiteral(QByteArrayView literal) {
    if (end_ - at_ < literal.size() || QByteArrayView(at_, literal.size()) != literal) {
        return false;
    }
    at_ += literal.size();
    return true;
}

std::optional<bool> PlainJsonReader::boolean() {
    if (next() == Kind::literal) {
        if (scanLiteral("true")) {
            return true;
        }
        if (scanLiteral("false")) {
            return false;
        }
    }
    giveUp();
    return std::nullopt;
}

// Numbers with an exponent or of many digits are where readers part: one that
// overflows a double is an error to some and infinity to others.
bool PlainJsonReader::scanNumber(bool integerOnly, qint64* value) {
    constexpr qsizetype maxLength = 40;
    constexpr qsizetype maxIntegerDigits = 15; // below 2^53
    const char* at = at_;
    const bool negative = at < end_ && *at == '-';
    if (negative) {
        ++at;
    }
    const char* const digits = at;
    // A leading zero ends the integer part, so 01 is read as 0 and the 1 then fails as an
    // unexpected byte.
    if (at < end_ && *at == '0') {
        ++at;
    } else {
        while (at < end_ && isDigit(*at)) {
            ++at;
        }
    }
    const qsizetype integerDigits = at - digits;
    if (integerDigits == 0) {
        return false;
    }
    bool fraction = false;
    if (at < end_ && *at == '.') {
        const char* const fractionDigits = ++at;
        while (at < end_ && isDigit(*at)) {
            ++at;
        }
        if (at == fractionDigits) {
            return false;
        }
        fraction = true;
    }
    // The length limit counts sign and point too, and holds for skipped numbers as well.
    if ((at < end_ && (*at == 'e' || *at == 'E')) || at - at_ > maxLength) {
        return false;
    }
    // Fifteen digits at most also keep the sum from overflowing. -12 runs 1, 12 and is negated at
    // the end; 1.0 is refused as an integer. `value` must not be null here, while skip() may pass
    // null because it does not ask for an integer.
    if (integerOnly) {
        if (fraction || integerDigits > maxIntegerDigits) {
            return false;
        }
        qint64 number = 0;
        for (const char* digit = digits; digit < at; ++digit) {
            number = number * 10 + (*digit - '0');
        }
        *value = negative ? -number : number;
    }
    at_ = at;
    return true;
}

std::optional<qint64> PlainJsonReader::integer() {
    qint64 value = 0;
    if (next() != Kind::number || !scanNumber(true, &value)) {
        giveUp();
        return std::nullopt;
    }
    return value;
}

// Another kind, such as null or a whole object, is skipped and the reader goes on; a malformed
// string still makes it give up. string() gives up in both cases.
std::optional<QString> PlainJsonReader::stringOrNothing() {
    if (next() == Kind::string) {
        return string();
    }
    skip();
    return std::nullopt;
}

// Only a value that is no number gives nothing and lets reading continue. A number such as 1.5 or
// 1e3 makes the reader give up.
std::optional<qint64> PlainJsonReader::integerOrNothing() {
    if (next() == Kind::number) {
        return integer();
    }
    skip();
    return std::nullopt;
}

// Passes over one whole value, checking it as strictly as if it were read, apart from repeated
// keys. If a container cannot be entered, its loop ends at once because the reader has given up.
void PlainJsonReader::skip() {
    switch (next()) {
    case Kind::object: {
        enterObject();
        QByteArrayView key;
        while (nextMember(key)) {
            skip();
        }
        return;
    }
    case Kind::array:
        enterArray();
        while (nextElement()) {
            skip();
        }
        return;
    case Kind::string:
        scanString(nullptr);
        return;
    case Kind::number:
        if (!scanNumber(false, nullptr)) {
            giveUp();
        }
        return;
    case Kind::literal:
        if (!scanLiteral("true") && !scanLiteral("false") && !scanLiteral("null")) {
            giveUp();
        }
        return;
    case Kind::none:
        giveUp();
        return;
    }
}

// True only outside all containers with nothing but blanks left, so {} {} fails after its first
// object.
bool PlainJsonReader::atEnd() {
    if (gaveUp_) {
        return false;
    }
    skipBlanks();
    return depth_ == 0 && at_ == end_;
}

} // namespace tolva
