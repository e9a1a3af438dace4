/*
 * Provides a clock on Qt's timers and one moved by hand, and lets a coroutine wait on either. Both
 * hand out a handle whose destruction cancels the callback. On the real clock the handle stops its
 * own QTimer; on the manual one it only flags an entry it shares with the clock's list, which
 * advance() clears out and fires from. Because of that sharing, handle and clock may go in either
 * order.
 */
#include "os/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <coroutine>

namespace tolva {

namespace {

class SystemTimer final : public ClockTimer {
public:
    SystemTimer(Clock::Duration delay, std::function<void()> callback) : timer_(new QTimer(owner())) {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        // With the timer as context object, the callback runs on the timer's thread and the
        // connection ends with it.
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(callback));
        timer_->start(delay);
    }
    ~SystemTimer() override {
        if (timer_) {
            timer_->stop();
            // The handle may be destroyed from inside the timer's own timeout.
            timer_->deleteLater();
        }
    }
    bool isPending() const override { return timer_ && timer_->isActive(); }

private:
    // A deferred deletion asked for after the event loop has ended never runs, so
    // a handle let go during the program's exit would leave its timer behind. On
    // the application's thread the application owns the timer and takes it along.
    static QObject* owner() {
        // A QObject's parent must live on the same thread, so a timer made on any other thread
        // gets none.
        QCoreApplication* const application = QCoreApplication::instance();
        return application && application->thread() == QThread::currentThread() ? application : nullptr;
    }

    // Turns null when the application, as parent, deletes the timer before the handle is
    // destroyed.
    QPointer<QTimer> timer_;
};

class SystemClock final : public Clock {
public:
    SystemClock() { monotonic_.start(); }
    Date now() const override { return Date::now(); }
    Duration monotonicNow() const override { return Duration(monotonic_.elapsed()); }
    std::unique_ptr<ClockTimer> schedule(Duration delay, std::function<void()> callback) override {
        return std::make_unique<SystemTimer>(std::max(delay, Duration(0)), std::move(callback));
    }

private:
    QElapsedTimer monotonic_;
};

// Lives in the waiting coroutine's frame, so destroying a suspended coroutine destroys the timer
// handle too and nothing resumes a dead frame. The clock is held by reference and must outlast the
// wait.
struct SleepAwaiter {
    Clock& clock;
    Clock::Duration delay;
    std::unique_ptr<ClockTimer> timer;

    bool await_ready() const noexcept { return delay <= Clock::Duration(0); }
    void await_suspend(std::coroutine_handle<> handle) {
        timer = clock.schedule(delay, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> Clock::sleep(Duration delay) {
    co_await SleepAwaiter{*this, delay, nullptr};
}

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

struct ManualClock::Entry {
    Duration due;
    quint64 sequence;
    std::function<void()> callback;
    // The handle sets this without taking the clock's mutex, hence the atomic.
    std::atomic<bool> cancelled = false;
    std::atomic<bool> fired = false;
};

namespace {
// A template because Entry is private to ManualClock and cannot be named here.
template<typename Entry> class ManualTimer final : public ClockTimer {
public:
    explicit ManualTimer(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~ManualTimer() override { entry_->cancelled = true; }
    bool isPending() const override { return !entry_->cancelled && !entry_->fired; }

private:
    std::shared_ptr<Entry> entry_;
};
} // namespace

ManualClock::ManualClock(Date start) : now_(start) {}
ManualClock::~ManualClock() = default;

Date ManualClock::now() const {
    const std::scoped_lock lock(mutex_);
    return now_;
}

Clock::Duration ManualClock::monotonicNow() const {
    const std::scoped_lock lock(mutex_);
    return elapsed_;
}

// Moves wall time only: due times are measured against elapsed_, so no timer fires or shifts.
void ManualClock::setNow(Date date) {
    const std::scoped_lock lock(mutex_);
    now_ = date;
}

std::unique_ptr<ClockTimer> ManualClock::schedule(Duration delay, std::function<void()> callback) {
    const std::scoped_lock lock(mutex_);
    auto entry = std::make_shared<Entry>(elapsed_ + std::max(delay, Duration(0)), nextSequence_++,
                                         std::move(callback));
    entries_.push_back(entry);
    return std::make_unique<ManualTimer<Entry>>(std::move(entry));
}

// From 0 with timers due at 100 and 300, advance(250) fires the first at 100 and stops at 250. Had
// that callback scheduled another 50 ms, it would fire at 150 in the same call.
void ManualClock::advance(Duration by) {
    std::unique_lock lock(mutex_);
    const Duration target = elapsed_ + std::max(by, Duration(0));
    for (;;) {
        std::erase_if(entries_, [](const auto& e) { return e->cancelled.load(); });
        auto next = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
        });
        if (next == entries_.end() || (*next)->due > target) {
            break;
        }
        // This copy keeps the callback alive while it runs, even if it destroys its own handle, as
        // a resumed sleep() does.
        auto entry = *next;
        entries_.erase(next);
        entry->fired = true;
        // Adds the step instead of computing from a start date, so a setNow() is kept. It needs
        // the old elapsed_, so it comes first.
        now_ = now_.addingSeconds(std::chrono::duration<double>(entry->due - elapsed_).count());
        elapsed_ = entry->due;
        // The callback may read the clock or schedule on it, which would deadlock under the lock.
        // The list can change meanwhile, so each round searches afresh.
        lock.unlock();
        entry->callback();
        lock.lock();
    }
    now_ = now_.addingSeconds(std::chrono::duration<double>(target - elapsed_).count());
    elapsed_ = target;
}

int ManualClock::pendingTimerCount() const {
    const std::scoped_lock lock(mutex_);
    // Cancelled entries stay listed until the next advance(), so they are left out here.
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->cancelled; }));
}

} // namespace tolva
