/*
 * Walks JSON text in place from front to back without building a tree. A caller opens a container
 * with beginObject or beginArray, loops on nextMember or nextElement, and reads or skips each
 * value before asking for the next, because the comma is expected there. One flag per open
 * container in started_ records whether a comma is due. Any syntax error found goes through fail,
 * which moves the cursor to the end for good, so loops stop and atEnd stays false. stringValue and
 * numberValue step over a value of another kind, so the caller can go on.
 */
#include "devservices/json_cursor.h"

#include <charconv>
#include <cstring>

namespace tolva {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The digit's value, "b" giving 11, or -1 for any other character, which readString takes as a
// broken escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Wider than any valid word on purpose: "truex" is collected whole and then refused by
// skipLiteral, instead of being read as "true" with something left over.
bool isLiteralCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' || c == 'E';
}

// A number as Qt's JSON reader takes it: JSON's grammar, except that a decimal
// point may end the digits ("1." is 1). Both readers must agree on every text.
bool isJsonNumber(std::string_view text) {
    size_t i = 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i > from;
    };
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    // A leading zero stands alone: in "01" the scan stops at 1, short of the end, and the last
    // line refuses the text.
    if (i < text.size() && text[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        digits();
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (!digits()) {
            return false;
        }
    }
    return i == text.size();
}

} // namespace

// The text is not copied. It must outlive the cursor and the views handed out from it.
JsonCursor::JsonCursor(QByteArrayView text) : at_(text.data()), end_(text.data() + text.size()) {}

// Skips white space but not the character it returns. The end gives '\0', and so does a zero byte
// in the text.
char JsonCursor::peek() {
    while (at_ < end_ && isSpace(*at_)) {
        ++at_;
    }
    return at_ < end_ ? *at_ : '\0';
}

bool JsonCursor::fail() {
    ok_ = false;
    // With the cursor at the end, later reads find nothing more, so one error cannot turn into
    // wrong values further on.
    at_ = end_;
    return false;
}

bool JsonCursor::expect(char c) {
    if (!ok_ || peek() != c) {
        return fail();
    }
    ++at_;
    return true;
}

bool JsonCursor::atEnd() {
    // The second test tells the real end from a zero byte, for which peek returns '\0' too.
    return ok_ && peek() == '\0' && at_ == end_;
}

// Another kind of value is not an error: the cursor stays in front of it, so the caller can try a
// different reader or skip it.
bool JsonCursor::beginObject() {
    if (!ok_ || peek() != '{') {
        return false;
    }
    ++at_;
    started_.push_back(false);
    return true;
}

bool JsonCursor::beginArray() {
    if (!ok_ || peek() != '[') {
        return false;
    }
    ++at_;
    started_.push_back(false);
    return true;
}

bool JsonCursor::nextMember(QByteArrayView& key) {
    // False means either the end of the object or an error; ok_ tells them apart.
    if (!ok_ || started_.empty()) {
        return fail();
    }
    const char c = peek();
    if (c == '}') {
        ++at_;
        started_.pop_back();
        return false;
    }
    // From the second member on a comma must come first. If the caller left the previous value
    // unread, this is where it fails.
    if (started_.back() && !expect(',')) {
        return false;
    }
    started_.back() = true;
    // Also refuses a comma before the closing brace, as in {"a":1,}.
    if (peek() != '"') {
        return fail();
    }
    // Keys are compared, not kept: one without escapes is its own bytes.
    bool escaped = false;
    const std::optional<QByteArrayView> raw = rawString(escaped);
    if (!raw) {
        return false;
    }
    if (escaped) {
        // Goes back to the opening quote, one byte before the raw text, so that readString can
        // read the same key again and decode it.
        at_ = raw->data() - 1;
        const std::optional<QString> name = readString();
        if (!name) {
            return false;
        }
        // The view handed out points into this member, so it holds only until the next key with
        // escapes is read.
        decodedKey_ = name->toUtf8();
        key = decodedKey_;
    } else {
        key = *raw;
    }
    return expect(':');
}

bool JsonCursor::nextElement() {
    if (!ok_ || started_.empty()) {
        return fail();
    }
    if (peek() == ']') {
        ++at_;
        started_.pop_back();
        return false;
    }
    if (started_.back() && !expect(',')) {
        return false;
    }
    started_.back() = true;
    // An element must follow the comma.
    const char next = peek();
    if (next == ']' || next == '\0') {
        return fail();
    }
    return true;
}

// The cursor must be on the opening quote and ends up behind the closing one.
bool JsonCursor::skipString(bool& escaped) {
    ++at_;
    escaped = false;
    for (;;) {
        const void* quote = std::memchr(at_, '"', static_cast<size_t>(end_ - at_));
        if (!quote) {
            return fail();
        }
        const char* close = static_cast<const char*>(quote);
        // A quote after an odd run of backslashes is part of the text.
        const char* back = close;
        // In `a\"` one backslash precedes the quote, an odd run, so the search goes on; in `a\\"`
        // there are two, which escape each other, and the string ends.
        while (back > at_ && back[-1] == '\\') {
            --back;
        }
        escaped = escaped || std::memchr(at_, '\\', static_cast<size_t>(close - at_)) != nullptr;
        at_ = close + 1;
        if ((close - back) % 2 == 0) {
            return true;
        }
    }
}

