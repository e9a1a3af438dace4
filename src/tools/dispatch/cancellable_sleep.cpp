#include "tools/dispatch/cancellable_sleep.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>

namespace tolva {

namespace {

// Whichever of the timer and the cancellation comes first resumes the waiting
// coroutine; the other then finds nothing to do.
struct SleepState {
    std::coroutine_handle<> waiting;
    std::unique_ptr<ClockTimer> timer;
    CancellationRegistration registration;

    void wake() {
        if (auto handle = std::exchange(waiting, {})) {
            handle.resume();
        }
    }
};

struct SleepAwaiter {
    Clock& clock;
    Clock::Duration delay;
    CancellationToken cancellation;
    std::shared_ptr<SleepState> state = std::make_shared<SleepState>();

    bool await_ready() const { return delay <= Clock::Duration(0) || cancellation.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle) {
        state->waiting = handle;
        const std::weak_ptr<SleepState> weak = state;
        state->timer = clock.schedule(delay, [weak] {
            if (const auto alive = weak.lock()) {
                alive->wake();
            }
        });
        // Cancelling may happen on any thread and deep inside other code: the wake-up
        // is posted to this thread's event loop instead of running there.
        state->registration = cancellation.onCancel([weak] {
            QCoreApplication* const application = QCoreApplication::instance();
            if (!application) {
                return; // no event loop: the timer still ends the wait
            }
            QMetaObject::invokeMethod(
                application,
                [weak] {
                    if (const auto alive = weak.lock()) {
                        alive->wake();
                    }
                },
                Qt::QueuedConnection);
        });
    }

    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> sleepUnlessCancelled(Clock& clock, Clock::Duration delay, CancellationToken cancellation) {
    SleepAwaiter awaiter{clock, delay, std::move(cancellation)};
    co_await awaiter;
}

} // namespace tolva
