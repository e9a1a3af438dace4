#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <atomic>
#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

namespace tolva {

// The one network session of every streamed model request: no cache, HTTP/1.1,
// redirects not followed (only a 200 counts, and a redirect must not carry the
// key to another peer), an idle limit on the wait for the next data and a limit
// on the whole transfer. It lives on the GUI thread and is used there.
class StreamingNetwork : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultIdleTimeout{180'000};
    static constexpr std::chrono::milliseconds defaultTotalTimeout{300'000};

    // Created on first use, from any thread, and moved to the GUI thread; it is
    // destroyed with the application object.
    static StreamingNetwork& shared();

    // Both apply to requests started afterwards.
    void setTimeouts(std::chrono::milliseconds idle, std::chrono::milliseconds total);
    std::chrono::milliseconds idleTimeout() const { return std::chrono::milliseconds(idleMs_.load()); }
    std::chrono::milliseconds totalTimeout() const { return std::chrono::milliseconds(totalMs_.load()); }

    // The request with the session's settings applied; the idle limit replaces
    // any transfer time-out the request had.
    QNetworkRequest configured(QNetworkRequest request) const;

    // Sends a POST; the caller owns the reply. GUI thread only.
    QNetworkReply* post(const QNetworkRequest& request, const QByteArray& body);

private:
    StreamingNetwork();

    QNetworkAccessManager* manager_;
    std::atomic<qint64> idleMs_{defaultIdleTimeout.count()};
    std::atomic<qint64> totalMs_{defaultTotalTimeout.count()};
};

} // namespace tolva
