/*
 * Reveals a growing text by whole graphemes. setTarget() connects to the frame clock when the
 * target is longer than what is shown; frame() advances, signals and disconnects at the end. tick_
 * doubles as the sign that a connection is running, which prevents a second one.
 */
#include "ui/chat/typewriter_reveal.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace tolva {

namespace {

// How long a frame asks the clock to keep going: a little more than one frame.
constexpr FrameLoopService::Seconds kFrameRequest{0.05};

} // namespace

TypewriterReveal::TypewriterReveal(FrameLoopService& frames, QObject* parent)
    : QObject(parent), frames_(frames) {}

TypewriterReveal::~TypewriterReveal() {
    disconnect(tick_);
}

void TypewriterReveal::setTarget(const QString& text) {
    if (!text.startsWith(shown_)) {
        target_ = text;
        shown_ = text;
        Q_EMIT shownChanged(shown_);
    } else {
        target_ = text;
    }
    if (shown_.size() < target_.size() && !tick_) {
        tick_ = connect(&frames_, &FrameLoopService::tickChanged, this, &TypewriterReveal::frame);
        frames_.markAnimating(kFrameRequest);
    }
}

void TypewriterReveal::frame() {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, target_);
    graphemes.setPosition(static_cast<int>(shown_.size()));
    const qsizetype lag = target_.size() - shown_.size();
    // Integer division: a lag of 79 gives one step, 80 gives two and 200 gives five. The lag
    // counts UTF-16 units, while a step is a whole grapheme.
    const qsizetype steps = std::max<qsizetype>(1, lag / kCatchUpLag);
    qsizetype end = shown_.size();
    for (qsizetype step = 0; step < steps && end < target_.size(); ++step) {
        const qsizetype next = graphemes.toNextBoundary();
        // A negative boundary means the finder has none left, so the rest is shown.
        end = next < 0 ? target_.size() : next;
    }
    shown_ = target_.left(end);
    Q_EMIT shownChanged(shown_);
    if (shown_.size() >= target_.size()) {
        disconnect(tick_);
        tick_ = {};
        return;
    }
    frames_.markAnimating(kFrameRequest);
}

} // namespace tolva

#include "moc_typewriter_reveal.cpp"
