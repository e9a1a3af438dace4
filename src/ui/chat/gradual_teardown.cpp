#include "ui/chat/gradual_teardown.h"

#include "engine/run/after_queued_drawing.h"

#include <QElapsedTimer>
#include <utility>

namespace tolva {

void GradualTeardown::add(QWidget* widget) {
    // After the frame that shows what took the widget's place: giving up the
    // hover asks the X server where the pointer is and waits for the answer,
    // which comes only once the server has taken the frames queued before.
    if (widget->underMouse()) {
        afterQueuedDrawing(widget, [widget] { releaseHover(*widget); });
    }
    waiting_.emplace_back(widget);
    scheduleFirstRound();
}

void GradualTeardown::scheduleFirstRound() {
    if (!next_ || !next_->isPending()) {
        next_ = clock_.schedule(waiting_.empty() ? std::chrono::milliseconds(0) : kFirstRoundDelay,
                                [this] { round(); });
    }
}

// The innermost widget under the pointer is the one Qt sent the last mouse
// event to; hiding it makes Qt look for what is under the pointer now. It is a
// leaf or close to one, so hiding it visits a few widgets, not the whole
// subtree handed over.
void GradualTeardown::releaseHover(QWidget& widget) {
    if (!widget.underMouse()) {
        return;
    }
    QWidget* innermost = &widget;
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (QObject* child : innermost->children()) {
            auto* candidate = qobject_cast<QWidget*>(child);
            if (candidate && !candidate->isWindow() && candidate->underMouse()) {
                innermost = candidate;
                deeper = true;
                break;
            }
        }
    }
    innermost->hide();
}

void GradualTeardown::whenIdle(std::function<void()> done) {
    done_ = std::move(done);
    scheduleFirstRound();
}

void GradualTeardown::round() {
    QElapsedTimer spent;
    spent.start();
    while (!waiting_.empty()) {
        delete waiting_.front().data();
        waiting_.pop_front();
        if (spent.nsecsElapsed() >= std::chrono::nanoseconds(kRoundBudget).count()) {
            break;
        }
    }
    if (!waiting_.empty()) {
        next_ = clock_.schedule(std::chrono::milliseconds(0), [this] { round(); });
    } else if (done_) {
        std::exchange(done_, {})();
    }
}

} // namespace tolva
