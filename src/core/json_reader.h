#pragma once

#include "core/json_string_runs.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <optional>

namespace tolva {

// Walks one JSON text straight from its UTF-8 bytes, value after value in order,
// building no document: a caller reads the members it wants and skips the rest,
// and only the strings it asks for are decoded.
//
// It takes exactly what QJsonDocument::fromJson takes and reads the same values,
// Qt's leniencies included: a number may start or end with its decimal point
// (".5", "1."), an unknown escape stands for the byte after the backslash, an
// escaped surrogate is kept as it is, control characters and noncharacters stand
// in strings, a byte order mark opens the text and one that opens an unescaped
// string is dropped, nesting is refused beyond 1,024 levels. A number is kept as
// Qt keeps it: as an integer where its text is one that fits, or its value is
// whole and fits, else as a double. Of a key given twice the last counts, as in
// Qt, which is for the caller to keep. A caller that reads text which may not be
// UTF-8 the way fromJson reads it after QString::fromUtf8 (the replacement
// character for what is not) reads it once more so where the first reading
// failed for its UTF-8 alone (Error::invalidUtf8).
//
// The first fault stops it: every later call fails, and error() says where and
// why. A caller that wants a value of another kind than the one that comes
// fails it with fail(). A value must be read or skipped before the next one.
class JsonReader {
public:
    enum class Kind { none, object, array, string, number, boolean, null };
    struct Number {
        // What QJsonValue::toDouble() gives.
        double value = 0;
        // Where Qt keeps the number as an integer: what toInteger() gives.
        std::optional<qint64> integer;
    };

    struct Error {
        // From the start of the whole text.
        qsizetype offset = 0;
        QLatin1StringView reason;
        // A string held what is not UTF-8.
        bool invalidUtf8 = false;
    };

    // `scratch`, where given, holds the decoded text of keys with escapes: one
    // for a whole stream of texts saves an allocation for each.
    explicit JsonReader(QByteArrayView json, QByteArray* scratch = nullptr);
    // The stretch [from, to) of the text `whole` reads, a run of values at its
    // own top: an offset in its faults counts from the whole text's start.
    JsonReader(const JsonReader& whole, const char* from, const char* to);
    // A copy reads on from where this one stands, on its own.
    JsonReader(const JsonReader& other);
    JsonReader& operator=(const JsonReader&) = delete;

    // The kind of the next value, blanks skipped; none at the end, where no
    // value starts, or once failed.
    Kind next();

    // Objects: enterObject() takes the '{', then each nextMember() gives the next
    // member's key (its text as UTF-8, valid until the next call) and stops on
    // its value, which must be read or skipped. False at the closing '}' or on a
    // fault. A key that opens with a byte order mark keeps it: Qt's lookups
    // find such a key by no name, and so it matches none here.
    bool enterObject();
    bool nextMember(QByteArrayView& key);
    // Arrays the same way: each nextElement() stops on the next element.
    bool enterArray();
    bool nextElement();

    // The next value when it is of that kind; none, and failed, otherwise.
    std::optional<QString> string();
    // A string's text as UTF-8, valid until the next call: for a name to compare
    // or parse, no text to keep.
    std::optional<QByteArrayView> stringBytes();
    // A string whose bytes in the text are its text (no escape, no opening byte
    // order mark): those bytes, valid as long as the text; none, and failed,
    // for any other.
    std::optional<QByteArrayView> stringInText();
    std::optional<Number> number();
    std::optional<bool> boolean();
    // The next value when it is a string (a number); none, with the value
    // skipped, when it is of another kind.
    std::optional<QString> stringOrSkip();
    std::optional<Number> numberOrSkip();
    // Reads null when it comes: false, and nothing read, otherwise.
    bool null();
    // Passes over the next value of any kind, checked as it would be read.
    bool skip();
    // Passes over the next value and gives its text.
    std::optional<QByteArrayView> valueText();

