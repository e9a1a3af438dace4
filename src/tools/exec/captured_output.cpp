#include "tools/exec/captured_output.h"

#include "core/graphemes.h"
#include "tools/exec/line_feeds.h"

#include <algorithm>

namespace tolva {

namespace {

// The tail is trimmed back to kTailCharacters when it outgrows this many units.
constexpr qsizetype kTailTrimUnits = 256 * 1024;

} // namespace

void CapturedOutput::append(QByteArrayView bytes) {
    if (invalid_) {
        return;
    }
    if (lineLimit_) {
        // Only a stream that such bytes invalidate needs them found past the limit.
        if (invalidUtf8_ == InvalidUtf8::invalidatesStream) {
            validator_.feed(bytes);
            if (!validator_.isValid()) {
                discard();
                return;
            }
        }
        if (pastLineLimit()) {
            lineFeeds_ += countLineFeeds(bytes);
            return;
        }
    }
    const QString text = decoder_.decode(bytes);
    if (!decoder_.isValid()) {
        discard();
        return;
    }
    keep(text);
}

void CapturedOutput::finish() {
    if (invalid_) {
        return;
    }
    if (lineLimit_) {
        if (invalidUtf8_ == InvalidUtf8::invalidatesStream) {
            validator_.finish();
            if (!validator_.isValid()) {
                discard();
                return;
            }
        }
        if (pastLineLimit()) {
            // The decoder saw only the part before the limit; the validator saw it all.
            return;
        }
    }
    const QString open = decoder_.finish();
    if (!decoder_.isValid()) {
        discard();
    } else if (!open.isEmpty()) {
        keep(open);
    }
}

bool CapturedOutput::appendStream(const CapturedOutput& later) {
    if (invalid_) {
        return true;
    }
    if (later.invalid_) {
        discard();
        return true;
    }
    if (pastLineLimit()) {
        lineFeeds_ += later.lineFeeds_;
        return true;
    }
    if (!later.lineLimit_ || (later.overflowed_ && !later.pastLineLimit())) {
        return false;
    }
    joinedEscapedBytes_ += later.escapedBytes();
    // What `later` kept is what this stream would have been given; of the rest only
    // line feeds count now, since `later` (and so this stream) passed the limit.
    const qsizetype uncounted = later.lineFeeds_ - later.head_.count(u'\n');
    keep(later.head_);
    lineFeeds_ += uncounted;
    return true;
}

void CapturedOutput::discard() {
    head_ = QString();
    tail_ = QString();
    droppedCharacters_ = 0;
    droppedLineFeeds_ = 0;
    lineFeeds_ = 0;
    overflowed_ = false;
    invalid_ = true;
}

void CapturedOutput::keep(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    lineFeeds_ += text.count(u'\n');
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
    if (pastLineLimit()) {
        // Nothing after the limit is shown, so the tail need not be kept or counted.
        return;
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
