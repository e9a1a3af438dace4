#include "tools/exec/captured_output.h"

#include "core/graphemes.h"

namespace tolva {

namespace {

// The tail is trimmed back to kTailCharacters when it outgrows this many units.
constexpr qsizetype kTailTrimUnits = 256 * 1024;

} // namespace

void CapturedOutput::append(QByteArrayView bytes) {
    const QString text = decoder_.decode(bytes);
    if (!decoder_.isValid()) {
        discard();
        return;
    }
    keep(text);
}

void CapturedOutput::finish() {
    decoder_.finish();
    if (!decoder_.isValid()) {
        discard();
    }
}

void CapturedOutput::discard() {
    head_ = QString();
    tail_ = QString();
    droppedCharacters_ = 0;
    droppedLineFeeds_ = 0;
    overflowed_ = false;
}

void CapturedOutput::keep(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    QStringView rest = text;
    if (!overflowed_) {
        qsizetype room = std::max<qsizetype>(retainedUnits_ - head_.size(), 0);
        if (rest.size() <= room) {
            head_ += rest;
            return;
        }
        if (room > 0 && rest.at(room).isLowSurrogate()) {
            --room;
        }
        head_ += rest.first(room);
        rest = rest.sliced(room);
        overflowed_ = true;
    }
    tail_ += rest;
    if (tail_.size() > kTailTrimUnits) {
        trimTail();
    }
}

void CapturedOutput::trimTail() {
    QString kept = Graphemes::suffix(tail_, kTailCharacters);
    if (kept.size() > kTailTrimUnits / 2) {
        // A few enormous clusters (a letter under thousands of combining marks):
        // cut by units, never inside a surrogate pair.
        qsizetype from = tail_.size() - kTailTrimUnits / 2;
        if (tail_.at(from).isLowSurrogate()) {
            ++from;
        }
        kept = tail_.mid(from);
    }
    const QStringView dropped = QStringView(tail_).first(tail_.size() - kept.size());
    droppedCharacters_ += Graphemes::count(dropped.toString());
    droppedLineFeeds_ += dropped.count(u'\n');
    tail_ = std::move(kept);
}

} // namespace tolva
