/*
 * Runs a small JSON state machine over a byte stream and counts the direct elements of the
 * top-level "entries" array. countFile hands a file to feed in pieces, feed passes bytes on to
 * take, and take moves between strings, scalars and structure, calling beginValue and endValue
 * around values. The stack holds the open objects and arrays, while expect_ says what may come
 * next. Because this state lives in members, a piece may end in the middle of a string, an escape
 * or a number. A failure is final: failed_ is never reset, so a new text needs a new counter.
 */
#include "ui/settings/memory_entry_count.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstring>

namespace tolva {

namespace {

// Bounds scalar_, which would otherwise grow with an endless run of digits: 512 characters pass,
// the 513th fails the text.
constexpr std::size_t kLongestScalar = 512;
constexpr qint64 kReadPiece = 1 << 20;
const std::string kEntriesKey = "entries";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isNumber(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && text[i] == '-') {
        ++i;
    }
    if (i >= n || !isDigit(text[i])) {
        return false;
    }
    // A leading zero stands alone: for "01" the index stops at 1, no later branch takes the second
    // digit, and the final i == n refuses the text.
    if (text[i] == '0') {
        ++i;
    } else {
        while (i < n && isDigit(text[i])) {
            ++i;
        }
    }
    if (i < n && text[i] == '.') {
        ++i;
        if (i >= n || !isDigit(text[i])) {
            return false;
        }
        while (i < n && isDigit(text[i])) {
            ++i;
        }
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (i >= n || !isDigit(text[i])) {
            return false;
        }
        while (i < n && isDigit(text[i])) {
            ++i;
        }
    }
    return i == n;
}

bool isScalarChar(char c) {
    // Lets through more than a valid scalar can hold, such as "nul1" or "1-2"; endScalar judges
    // the collected text as a whole.
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.';
}

bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

void MemoryEntryCounter::feed(const char* data, std::size_t size) {
    const char* end = data + size;
    for (const char* p = data; p < end && !failed_; ++p) {
        if (inString_ && !escape_ && hexLeft_ == 0 && !(stringIsKey_ && stack_.size() == 1)) {
            // Most of a memory file is text: skip to the next quote or backslash.
            const char* stop = p;
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would compare as
            // negative and look like control characters.
            while (stop < end && *stop != '"' && *stop != '\\' && static_cast<unsigned char>(*stop) >= 0x20) {
                ++stop;
            }
            p = stop;
            // The piece ended inside the string, so there is no byte to hand to take; inString_
            // stays set and the next piece goes on from here.
            if (p == end) {
                break;
            }
        }
        take(*p);
    }
}

void MemoryEntryCounter::take(char c) {
    if (inString_) {
        if (escape_) {
            escape_ = false;
            // A 'u' asks for four hex digits through hexLeft_. For the other escapes, strchr also
            // finds the null that ends its list, hence the separate test that refuses a null byte.
            if (c == 'u') {
                hexLeft_ = 4;
            } else if (std::strchr("\"\\/bfnrt", c) == nullptr || c == '\0') {
                fail();
            }
        } else if (hexLeft_ > 0) {
            --hexLeft_;
            if (!isHex(c)) {
                fail();
            }
        } else if (c == '\\') {
            escape_ = true;
        } else if (c == '"') {
            endString();
        } else if (static_cast<unsigned char>(c) < 0x20) {
            fail();
        } else if (stringIsKey_ && stack_.size() == 1 && key_.size() <= kEntriesKey.size()) {
            // key_ may reach eight characters, one more than "entries" has, so "entriesOld" is
            // kept as "entriesO" and still compares unequal.
            key_.push_back(c);
        }
        return;
    }
    if (inScalar_) {
        if (isScalarChar(c)) {
            scalar_.push_back(c);
            if (scalar_.size() > kLongestScalar) {
                fail();
            }
            return;
        }
        // A scalar has no closing mark, so the first foreign character ends it and is then handled
        // itself below: in "12}" the brace first completes 12, then closes the object.
        endScalar();
        if (failed_) {
            return;
        }
    }
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
        return;
    case '{':
    case '[':
        beginValue(c);
        return;
    case '}':
        if (stack_.empty() || !stack_.back().object ||
            (expect_ != Expect::keyOrEnd && expect_ != Expect::commaOrEndObject)) {
            fail();
            return;
        }
        // Popped first, so that endValue looks at the enclosing frame, for which the closed object
        // is a finished value.
        stack_.pop_back();
        endValue();
        return;
    case ']':
        if (stack_.empty() || stack_.back().object ||
            (expect_ != Expect::valueOrEndArray && expect_ != Expect::commaOrEndArray)) {
            fail();
            return;
        }
        if (stack_.back().entries) {
            entries_ = current_;
        }
        stack_.pop_back();
        endValue();
        return;
    case ':':
        if (expect_ != Expect::colon) {
            fail();
            return;
        }
        expect_ = Expect::value;
        return;
    case ',':
        // After a comma the closing bracket is no longer accepted, which is how {"a":1,} and [1,]
        // fail.
        if (expect_ == Expect::commaOrEndObject) {
            expect_ = Expect::key;
        } else if (expect_ == Expect::commaOrEndArray) {
            expect_ = Expect::value;
        } else {
            fail();
        }
        return;
    case '"':
        if (expect_ == Expect::keyOrEnd || expect_ == Expect::key) {
            inString_ = true;
            stringIsKey_ = true;
            key_.clear();
            return;
        }
        beginValue(c);
        return;
    default:
        if (isDigit(c) || c == '-' || c == 't' || c == 'f' || c == 'n') {
            beginValue(c);
            return;
        }
        fail();
    }
}

