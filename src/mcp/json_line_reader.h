#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tolva {

// Cuts a byte stream into the lines of newline-delimited JSON, however the reads
// fall. Only the line feed ends a line (a carriage return before it is JSON white
// space and stays). Each byte is searched once: a long line that arrives in many
// reads is never scanned again from its start.
class JsonLineReader {
public:
    // Calls `onLine(QByteArrayView line)` for every complete line, line feed cut
    // off; the view is valid only during the call.
    template <typename OnLine>
    void feed(QByteArrayView bytes, OnLine&& onLine) {
        while (!bytes.isEmpty()) {
            const qsizetype lineFeed = bytes.indexOf('\n');
            if (lineFeed < 0) {
                partial_.append(bytes);
                return;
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
    }

    // Bytes of a line whose line feed has not come yet.
    qsizetype pendingSize() const { return partial_.size(); }

private:
    QByteArray partial_;
};

} // namespace tolva
