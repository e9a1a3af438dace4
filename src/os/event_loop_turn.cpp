/*
 * Suspends unconditionally and lets a zero-delay timer resume the coroutine, so the calling thread
 * must be running a Qt event loop.
 */
#include "os/event_loop_turn.h"

#include <QTimer>
#include <coroutine>

namespace tolva {

namespace {

struct EventLoopTurnAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> nextEventLoopTurn() {
    co_await EventLoopTurnAwaiter{};
}

} // namespace tolva
