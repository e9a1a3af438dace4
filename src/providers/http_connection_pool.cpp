#include "providers/http_connection_pool.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace tolva {

void ConnectionCloser::operator()(QTcpSocket* socket) const {
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

HttpConnectionPool::~HttpConnectionPool() {
    // No event loop may run after this (the pool ends with the application), so
    // the idle connections are deleted here and now.
    for (auto& list : idle_) {
        for (const std::shared_ptr<Idle>& idle : list) {
            QTcpSocket* socket = idle->connection.release();
            socket->disconnect();
            socket->abort();
            delete socket;
        }
    }
}

QString HttpConnectionPool::peerKey(const QUrl& url) {
    return url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded) + QLatin1Char(':') +
           QString::number(port(url));
}

quint16 HttpConnectionPool::port(const QUrl& url) {
    return quint16(url.port(url.scheme() == u"https" ? 443 : 80));
}

HttpConnectionPool::Taken HttpConnectionPool::take(const QUrl& url, bool fresh) {
    const QString key = peerKey(url);
    if (auto found = idle_.find(key); found != idle_.end() && !fresh) {
        QList<std::shared_ptr<Idle>>& list = *found;
        while (!list.isEmpty()) {
            const std::shared_ptr<Idle> latest = list.takeLast();
            QTcpSocket* socket = latest->connection.get();
            // Bytes on an idle connection belong to no answer: it is not trusted.
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0 &&
                latest->since.elapsed() < maxIdleMs) {
                socket->disconnect(this);
                return {std::move(latest->connection), true};
            }
        }
        idle_.erase(found);
    }
    const QString host = url.host(QUrl::FullyEncoded);
    const quint16 peerPort = port(url);
    HttpConnection connection;
    if (url.scheme() == u"https") {
        auto* socket = new QSslSocket();
        connection.reset(socket);
        // The default configuration: the system's authorities, the peer verified.
        socket->connectToHostEncrypted(host, peerPort);
    } else {
        connection.reset(new QTcpSocket());
        connection->connectToHost(host, peerPort);
    }
    // The connection is read no faster than its answer is: a peer that sends
    // faster waits on its socket instead of filling this one.
    QTcpSocket* socket = connection.get();
    socket->setReadBufferSize(readAhead);
    // Options reach the socket only once it exists, which is at connect.
    connect(socket, &QAbstractSocket::connected, socket,
            [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    return {std::move(connection), false};
}

void HttpConnectionPool::giveBack(const QUrl& url, HttpConnection connection) {
    QTcpSocket* socket = connection.get();
    if (socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    const QString key = peerKey(url);
    QList<std::shared_ptr<Idle>>& list = idle_[key];
    if (list.size() >= maxIdlePerPeer) {
        list.removeFirst();
    }
    auto idle = std::make_shared<Idle>(Idle{std::move(connection), {}});
    idle->since.start();
    list.append(idle);
    connect(socket, &QAbstractSocket::disconnected, this, [this, key, socket] { drop(key, socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, key, socket] { drop(key, socket); });
    connect(socket, &QIODevice::readyRead, this, [this, key, socket] { drop(key, socket); });
}

void HttpConnectionPool::drop(const QString& key, QTcpSocket* socket) {
    const auto found = idle_.find(key);
    if (found == idle_.end()) {
        return;
    }
    found->removeIf([socket](const std::shared_ptr<Idle>& idle) { return idle->connection.get() == socket; });
    if (found->isEmpty()) {
        idle_.erase(found);
    }
}

qsizetype HttpConnectionPool::idleCount() const {
    qsizetype count = 0;
    for (const auto& list : idle_) {
        count += list.size();
    }
    return count;
}

} // namespace tolva
