/*
 * Cuts arriving bytes at line feeds and keeps the newest lines. An unfinished line waits in
 * partial_ between calls until its line feed or finish() completes it.
 */
#include "mcp/line_tail.h"

namespace tolva {

void LineTail::append(QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        const qsizetype lineFeed = bytes.indexOf('\n');
        const QByteArrayView piece = lineFeed < 0 ? bytes : bytes.first(lineFeed);
        // Bytes past the limit are dropped up to the next line feed: with 4000 bytes held, a piece
        // of 200 adds 96.
        partial_.append(piece.first(std::min(piece.size(), kMaxLineBytes - partial_.size())));
        if (lineFeed < 0) {
            return;
        }
        keep(std::exchange(partial_, QByteArray()));
        bytes = bytes.sliced(lineFeed + 1);
    }
}

void LineTail::finish() {
    if (!partial_.isEmpty()) {
        keep(std::exchange(partial_, QByteArray()));
    }
}

QStringList LineTail::lines() const {
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(lines_.size()));
    for (const QByteArray& line : lines_) {
        lines.append(QString::fromUtf8(line));
    }
    return lines;
}

void LineTail::keep(QByteArray line) {
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    lines_.push_back(std::move(line));
    while (static_cast<qsizetype>(lines_.size()) > capacity_) {
        lines_.pop_front();
    }
}

} // namespace tolva
