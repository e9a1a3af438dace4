/*
 * Creates the one streaming session and makes a reply for each request posted through it. The
 * instance is built by a static initialiser, so concurrent first callers get the same object, and
 * it ends up on the application's thread. Replies share its connection pool.
 */
#include "providers/streaming_network.h"

#include "providers/http_connection_pool.h"
#include "providers/streaming_reply.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QThread>

namespace tolva {

StreamingNetwork::StreamingNetwork() : connections_(new HttpConnectionPool(this)) {}

StreamingNetwork& StreamingNetwork::shared() {
    static StreamingNetwork* const instance = [] {
        auto* network = new StreamingNetwork();
        QCoreApplication* app = QCoreApplication::instance();
        Q_ASSERT_X(app, "StreamingNetwork", "needs the application object");
        if (network->thread() != app->thread()) {
            // Works because the creating thread, which still owns the new object, makes the call.
            network->moveToThread(app->thread());
        }
        QObject::connect(
            app, &QObject::destroyed, network, [network] { delete network; }, Qt::DirectConnection);
        return network;
    }();
    return *instance;
}

void StreamingNetwork::setIdleTimeout(std::chrono::milliseconds idle) {
    idleMs_.store(idle.count());
}

QNetworkReply* StreamingNetwork::post(const QNetworkRequest& request, const QByteArray& body) {
    Q_ASSERT(QThread::currentThread() == thread());
    return new StreamingReply(request, body, *connections_);
}

} // namespace tolva

#include "moc_streaming_network.cpp"
