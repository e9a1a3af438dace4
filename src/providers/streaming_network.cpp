#include "providers/streaming_network.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

namespace tolva {

StreamingNetwork::StreamingNetwork() : manager_(new QNetworkAccessManager(this)) {
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

StreamingNetwork& StreamingNetwork::shared() {
    static StreamingNetwork* const instance = [] {
        auto* network = new StreamingNetwork();
        QCoreApplication* app = QCoreApplication::instance();
        Q_ASSERT_X(app, "StreamingNetwork", "needs the application object");
        if (network->thread() != app->thread()) {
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

QNetworkRequest StreamingNetwork::configured(QNetworkRequest request) const {
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt's own timer runs on real time, which a test could not step.
    request.setTransferTimeout(0);
    return request;
}

QNetworkReply* StreamingNetwork::post(const QNetworkRequest& request, const QByteArray& body) {
    Q_ASSERT(QThread::currentThread() == thread());
    return manager_->post(configured(request), body);
}

} // namespace tolva

#include "moc_streaming_network.cpp"
