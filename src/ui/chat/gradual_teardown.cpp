#include "ui/chat/gradual_teardown.h"

#include <QElapsedTimer>
#include <utility>

namespace tolva {

void GradualTeardown::add(QWidget* widget) {
    waiting_.emplace_back(widget);
    if (!next_ || !next_->isPending()) {
        next_ = clock_.schedule(std::chrono::milliseconds(0), [this] { round(); });
    }
}

void GradualTeardown::whenIdle(std::function<void()> done) {
    done_ = std::move(done);
    if (!next_ || !next_->isPending()) {
        next_ = clock_.schedule(std::chrono::milliseconds(0), [this] { round(); });
    }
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