    // Everything opened was closed and only blanks follow.
    bool atEnd();
    // Passes the comma after an element of a stretch (see the constructor).
    void passSeparator();

    bool failed() const { return error_.has_value(); }
    const std::optional<Error>& error() const { return error_; }
    // Stops the reading here with `reason`: a caller that refuses what it found.
    void fail(QLatin1StringView reason);

    const char* position() const { return at_; }
    // Goes on from where `ahead`, a copy of this reader, has got to.
    void continueAt(const JsonReader& ahead);

private:
    static constexpr int kMaxDepth = 1024;

    bool failWith(const char* reason, bool invalidUtf8 = false);
    void skipBlanks();
    bool enter(char open);
    // enter() and nextElement() past their inlined steps for the compact form.
    [[gnu::always_inline]] bool compactEnter(char open);
    bool element();
    bool nextItem(char close);
    // The next member's key, decoded into `key` where one is given, and its colon.
    bool member(QByteArrayView* key);
    // The same in the compact form nearly every text comes in, inlined where
    // it is asked: the comma where one is due, a short plain key and its
    // colon with nothing between them; or the object's end. 1 for a member,
    // 0 for the end, -1 for anything else, which member() takes from the start.
    int compactMember(QByteArrayView* key);
    bool anyMember(QByteArrayView* key);
    // From the opening quote; leaves the reader after the closing one with the
    // bytes between them in `raw`. `plain`: no escape.
    // `checkEscapes`: escapes are checked here, not left to the decoding.
    bool scanString(QByteArrayView& raw, bool& plain, bool checkEscapes);
    // The same where a string must come, to be `decoded`.
    bool takeString(QByteArrayView& raw, bool& plain, bool decoded);
    // The text of a string scanned; the malformed escape, if any.
    static const char* decodeString(QByteArrayView raw, bool plain, QString& text);
    bool decodedString(QByteArrayView raw, bool plain, QString& text);
    // stringBytes(), or a key's text with the byte order mark that opens it.
    std::optional<QByteArrayView> stringText(bool dropByteOrderMark);
    bool literal(QLatin1StringView word);
    bool skipScalar(Kind kind);
    bool skipContainer();
    // skip() past its inlined step.
    bool skipValue();
    std::optional<QByteArrayView> stringInTextCarefully();
    std::optional<Number> numberOrSkipCarefully();
    // Where the number at `from` ends when it is a plain integer of at most
    // 18 digits that some byte follows: one Qt takes and keeps as that
    // integer. Null for any other, for the careful reading.
    static const char* plainIntegerEnd(const char* from, const char* end);

    const char* start_;
    const char* at_;
    const char* end_;
    int depth_ = 0;
    // Whether an item of the innermost open container was read, so the next
    // one needs its comma first; a container closing is an item read of the
    // one around it.
    bool itemRead_ = false;
    std::optional<Error> error_;
    // The text of the last key or string bytes that had to be decoded: in
    // the caller's scratch or in ownScratch_.
    QByteArray ownScratch_;
    QByteArray* decoded_;
};

inline void JsonReader::skipBlanks() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
        ++at_;
    }
}

[[gnu::always_inline]] inline int JsonReader::compactMember(QByteArrayView* key) {
    const char* p = at_;
    if (error_ || depth_ == 0 || p == end_) {
        return -1;
    }
    if (*p == '}') {
        at_ = p + 1;
        --depth_;
        itemRead_ = true;
        return 0;
    }
    if (itemRead_) {
        if (*p != ',' || ++p == end_) {
            return -1;
        }
    }
    if (*p != '"') {
        return -1;
    }
    const char* const close = JsonStringRuns::shortPlainClose(p + 1, end_);
    if (!close || end_ - close < 2 || close[1] != ':') {
        return -1;
    }
    if (key) {
        *key = QByteArrayView(p + 1, close - p - 1);
    }
    at_ = close + 2;
    itemRead_ = true;
    return 1;
}

