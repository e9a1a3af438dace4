#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

namespace tolva {

// Counts the elements of the "entries" array of a JSON object read piece by
// piece, checking that the whole text is well-formed JSON as it goes: a
// memory file of any size is counted in one pass without being held in
// memory. The elements themselves are not decoded.
class MemoryEntryCounter {
public:
    // The next piece of the text.
    void feed(const char* data, std::size_t size);
    // After the last piece: the number of elements of the top-level object's
    // "entries" array (the last such key, as a JSON reader takes it); 0 when
    // the text is not a well-formed object or its "entries" is not an array.
    qint64 finish();

    // The count for the file at `path`; 0 when it is missing or cannot be read.
    static qint64 countFile(const QString& path);

private:
    enum class Expect {
        value,
        keyOrEnd,
        key,
        colon,
        commaOrEndObject,
        valueOrEndArray,
        commaOrEndArray,
        done
    };
    struct Frame {
        bool object = false;
        bool entries = false;
    };

    void fail() { failed_ = true; }
    void take(char c);
    void beginValue(char first);
    void endValue();
    void endString();
    void endScalar();

    std::vector<Frame> stack_;
    Expect expect_ = Expect::value;
    bool failed_ = false;
    bool inString_ = false;
    bool stringIsKey_ = false;
    bool escape_ = false;
    int hexLeft_ = 0;
    // A key of the top-level object, as far as "entries" needs.
    std::string key_;
    bool keyIsEntries_ = false;
    bool inScalar_ = false;
    std::string scalar_;
    qint64 current_ = 0;
    std::optional<qint64> entries_;
};

} // namespace tolva
