#include "os/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <coroutine>
#include <memory>
#include <vector>

namespace tolva {

namespace {

class SystemTimer final : public ClockTimer {
public:
    SystemTimer(Clock::Duration delay, std::function<void()> callback) : timer_(new QTimer(owner())) {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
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
        QCoreApplication* const application = QCoreApplication::instance();
        return application && application->thread() == QThread::currentThread() ? application : nullptr;
    }

    QPointer<QTimer> timer_;
};

// The beat-bound timers of the application's thread behind one QTimer. Timers
// of their own, even with equal deadlines, would not fire in one pass: each
// deadline is taken from the moment its timer started, and the repaint the
// first one asks for is drawn before the next one fires.
class BeatTimers {
public:
    struct Entry {
        Clock::Duration due;
        std::function<void()> callback;
        bool cancelled = false;
        bool fired = false;
    };

    class Handle final : public ClockTimer {
    public:
        explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        ~Handle() override { entry_->cancelled = true; }
        bool isPending() const override { return !entry_->cancelled && !entry_->fired; }

    private:
        std::shared_ptr<Entry> entry_;
    };

    explicit BeatTimers(const QElapsedTimer& monotonic) : monotonic_(monotonic) {}

    std::unique_ptr<ClockTimer> add(Clock::Duration due, std::function<void()> callback) {
        auto entry = std::make_shared<Entry>(Entry{.due = due, .callback = std::move(callback)});
        entries_.push_back(entry);
        rearm();
        return std::make_unique<Handle>(std::move(entry));
    }

private:
    Clock::Duration now() const { return Clock::Duration(monotonic_.elapsed()); }

    void rearm() {
        std::erase_if(entries_, [](const auto& entry) { return entry->cancelled; });
        if (entries_.empty()) {
            if (timer_) {
                timer_->stop();
            }
            return;
        }
        const Clock::Duration due =
            (*std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a->due < b->due;
            }))->due;
        if (!timer_) {
            timer_ = new QTimer(QCoreApplication::instance());
            timer_->setSingleShot(true);
            timer_->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer_, &QTimer::timeout, timer_, [this] { fire(); });
        }
        if (!timer_->isActive() || due < armedFor_) {
            armedFor_ = due;
            timer_->start(std::max(due - now(), Clock::Duration(0)));
        }
    }

    // Every timer due by now, in the order they were made; those their
    // callbacks make wait for a later beat.
    void fire() {
        const Clock::Duration reached = std::max(now(), armedFor_);
        std::vector<std::shared_ptr<Entry>> due;
        std::erase_if(entries_, [&](const auto& entry) {
            if (entry->cancelled || entry->due > reached) {
                return entry->cancelled;
            }
            due.push_back(entry);
            return true;
        });
        for (const auto& entry : due) {
            if (!entry->cancelled) {
                entry->fired = true;
                entry->callback();
            }
        }
        rearm();
    }

    const QElapsedTimer& monotonic_;
    std::vector<std::shared_ptr<Entry>> entries_;
    QPointer<QTimer> timer_;
    Clock::Duration armedFor_{};
};

class SystemClock final : public Clock {
public:
    SystemClock() : beats_(monotonic_) { monotonic_.start(); }
    Date now() const override { return Date::now(); }
    Duration monotonicNow() const override { return Duration(monotonic_.elapsed()); }
    std::unique_ptr<ClockTimer> schedule(Duration delay, std::function<void()> callback) override {
        return std::make_unique<SystemTimer>(std::max(delay, Duration(0)), std::move(callback));
    }
    std::unique_ptr<ClockTimer> scheduleOnBeat(int beats, std::function<void()> callback) override {
        QCoreApplication* const application = QCoreApplication::instance();
        if (!application || application->thread() != QThread::currentThread()) {
            return Clock::scheduleOnBeat(beats, std::move(callback));
        }
        return beats_.add(monotonicNow() + untilBeat(beats), std::move(callback));
    }

private:
    QElapsedTimer monotonic_;
    BeatTimers beats_;
};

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

std::unique_ptr<ClockTimer> Clock::scheduleOnBeat(int beats, std::function<void()> callback) {
    return schedule(untilBeat(beats), std::move(callback));
}

Clock::Duration Clock::untilBeat(int beats) const {
    const Duration grid = kBeat * std::max(beats, 1);
    return grid - monotonicNow() % grid;
}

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
    std::atomic<bool> cancelled = false;
    std::atomic<bool> fired = false;
};

namespace {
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
        auto entry = *next;
        entries_.erase(next);
        entry->fired = true;
        now_ = now_.addingSeconds(std::chrono::duration<double>(entry->due - elapsed_).count());
        elapsed_ = entry->due;
        lock.unlock();
        entry->callback();
        lock.lock();
    }
    now_ = now_.addingSeconds(std::chrono::duration<double>(target - elapsed_).count());
    elapsed_ = target;
}

int ManualClock::pendingTimerCount() const {
    const std::scoped_lock lock(mutex_);
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->cancelled; }));
}

} // namespace tolva
