#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tolva {

// Cuts a byte stream into the lines of newline-delimited JSON, however the reads
// fall. Only the line feed ends a line (a carriage return before it is JSON white
// space and stays). Each byte is searched once: a long line that arrives in many
// reads is never scanned again from its start.
//
// No line may pass kMaxLineBytes: a peer that never sends a line feed, or sends
// one line without end, cannot fill the memory. Past it the reader has
// overflowed: what it held is let go and it reads nothing more.
class JsonLineReader {
public:
    static constexpr qsizetype kMaxLineBytes = 16 * 1024 * 1024;

    // Calls `onLine(QByteArrayView line)` for every complete line, line feed cut
    // off; the view is valid only during the call. False once the reader has
    // overflowed (the lines before the long one were handed on).
    template<typename OnLine> bool feed(QByteArrayView bytes, OnLine&& onLine) {
        while (!overflowed_ && !bytes.isEmpty()) {
            const qsizetype lineFeed = bytes.indexOf('\n');
            const qsizetype lineSize = partial_.size() + (lineFeed < 0 ? bytes.size() : lineFeed);
            if (lineSize > kMaxLineBytes) {
                overflow();
                break;
            }
            if (lineFeed < 0) {
                partial_.append(bytes);
                return true;
            }
            if (partial_.isEmpty()) {
                onLine(bytes.first(lineFeed));
            } else {
                partial_.append(bytes.first(lineFeed));
                const QByteArray line = std::move(partial_);
                partial_ = QByteArray();
                onLine(QByteArrayView(line));
            }
            bytes = bytes.sliced(lineFeed + 1);
        }
        return !overflowed_;
    }

    // Bytes of a line whose line feed has not come yet.
    qsizetype pendingSize() const { return partial_.size(); }
    bool overflowed() const { return overflowed_; }

private:
    void overflow() {
        overflowed_ = true;
        partial_ = QByteArray();
    }

    QByteArray partial_;
    bool overflowed_ = false;
};

} // namespace tolva
