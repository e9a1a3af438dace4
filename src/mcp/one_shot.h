#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace tolva {

// A value that arrives once, for any number of coroutines to await. Waiters are
// resumed from the event loop, never inside set(): the code that delivers a
// value (a read handler, a timer) finishes before any waiter runs, so a waiter
// may close the object that delivered it. Copies share the one value.
template<typename T> class OneShot {
public:
    bool isSet() const { return state_->value.has_value(); }

    // The first value wins; later ones are dropped and give false.
    bool set(T value) {
        if (state_->value) {
            return false;
        }
        state_->value = std::move(value);
        std::vector<std::coroutine_handle<>> waiting = std::move(state_->waiting);
        state_->waiting.clear();
        if (waiting.empty()) {
            return true;
        }
        QCoreApplication* const loop = QCoreApplication::instance();
        if (!loop) {
            for (std::coroutine_handle<> handle : waiting) {
                handle.resume();
            }
            return true;
        }
        QMetaObject::invokeMethod(
            loop,
            [waiting = std::move(waiting)] {
                for (std::coroutine_handle<> handle : waiting) {
                    handle.resume();
                }
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    struct State {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiting;
    };

public:
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { state->waiting.push_back(handle); }
        T await_resume() const { return *state->value; }
    };
    // co_await shot.wait() gives a copy of the value.
    Awaiter wait() const { return Awaiter{state_}; }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace tolva