void MemoryEntryCounter::beginValue(char first) {
    if (expect_ != Expect::value && expect_ != Expect::valueOrEndArray) {
        fail();
        return;
    }
    // Only an object is a memory file.
    if (stack_.empty() && first != '{') {
        fail();
        return;
    }
    if (!stack_.empty() && stack_.back().entries) {
        // Counted as an element begins, and only directly inside the array: [1,[2,3],{"a":4}]
        // gives 3, since nested values have another frame on top.
        ++current_;
    }
    const bool valueOfEntries = stack_.size() == 1 && keyIsEntries_;
    if (valueOfEntries) {
        keyIsEntries_ = false;
        // An "entries" that is no array holds no entries.
        entries_ = 0;
    }
    switch (first) {
    case '{':
        stack_.push_back({true, false});
        expect_ = Expect::keyOrEnd;
        break;
    case '[':
        stack_.push_back({false, valueOfEntries});
        if (valueOfEntries) {
            // A repeated "entries" array starts again from zero instead of adding to the earlier
            // one.
            current_ = 0;
        }
        expect_ = Expect::valueOrEndArray;
        break;
    case '"':
        inString_ = true;
        stringIsKey_ = false;
        break;
    default:
        inScalar_ = true;
        scalar_.assign(1, first);
        break;
    }
}

void MemoryEntryCounter::endValue() {
    if (stack_.empty()) {
        // The outermost object is closed; from here on anything but white space fails.
        expect_ = Expect::done;
    } else {
        expect_ = stack_.back().object ? Expect::commaOrEndObject : Expect::commaOrEndArray;
    }
}

void MemoryEntryCounter::endString() {
    inString_ = false;
    if (stringIsKey_) {
        if (stack_.size() == 1) {
            keyIsEntries_ = key_ == kEntriesKey;
        }
        expect_ = Expect::colon;
    } else {
        endValue();
    }
}

void MemoryEntryCounter::endScalar() {
    inScalar_ = false;
    if (scalar_ != "true" && scalar_ != "false" && scalar_ != "null" && !isNumber(scalar_)) {
        fail();
        return;
    }
    endValue();
}

qint64 MemoryEntryCounter::finish() {
    if (inScalar_) {
        endScalar();
    }
    // Text that is empty or stops early never reaches done and so counts as 0.
    if (failed_ || inString_ || expect_ != Expect::done) {
        return 0;
    }
    return entries_.value_or(0);
}

qint64 MemoryEntryCounter::countFile(const QString& path) {
    // A pipe or a device in its place could block the reader for ever.
    if (!QFileInfo(path).isFile()) {
        return 0;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    MemoryEntryCounter counter;
    std::vector<char> piece(kReadPiece);
    for (;;) {
        const qint64 read = file.read(piece.data(), kReadPiece);
        if (read < 0) {
            // A read error drops the count so far instead of reporting a part as the whole.
            return 0;
        }
        if (read == 0) {
            break;
        }
        counter.feed(piece.data(), std::size_t(read));
    }
    return counter.finish();
}

} // namespace tolva