std::optional<QByteArrayView> JsonCursor::rawString(bool& escaped) {
    const char* open = at_;
    if (!skipString(escaped)) {
        return std::nullopt;
    }
    // The text between the quotes, still escaped, as a view into the input.
    return QByteArrayView(open + 1, at_ - 1);
}

std::optional<QString> JsonCursor::readString() {
    bool escaped = false;
    const std::optional<QByteArrayView> raw = rawString(escaped);
    if (!raw) {
        return std::nullopt;
    }
    const QByteArrayView body = *raw;
    if (!escaped) {
        return QString::fromUtf8(body);
    }
    QString text;
    text.reserve(body.size());
    // Start of the run of ordinary bytes not yet added. Runs are decoded whole, and as a backslash
    // is never part of a longer UTF-8 sequence, cutting there splits no character.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < body.size();) {
        if (body[i] != '\\') {
            ++i;
            continue;
        }
        text += QString::fromUtf8(body.sliced(plain, i - plain));
        if (i + 1 >= body.size()) {
            fail();
            return std::nullopt;
        }
        const char kind = body[i + 1];
        i += 2;
        switch (kind) {
        case '"':
            text += u'"';
            break;
        case '\\':
            text += u'\\';
            break;
        case '/':
            text += u'/';
            break;
        case 'b':
            text += u'\b';
            break;
        case 'f':
            text += u'\f';
            break;
        case 'n':
            text += u'\n';
            break;
        case 'r':
            text += u'\r';
            break;
        case 't':
            text += u'\t';
            break;
        case 'u': {
            // Four digits must be left inside the string.
            if (i + 4 > body.size()) {
                fail();
                return std::nullopt;
            }
            char16_t unit = 0;
            for (int k = 0; k < 4; ++k) {
                const int digit = hexDigit(body[i + k]);
                if (digit < 0) {
                    fail();
                    return std::nullopt;
                }
                unit = static_cast<char16_t>(unit * 16 + digit);
            }
            i += 4;
            // One UTF-16 unit is added at a time. A character written as two escapes, a surrogate
            // pair, comes together because its units land side by side.
            text += QChar(unit);
            break;
        }
        default:
            // Other escapes stand for the byte after the backslash, as Qt's
            // reader has them: both readers must agree on every text.
            text += QChar(static_cast<unsigned char>(kind));
            break;
        }
        plain = i;
    }
    text += QString::fromUtf8(body.sliced(plain));
    return text;
}

bool JsonCursor::skipLiteral() {
    const char* from = at_;
    while (at_ < end_ && isLiteralCharacter(*at_)) {
        ++at_;
    }
    const std::string_view word(from, static_cast<size_t>(at_ - from));
    if (word == "true" || word == "false" || word == "null" || isJsonNumber(word)) {
        return true;
    }
    return fail();
}

bool JsonCursor::skipValue() {
    if (!ok_) {
        return false;
    }
    const char c = peek();
    if (c == '"') {
        bool escaped = false;
        return skipString(escaped);
    }
    if (c != '{' && c != '[') {
        return c != '\0' ? skipLiteral() : fail();
    }
    // Containers are stepped over by their brackets alone; what is inside is
    // checked only for its strings and bracket order.
    std::vector<char> closers;
    while (at_ < end_) {
        const char here = *at_;
        // Strings are stepped over as a whole, so a bracket inside one is not counted.
        if (here == '"') {
            bool escaped = false;
            if (!skipString(escaped)) {
                return false;
            }
            continue;
        }
        if (here == '{' || here == '[') {
            closers.push_back(here == '{' ? '}' : ']');
        } else if (here == '}' || here == ']') {
            if (closers.empty() || closers.back() != here) {
                return fail();
            }
            closers.pop_back();
            if (closers.empty()) {
                ++at_;
                return true;
            }
        }
        ++at_;
    }
    // The text ended with a container still open.
    return fail();
}

std::optional<QString> JsonCursor::stringValue() {
    if (!ok_) {
        return std::nullopt;
    }
    if (peek() != '"') {
        skipValue();
        return std::nullopt;
    }
    return readString();
}

std::optional<double> JsonCursor::numberValue() {
    if (!ok_) {
        return std::nullopt;
    }
    const char c = peek();
    // Only a minus sign or a digit can start a number; any other value is skipped and gives none.
    if (c != '-' && (c < '0' || c > '9')) {
        skipValue();
        return std::nullopt;
    }
    const char* from = at_;
    if (!skipLiteral()) {
        return std::nullopt;
    }
    double value = 0;
    // from_chars stops before a final decimal point.
    const char* last = at_[-1] == '.' ? at_ - 1 : at_;
    const auto [end, error] = std::from_chars(from, last, value);
    if (error != std::errc() || end != last) {
        // Out of a double's range: a number all the same, but none we can use.
        return std::nullopt;
    }
    return value;
}

// Moves on only past a null; a value that starts with another letter stays unread for the next
// reader.
bool JsonCursor::nullValue() {
    if (!ok_ || peek() != 'n') {
        return false;
    }
    const char* from = at_;
    if (!skipLiteral()) {
        return false;
    }
    return std::string_view(from, static_cast<size_t>(at_ - from)) == "null";
}

std::optional<QByteArrayView> JsonCursor::valueText() {
    if (!ok_) {
        return std::nullopt;
    }
    // Called for its side effect: it passes white space, so the returned text starts at the value
    // itself.
    peek();
    const char* from = at_;
    if (!skipValue()) {
        return std::nullopt;
    }
    return QByteArrayView(from, at_);
}

} // namespace tolva
