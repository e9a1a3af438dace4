#pragma once

#include "tools/exec/utf8_stream_decoder.h"
#include "tools/exec/utf8_validator.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace tolva {

// One output stream of a child, decoded as it arrives. All of it is kept up to a
// bound; past that only its beginning (the head) and a rolling end (the tail) are,
// and what falls between is counted, so a runaway command cannot fill the memory.
// Output that is not valid UTF-8 counts as empty, unless the stream is made
// to show such bytes as U+FFFD or as "\xNN".
//
// With a line limit, a reader that shows only the first lines of the stream: once
// the stream has passed that many line feeds, the rest is no longer decoded or
// kept, only checked for valid UTF-8 and its line feeds counted.
class CapturedOutput {
public:
    // UTF-16 units kept in the head (8 MB).
    static constexpr qsizetype kDefaultRetainedUnits = 4 * 1024 * 1024;
    // User-perceived characters the tail keeps at least, once there is one.
    static constexpr qsizetype kTailCharacters = 8192;

    explicit CapturedOutput(qsizetype retainedUnits = kDefaultRetainedUnits,
                            std::optional<qsizetype> lineLimit = std::nullopt,
                            InvalidUtf8 invalidUtf8 = InvalidUtf8::invalidatesStream)
        : retainedUnits_(retainedUnits), lineLimit_(lineLimit), invalidUtf8_(invalidUtf8),
          decoder_(invalidUtf8) {}

    void append(QByteArrayView bytes);
    // Call at the end of the stream.
    void finish();

    // Puts `later`, a stream with the same bounds that followed this one, after it,
    // as if both had been one stream. False, and nothing changed, when that cannot
    // be told exactly: `later` has no line limit or dropped text it would have to
    // show, and this stream has not passed its line limit.
    bool appendStream(const CapturedOutput& later);

    // Nothing was dropped: head() is the whole text. After the line limit was
    // passed, head() holds at least the lines up to it (unless the bound came
    // first) and nothing past them counts.
    bool isComplete() const { return !overflowed_; }
    bool isEmpty() const { return head_.isEmpty() && tail_.isEmpty(); }
    const QString& head() const { return head_; }
    const QString& tail() const { return tail_; }
    // Characters and line feeds between head and tail. Counted piece by piece, so a
    // character that a piece boundary splits counts twice: exact enough for output
    // of this size. Not counted once the line limit is passed.
    qsizetype droppedCharacters() const { return droppedCharacters_; }
    qsizetype droppedLineFeeds() const { return droppedLineFeeds_; }
    // Every line feed of the stream, kept or not.
    qsizetype lineFeeds() const { return lineFeeds_; }
    // Bytes that are not UTF-8 and were written as "\xNN" (InvalidUtf8::becomesEscapes).
    qsizetype escapedBytes() const { return decoder_.escapedBytes() + joinedEscapedBytes_; }

private:
    bool pastLineLimit() const { return lineLimit_ && lineFeeds_ >= *lineLimit_; }
    void keep(const QString& text);
    void trimTail();
    void discard();

    qsizetype retainedUnits_;
    std::optional<qsizetype> lineLimit_;
    InvalidUtf8 invalidUtf8_;
    Utf8StreamDecoder decoder_;
    Utf8Validator validator_;
    QString head_;
    QString tail_;
    qsizetype droppedCharacters_ = 0;
    qsizetype droppedLineFeeds_ = 0;
    qsizetype lineFeeds_ = 0;
    // Those of the streams appended by appendStream().
    qsizetype joinedEscapedBytes_ = 0;
    bool overflowed_ = false;
    bool invalid_ = false;
};

} // namespace tolva
