#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <coroutine>
#include <memory>
#include <type_traits>

namespace tolva {

namespace detail {

struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

template<typename T> struct FutureAwaiter {
    QFuture<T> future;
    // Deleted later: the coroutine resumes inside the watcher's own slot. Shared, as
    // the promise may copy the awaiter.
    std::shared_ptr<QFutureWatcher<T>> watcher;

    // Always through the event loop, even when the work is already done: a worker
    // that happened to finish before the caller got here must not run the rest
    // of the caller inside its own call, ahead of the code that follows it.
    bool await_ready() const { return false; }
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

// Resumes the caller on its own thread (which needs an event loop) once `future`
// has finished, with its result.
template<typename Result> QCoro::Task<Result> awaitFuture(QFuture<Result> future) {
    detail::FutureAwaiter<Result> awaiter{future, nullptr};
    co_await awaiter;
    if constexpr (!std::is_void_v<Result>) {
        co_return future.result();
    }
}

// Runs `work` on the shared thread pool and resumes the caller on its own thread
// (which needs an event loop) with the result. `work` must own everything it
// touches: the caller may be gone by the time it ends.
template<typename Work> QCoro::Task<std::invoke_result_t<Work>> runOnWorker(Work work) {
    return awaitFuture(QtConcurrent::run(std::move(work)));
}

// A worker thread of its own for one object: the jobs handed to it run one at a
// time, in the order they were handed over. Destroying it waits for the jobs
// still queued, so an owner that outlives its calls (the usual case: each call
// keeps the owner alive until it ends) never waits.
class SerialWorker {
public:
    SerialWorker() {
        pool_.setMaxThreadCount(1);
        // The one thread stays: each job would otherwise pay for a new one.
        pool_.setExpiryTimeout(-1);
    }
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues `work` behind the jobs already handed over and resumes the caller on
    // its own thread with the result. `keepAlive` lives until then: the owner of
    // the worker and of what `work` touches.
    template<typename Work>
    QCoro::Task<std::invoke_result_t<Work>> run(Work work, std::shared_ptr<const void> keepAlive = nullptr) {
        using Result = std::invoke_result_t<Work>;
        (void)keepAlive; // held by the coroutine's frame until the result is in
        QCoro::Task<Result> finished = awaitFuture(QtConcurrent::run(&pool_, std::move(work)));
        if constexpr (std::is_void_v<Result>) {
            co_await finished;
        } else {
            co_return co_await finished;
        }
    }

    // Queues `work` behind the jobs already handed over without waiting for it:
    // nothing runs on the caller's thread when it ends. What it touches must
    // outlive the worker, whose destruction waits for it.
    template<typename Work> void post(Work work) { (void)QtConcurrent::run(&pool_, std::move(work)); }

private:
    QThreadPool pool_;
};

} // namespace tolva
