#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>
#include <memory>
#include <type_traits>

namespace tolva {

namespace detail {

struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename T>
struct FutureAwaiter {
    QFuture<T> future;
    // Deleted later: the coroutine resumes inside the watcher's own slot. Shared, as
    // the promise may copy the awaiter.
    std::shared_ptr<QFutureWatcher<T>> watcher;

    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        watcher.reset(new QFutureWatcher<T>, LaterDeleter());
        QObject::connect(
            watcher.get(), &QFutureWatcherBase::finished, watcher.get(), [handle] { handle.resume(); },
            Qt::QueuedConnection);
        watcher->setFuture(future);
    }
    void await_resume() const noexcept {}
};

} // namespace detail

// Runs `work` on the shared thread pool and resumes the caller on its own thread
// (which needs an event loop) with the result. `work` must own everything it
// touches: the caller may be gone by the time it ends.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> runOnWorker(Work work) {
    using Result = std::invoke_result_t<Work>;
    QFuture<Result> future = QtConcurrent::run(std::move(work));
    // A named awaiter: g++ 12 destroys a temporary one in a co_await twice.
    detail::FutureAwaiter<Result> awaiter{future, nullptr};
    co_await awaiter;
    co_return future.result();
}

} // namespace tolva
