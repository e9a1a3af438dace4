#pragma once

#include "os/date.h"

#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tolva {

// A pending one-shot timer; destroying the handle cancels it.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    virtual bool isPending() const = 0;
};

// The source of "now" and of timers. Code that waits or compares times takes a
// Clock so tests can run a 5 s backoff or a debounce in virtual time.
class Clock {
public:
    using Duration = std::chrono::milliseconds;

    virtual ~Clock() = default;

    virtual Date now() const = 0;
    // Monotonic time for measuring durations; unaffected by wall-clock changes.
    virtual Duration monotonicNow() const = 0;
    // Runs `callback` once after `delay` on the calling thread's event loop.
    [[nodiscard]] virtual std::unique_ptr<ClockTimer> schedule(Duration delay,
                                                               std::function<void()> callback) = 0;

    QCoro::Task<> sleep(Duration delay);

    // The real clock, backed by the system time and QTimer.
    static Clock& system();
};

// A clock that only moves when told to; timers fire inside advance() in due order,
// on the thread that advances it. Code with a thread of its own may read it and
// schedule on it while a test advances it from the main thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date::fromReferenceSeconds(0));
    ~ManualClock() override;

    Date now() const override;
    Duration monotonicNow() const override;
    [[nodiscard]] std::unique_ptr<ClockTimer> schedule(Duration delay,
                                                       std::function<void()> callback) override;

    // Moves time forward, firing every timer that falls due on the way, including
    // timers scheduled by the callbacks themselves.
    void advance(Duration by);
    void setNow(Date date);
    int pendingTimerCount() const;

private:
    struct Entry;
    // Guards everything below; never held while a callback runs.
    mutable std::mutex mutex_;
    Date now_;
    Duration elapsed_{0};
    quint64 nextSequence_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace tolva