[[gnu::always_inline]] inline bool JsonReader::anyMember(QByteArrayView* key) {
    const int compact = compactMember(key);
    return compact >= 0 ? compact == 1 : member(key);
}

inline bool JsonReader::compactEnter(char open) {
    skipBlanks();
    if (!error_ && at_ < end_ && *at_ == open && depth_ < kMaxDepth) {
        ++at_;
        ++depth_;
        itemRead_ = false;
        return true;
    }
    return enter(open);
}

inline bool JsonReader::enterObject() {
    return compactEnter('{');
}

inline bool JsonReader::enterArray() {
    return compactEnter('[');
}

// An element that follows its comma, or the first, with nothing between: met
// inline, as is the end of the array. Anything else takes the careful steps.
[[gnu::always_inline]] inline bool JsonReader::nextElement() {
    if (!error_ && depth_ != 0 && end_ - at_ >= 2) {
        const char* p = at_;
        if (*p == ']') {
            at_ = p + 1;
            --depth_;
            itemRead_ = true;
            return false;
        }
        if (itemRead_ && *p == ',') {
            ++p;
        }
        const char c = *p;
        if ((p != at_) == itemRead_ && c != ']' && c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            at_ = p;
            itemRead_ = true;
            return true;
        }
    }
    return element();
}

[[gnu::always_inline]] inline const char* JsonReader::plainIntegerEnd(const char* from, const char* end) {
    const char* p = from;
    if (p < end && *p == '-') {
        ++p;
    }
    if (p < end && *p == '0') {
        ++p;
    } else {
        const char* const digits = p;
        while (p < end && *p >= '0' && *p <= '9') {
            ++p;
        }
        // Qt keeps a long one as a double, which may be out of its range.
        if (p == digits || p - digits > 18) {
            return nullptr;
        }
    }
    if (p == end || *p == '.' || *p == 'e' || *p == 'E') {
        return nullptr;
    }
    return p;
}

// A short plain string, as nearly every one is: ASCII, so no byte order mark
// opens it.
[[gnu::always_inline]] inline std::optional<QByteArrayView> JsonReader::stringInText() {
    if (!error_) {
        skipBlanks();
        if (at_ < end_ && *at_ == '"') {
            if (const char* const close = JsonStringRuns::shortPlainClose(at_ + 1, end_)) {
                const QByteArrayView text(at_ + 1, close - at_ - 1);
                at_ = close + 1;
                return text;
            }
        }
    }
    return stringInTextCarefully();
}

// Indexes and counts are plain integers: their digits' value as they pass.
[[gnu::always_inline]] inline std::optional<JsonReader::Number> JsonReader::numberOrSkip() {
    if (!error_) {
        skipBlanks();
        if (const char* const after = plainIntegerEnd(at_, end_)) {
            const char* p = at_;
            const bool negative = *p == '-';
            qint64 value = 0;
            for (p += negative ? 1 : 0; p < after; ++p) {
                value = value * 10 + (*p - '0');
            }
            at_ = after;
            value = negative ? -value : value;
            return Number{double(value), value};
        }
    }
    return numberOrSkipCarefully();
}

// Most values skipped are short plain strings: passed where they are met.
[[gnu::always_inline]] inline bool JsonReader::skip() {
    if (!error_) {
        skipBlanks();
        if (at_ < end_ && *at_ == '"') {
            if (const char* const close = JsonStringRuns::shortPlainClose(at_ + 1, end_)) {
                at_ = close + 1;
                return true;
            }
        }
    }
    return skipValue();
}

[[gnu::always_inline]] inline bool JsonReader::nextMember(QByteArrayView& key) {
    return anyMember(&key);
}

inline JsonReader::Kind JsonReader::next() {
    if (error_) {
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
        return Kind::boolean;
    case 'n':
        return Kind::null;
    default:
        // Qt reads a number from whatever else comes, and refuses all but these.
        return *at_ == '-' || *at_ == '.' || (*at_ >= '0' && *at_ <= '9') ? Kind::number : Kind::none;
    }
}

} // namespace tolva
