#pragma once

#include "core/cancellation_token.h"
#include "mcp/one_shot.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <utility>

namespace tolva {

namespace UnlessCancelledDetail {

template<typename T> QCoro::Task<> settle(QCoro::Task<T> work, OneShot<T> outcome) {
    outcome.set(co_await std::move(work));
}

} // namespace UnlessCancelledDetail

// What `work` gives, or `stopped` as soon as `cancellation` is cancelled,
// whichever comes first: the caller is answered at once, and the work goes on
// by itself to its end (a request's own time-out, a connection other callers
// share). The cancellation may come from any thread; the answer comes on the
// event loop.
template<typename T>
QCoro::Task<T> unlessCancelled(QCoro::Task<T> work, CancellationToken cancellation, T stopped) {
    OneShot<T> outcome;
    UnlessCancelledDetail::settle(std::move(work), outcome);
    CancellationRegistration stop;
    if (!outcome.isSet()) {
        stop = cancellation.onCancel([outcome, stopped = std::move(stopped)] {
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                                      [outcome, stopped]() mutable { outcome.set(std::move(stopped)); });
        });
    }
    T value = co_await outcome.wait();
    co_return value;
}

} // namespace tolva
