#include "providers/reply_watch.h"

#include <QNetworkReply>

namespace tolva {

ReplyWatch::ReplyWatch(QNetworkReply* reply, std::chrono::milliseconds totalLimit) {
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWatch::notify);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyWatch::notify);
    connect(reply, &QNetworkReply::finished, this, &ReplyWatch::notify);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, reply, [reply] { reply->abort(); });
    deadline_.start(totalLimit);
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
