#pragma once

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <coroutine>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

// A stream of values from a producer that starts at once to one consumer that
// awaits them one by one. The buffer is unbounded, so the producer never waits.
// Copies share one stream: hand one to the producer and return one to the consumer.
//
//   for (;;) {
//       auto item = co_await channel.next();
//       if (!item) { report(item.error()); break; }   // the producer failed
//       if (!*item) break;                             // the stream ended
//       use(**item);
//   }
//
// The producer may live on another thread; the consumer is resumed on the thread
// it awaited from, through that thread's event loop, never inside send().
template<typename T, typename E> class AsyncChannel {
public:
    using Item = std::expected<std::optional<T>, E>;

    AsyncChannel() : state_(std::make_shared<State>()) {}

    // Values sent after the stream ended are dropped.
    void send(T value) const {
        update([&](State& state) { state.buffer.push_back(std::move(value)); });
    }
    void finish() const {
        update([](State& state) { state.phase = Phase::finished; });
    }
    void fail(E error) const {
        update([&](State& state) {
            state.error = std::move(error);
            state.phase = Phase::failed;
        });
    }

    bool isClosed() const {
        QMutexLocker lock(&state_->mutex);
        return state_->phase != Phase::open;
    }

    // Runs `observer` once when the stream ends, whichever side ends it (a
    // consumer that stops listening finishes it), or at once when it has ended.
    // It runs under the channel's lock, so it must only hand work on (post an
    // event) and never touch the channel. A later call replaces the observer; an
    // empty function removes it, after which it is not running and never runs.
    void onClose(std::function<void()> observer) const {
        QMutexLocker lock(&state_->mutex);
        if (state_->phase != Phase::open) {
            if (observer) {
                observer();
            }
            return;
        }
        state_->closeObserver = std::move(observer);
    }

    // The next value, no value at the end, or the producer's error. The error is
    // given once every value sent before it has been taken.
    auto next() const { return Awaiter{state_}; }

    // The next value if one is ready, without suspending.
    std::optional<Item> tryNext() const {
        QMutexLocker lock(&state_->mutex);
        return state_->take();
    }

private:
    enum class Phase { open, finished, failed };

    struct State {
        QMutex mutex;
        std::deque<T> buffer;
        Phase phase = Phase::open;
        std::optional<E> error;
        std::coroutine_handle<> waiter;
        QThread* waiterThread = nullptr;
        std::function<void()> closeObserver;

        std::optional<Item> take() {
            if (!buffer.empty()) {
                Item item{std::optional<T>(std::move(buffer.front()))};
                buffer.pop_front();
                return item;
            }
            if (phase == Phase::failed) {
                return Item(std::unexpected(*error));
            }
            if (phase == Phase::finished) {
                return Item(std::optional<T>());
            }
            return std::nullopt;
        }
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        std::optional<Item> ready;

        bool await_ready() {
            QMutexLocker lock(&state->mutex);
            ready = state->take();
            return ready.has_value();
        }
        bool await_suspend(std::coroutine_handle<> handle) {
            QMutexLocker lock(&state->mutex);
            ready = state->take();
            if (ready) {
                return false;
            }
            Q_ASSERT_X(!state->waiter, "AsyncChannel", "a channel has one consumer");
            state->waiter = handle;
            state->waiterThread = QThread::currentThread();
            return true;
        }
        Item await_resume() {
            if (ready) {
                return std::move(*ready);
            }
            QMutexLocker lock(&state->mutex);
            auto item = state->take();
            Q_ASSERT(item);
            return std::move(*item);
        }
    };

    // Applies `change` to an open stream and wakes the waiting consumer.
    template<typename F> void update(F&& change) const {
        std::coroutine_handle<> waiter;
        QThread* thread = nullptr;
        {
            QMutexLocker lock(&state_->mutex);
            if (state_->phase != Phase::open) {
                return;
            }
            change(*state_);
            if (state_->phase != Phase::open) {
                if (auto observer = std::exchange(state_->closeObserver, {})) {
                    observer();
                }
            }
            waiter = std::exchange(state_->waiter, nullptr);
            thread = state_->waiterThread;
        }
        if (waiter) {
            resumeOn(thread, waiter);
        }
    }

    static void resumeOn(QThread* thread, std::coroutine_handle<> waiter) {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread);
        Q_ASSERT_X(dispatcher, "AsyncChannel", "the consumer's thread needs an event loop");
        QMetaObject::invokeMethod(dispatcher, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<State> state_;
};

} // namespace tolva
