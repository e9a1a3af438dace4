#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace tolva {

// A forward reader over one JSON text that takes the members a caller asks for
// and steps over the rest without building them: a skipped string costs a
// search for its closing quote. Values are read once, in order. It reads texts
// as Qt's JSON reader does (control characters in strings are kept, an unknown
// escape stands for its character); skipped containers are checked only for
// their strings and brackets. Any fault makes every later call fail, and `ok()`
// false.
class JsonCursor {
public:
    explicit JsonCursor(QByteArrayView text);

    bool ok() const { return ok_; }
    // Nothing but white space is left.
    bool atEnd();

    // Opens the object or array the next value is; false when it is another kind.
    bool beginObject();
    bool beginArray();
    // The next member of the open object, its key (UTF-8, escapes decoded;
    // valid until the next call) and its colon read; false (the object closed)
    // after the last.
    bool nextMember(QByteArrayView& key);
    // Whether the open array has another element (and steps to it); false
    // (the array closed) after the last.
    bool nextElement();

    // The next value as a string or a number; none, with the value skipped,
    // when it is of another kind.
    std::optional<QString> stringValue();
    std::optional<double> numberValue();
    // Reads the next value when it is null.
    bool nullValue();
    bool skipValue();
    // Steps over the next value and gives its text.
    std::optional<QByteArrayView> valueText();

private:
    char peek();
    bool fail();
    bool expect(char c);
    // From the opening quote; leaves the cursor after the closing one.
    bool skipString(bool& escaped);
    std::optional<QString> readString();
    // The string's bytes between its quotes, from the opening quote on.
    std::optional<QByteArrayView> rawString(bool& escaped);
    bool skipLiteral();

    const char* at_;
    const char* end_;
    bool ok_ = true;
    // Per open container: whether an element or member has been read yet.
    std::vector<bool> started_;
    // The last key that held escapes, decoded.
    QByteArray decodedKey_;
};

} // namespace tolva
