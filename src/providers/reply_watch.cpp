#include "providers/reply_watch.h"

#include <QNetworkReply>

namespace tolva {

ReplyWatch::ReplyWatch(QNetworkReply* reply, Clock& clock, Limits limits)
    : reply_(reply), clock_(clock), limits_(limits), lastNews_(clock.monotonicNow()) {
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWatch::heard);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyWatch::heard);
    connect(reply, &QNetworkReply::finished, this, &ReplyWatch::notify);
    if (limits_.idle) {
        silence_ = clock_.schedule(*limits_.idle, [this] { watchSilence(); });
    }
    if (limits_.total) {
        deadline_ = clock_.schedule(*limits_.total, [reply] { reply->abort(); });
    }
}

void ReplyWatch::heard() {
    // Only the time is noted: a timer per piece would cost more than the piece.
    lastNews_ = clock_.monotonicNow();
    notify();
}

void ReplyWatch::watchSilence() {
    const Clock::Duration quiet = clock_.monotonicNow() - lastNews_;
    if (quiet >= *limits_.idle) {
        reply_->abort();
        return;
    }
    silence_ = clock_.schedule(*limits_.idle - quiet, [this] { watchSilence(); });
}

void ReplyWatch::wakeFromAnyThread() {
    // Posted with this object as the context, so Qt drops it if the watch is
    // destroyed before the event is delivered.
    QMetaObject::invokeMethod(this, [this] { notify(); }, Qt::QueuedConnection);
}

void ReplyWatch::notify() {
    if (!waiter_) {
        pending_ = true;
        return;
    }
    QMetaObject::invokeMethod(
        this, [handle = std::exchange(waiter_, {})] { handle.resume(); }, Qt::QueuedConnection);
}

bool ReplyFinished::await_ready() const noexcept {
    return reply->isFinished();
}

void ReplyFinished::await_suspend(std::coroutine_handle<> handle) const {
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [handle] { handle.resume(); }, Qt::SingleShotConnection);
}

void limitReadAhead(QNetworkReply& reply, qint64 bytes) {
    QMetaObject::invokeMethod(
        &reply, [&reply, bytes] { reply.setReadBufferSize(bytes); }, Qt::QueuedConnection);
}

} // namespace tolva
