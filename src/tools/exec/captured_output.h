#pragma once

#include "tools/exec/utf8_stream_decoder.h"

#include <QByteArrayView>
#include <QString>

namespace tolva {

// One output stream of a child, decoded as it arrives. All of it is kept up to a
// bound; past that only its beginning (the head) and a rolling end (the tail) are,
// and what falls between is counted, so a runaway command cannot fill the memory.
// Output that is not valid UTF-8 counts as empty.
class CapturedOutput {
public:
    // UTF-16 units kept in the head (8 MB).
    static constexpr qsizetype kDefaultRetainedUnits = 4 * 1024 * 1024;
    // User-perceived characters the tail keeps at least, once there is one.
    static constexpr qsizetype kTailCharacters = 8192;

    explicit CapturedOutput(qsizetype retainedUnits = kDefaultRetainedUnits) : retainedUnits_(retainedUnits) {}

    void append(QByteArrayView bytes);
    // Call at the end of the stream.
    void finish();

    // Nothing was dropped: head() is the whole text.
    bool isComplete() const { return !overflowed_; }
    bool isEmpty() const { return head_.isEmpty() && tail_.isEmpty(); }
    const QString& head() const { return head_; }
    const QString& tail() const { return tail_; }
    // Characters and line feeds between head and tail. Counted piece by piece, so a
    // character that a piece boundary splits counts twice: exact enough for output
    // of this size.
    qsizetype droppedCharacters() const { return droppedCharacters_; }
    qsizetype droppedLineFeeds() const { return droppedLineFeeds_; }

private:
    void keep(const QString& text);
    void trimTail();
    void discard();

    qsizetype retainedUnits_;
    Utf8StreamDecoder decoder_;
    QString head_;
    QString tail_;
    qsizetype droppedCharacters_ = 0;
    qsizetype droppedLineFeeds_ = 0;
    bool overflowed_ = false;
};

} // namespace tolva
