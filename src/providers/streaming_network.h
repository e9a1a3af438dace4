#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <atomic>
#include <chrono>

class QNetworkReply;

namespace tolva {

class HttpConnectionPool;

// The one network session of every streamed model request: no cache, HTTP/1.1
// on connections kept per peer (StreamingReply), a request's head and body in
// one write, redirects not followed (only a 200 counts, and a redirect must not
// carry the key to another peer), and an idle limit on the wait for the
// answer's head and for each next piece of it. A live answer is never cut for its length, however
// slowly it comes: the reader keeps the idle limit by its clock (ReplyWatch),
// and the session sets no time-out of its own. It lives on the GUI thread and
// is used there.
class StreamingNetwork : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultIdleTimeout{180'000};

    // Created on first use, from any thread, and moved to the GUI thread; it is
    // destroyed with the application object.
    static StreamingNetwork& shared();

    // Applies to requests started afterwards.
    void setIdleTimeout(std::chrono::milliseconds idle);
    std::chrono::milliseconds idleTimeout() const { return std::chrono::milliseconds(idleMs_.load()); }

    // Sends a POST; the caller owns the reply. A transfer time-out the request
    // names is not kept, as the reader keeps the idle limit. GUI thread only.
    QNetworkReply* post(const QNetworkRequest& request, const QByteArray& body);

private:
    StreamingNetwork();

    HttpConnectionPool* connections_;
    std::atomic<qint64> idleMs_{defaultIdleTimeout.count()};
};

} // namespace tolva
