#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>

class QNetworkReply;

namespace tolva {

// Wakes a coroutine that reads a reply whenever the reply has news (its head,
// data, its end) or someone calls wake(), and aborts the reply when the
// whole-transfer limit passes. The reader is resumed from the event loop, never
// inside the reply's own signal. Lives on the reply's thread.
class ReplyWatch : public QObject {
public:
    ReplyWatch(QNetworkReply* reply, std::chrono::milliseconds totalLimit);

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

    QTimer deadline_;
    bool pending_ = true;
    std::coroutine_handle<> waiter_;
};

// Lets Qt read no further ahead of the reader than `bytes`, so a peer that
// sends faster than the reply is read (an endless body) waits on its socket
// instead of filling memory. Call it right after the request is made: the
// transport thread takes the limit only once it has taken the request, which
// the reply hands it from the event loop, so the limit follows from there too,
// before anything is sent.
void limitReadAhead(QNetworkReply& reply, qint64 bytes);

} // namespace tolva
