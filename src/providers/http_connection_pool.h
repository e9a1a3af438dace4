#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class QTcpSocket;

namespace tolva {

// Closes a connection and lets the event loop delete it, as a socket may be
// let go inside one of its own signals.
struct ConnectionCloser {
    void operator()(QTcpSocket* socket) const;
};
using HttpConnection = std::unique_ptr<QTcpSocket, ConnectionCloser>;

// The connections of the streamed requests, per scheme, host and port. A new one
// sends each write at once (TCP_NODELAY: a request never waits for the peer's
// acknowledgement of its previous write), and an https one checks the peer's
// certificate against the system's authorities and the host's name, which it
// also sends (SNI). A connection whose answer ended cleanly is kept for the next
// request to the same peer, which then skips the connect and the handshake; one
// the peer closes while idle, or idle for long, is dropped. Lives on one thread.
class HttpConnectionPool : public QObject {
public:
    struct Taken {
        HttpConnection connection;
        // Kept from an earlier answer: it may turn out to have been closed by
        // the peer just before the request went out.
        bool reused = false;
    };

    // How long an idle connection is trusted; peers close theirs after a minute or so.
    static constexpr qint64 maxIdleMs = 50'000;
    static constexpr qsizetype maxIdlePerPeer = 4;
    // What a connection reads ahead of its reader.
    static constexpr qint64 readAhead = 64 * 1024;

    explicit HttpConnectionPool(QObject* parent = nullptr) : QObject(parent) {}
    ~HttpConnectionPool() override;

    // An idle connection to the URL's peer, or a new one being opened: it is
    // ready to write once it emits connected() (http) or encrypted() (https).
    // With `fresh` no idle one is taken.
    Taken take(const QUrl& url, bool fresh = false);
    // Keeps a connection whose answer was read to its clean end.
    void giveBack(const QUrl& url, HttpConnection connection);

    qsizetype idleCount() const;

    static QString peerKey(const QUrl& url);
    static quint16 port(const QUrl& url);

private:
    struct Idle {
        HttpConnection connection;
        QElapsedTimer since;
    };

    void drop(const QString& key, QTcpSocket* socket);

    QHash<QString, QList<std::shared_ptr<Idle>>> idle_;
};

} // namespace tolva
