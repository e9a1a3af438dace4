#pragma once

#include "os/clock.h"

#include <QNetworkReply>
#include <QObject>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace tolva {

// Wakes a coroutine that reads a reply whenever the reply has news (its head,
// data, its end) or someone calls wake(), and aborts the reply when one of its
// limits passes: a wait for news longer than the idle limit, or a whole
// transfer longer than the total limit. Both are kept by the clock given. The
// reader is resumed from the event loop, never inside the reply's own signal.
// Lives on the reply's thread.
class ReplyWatch : public QObject {
public:
    struct Limits {
        // The longest wait for news: from the start, and after each piece.
        std::optional<Clock::Duration> idle;
        // The longest whole transfer.
        std::optional<Clock::Duration> total;
    };

    ReplyWatch(QNetworkReply* reply, Clock& clock, Limits limits);
    // The whole transfer bounded by `totalLimit` of real time.
    ReplyWatch(QNetworkReply* reply, std::chrono::milliseconds totalLimit)
        : ReplyWatch(reply, Clock::system(), Limits{.idle = std::nullopt, .total = totalLimit}) {}

    struct Awaiter {
        ReplyWatch* watch;
        bool await_ready() const noexcept { return std::exchange(watch->pending_, false); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { watch->waiter_ = handle; }
        void await_resume() const noexcept {}
    };

    // Ready at once when something happened since the last wait; the first wait
    // always is, so the reader looks at the reply before it sleeps.
    Awaiter changed() { return Awaiter{this}; }

    // Wakes the reader from any thread, through this object's event loop; a wake
    // that arrives after the watch is gone is dropped.
    void wakeFromAnyThread();

private:
    void notify();
    // Heard from the peer: the idle wait starts again.
    void heard();
    // Waits out the rest of the idle limit after the last news, or aborts.
    void watchSilence();

    QNetworkReply* reply_;
    Clock& clock_;
    Limits limits_;
    Clock::Duration lastNews_;
    std::unique_ptr<ClockTimer> silence_;
    std::unique_ptr<ClockTimer> deadline_;
    bool pending_ = true;
    std::coroutine_handle<> waiter_;
};

// Waits, in a coroutine, for a reply to finish: `co_await replyFinished(*reply)`.
// Qt can emit finished a second time for a reply aborted before its request
// started (the start it had queued still runs, and ends the request again); a
// waiter that stayed connected would then resume a coroutine that has ended.
// This one listens for one emission only.
struct ReplyFinished {
    QNetworkReply* reply;
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle) const;
    void await_resume() const noexcept {}
};

inline ReplyFinished replyFinished(QNetworkReply& reply) {
    return ReplyFinished{&reply};
}

// Calls `handler` in `context` when `reply` finishes, once, for the same reason.
template<typename Handler>
QMetaObject::Connection onceFinished(QNetworkReply* reply, const QObject* context, Handler handler) {
    return QObject::connect(reply, &QNetworkReply::finished, context, std::move(handler),
                            Qt::SingleShotConnection);
}

// Lets Qt read no further ahead of the reader than `bytes`, so a peer that
// sends faster than the reply is read (an endless body) waits on its socket
// instead of filling memory. Call it right after the request is made: the
// transport thread takes the limit only once it has taken the request, which
// the reply hands it from the event loop, so the limit follows from there too,
// before anything is sent.
void limitReadAhead(QNetworkReply& reply, qint64 bytes);

} // namespace tolva
