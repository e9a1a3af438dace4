#include "providers/connection_monitor.h"

#include "providers/ai_provider.h"
#include "providers/multi_provider_ai_service.h"
#include "providers/reply_watch.h"
#include "providers/stream_error.h"
#include "providers/streamed_request.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

namespace tolva {

namespace {

ConnectionMonitor::ConnectionType connectionTypeOf(const NetworkPath& path) {
    using Type = ConnectionMonitor::ConnectionType;
    if (path.usesWifi) {
        return Type::wifi;
    }
    if (path.usesCellular) {
        return Type::cellular;
    }
    return path.usesWiredEthernet ? Type::wired : Type::unknown;
}

} // namespace

QUrl ConnectionMonitor::defaultProbeURL() {
    return QUrl(defaultBaseURL(AIProvider::openRouter) + QStringLiteral("/models"));
}

ConnectionMonitor::ConnectionMonitor(std::unique_ptr<NetworkPathSource> pathSource, Clock& clock, QUrl probeURL,
                                     QObject* parent)
    : QObject(parent), pathSource_(std::move(pathSource)), clock_(clock), probeURL_(std::move(probeURL)),
      network_(new QNetworkAccessManager(this)) {
    // A redirect still means the endpoint answered; there is nothing to follow it for.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ConnectionMonitor::~ConnectionMonitor() {
    dropProbe();
}

ConnectionMonitor& ConnectionMonitor::shared() {
    static ConnectionMonitor* const instance = [] {
        QCoreApplication* app = QCoreApplication::instance();
        Q_ASSERT_X(app && QThread::currentThread() == app->thread(), "ConnectionMonitor",
                   "made on the GUI thread, with the application object");
        return new ConnectionMonitor(std::make_unique<QtNetworkPathSource>(), Clock::system(), defaultProbeURL(),
                                     app);
    }();
    return *instance;
}

void ConnectionMonitor::start() {
    if (started_) {
        return;
    }
    started_ = true;
    connect(pathSource_.get(), &NetworkPathSource::pathUpdated, this, &ConnectionMonitor::applyPath);
    pathSource_->start();
    scheduleHealthCheck();
}

void ConnectionMonitor::scheduleHealthCheck() {
    // Owned by this object, so it cannot fire once the monitor is gone.
    healthCheckTimer_ = clock_.schedule(healthCheckInterval, [this] {
        scheduleHealthCheck();
        checkAPIHealth();
    });
}

void ConnectionMonitor::applyPath(const NetworkPath& path) {
    setIsConnected(path.isSatisfied);
    setConnectionType(connectionTypeOf(path));
    setStatus(path.isSatisfied ? Status::connected() : Status::disconnected());
}

void ConnectionMonitor::setProbeURL(std::optional<QUrl> probeURL) {
    if (probeURL_ == probeURL) {
        return;
    }
    probeURL_ = std::move(probeURL);
    dropProbe();
    setStatus(isConnected_ ? Status::connected() : Status::disconnected());
}

void ConnectionMonitor::followProvider(const MultiProviderAIService& service) {
    setProbeURL(service.healthProbeURL());
    connect(&service, &MultiProviderAIService::healthProbeURLChanged, this,
            [this, &service] { setProbeURL(service.healthProbeURL()); });
}

void ConnectionMonitor::checkAPIHealth() {
    dropProbe();
    if (!probeURL_) {
        Q_EMIT healthCheckFinished();
        return;
    }
    setStatus(Status::checking());
    probeStarted_ = clock_.monotonicNow();
    probeTimedOut_ = false;

    QNetworkRequest request(*probeURL_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_->head(request);
    probeReply_ = reply;
    onceFinished(reply, this, [this, reply] { finishProbe(reply); });
    probeTimeout_ = clock_.schedule(probeTimeout, [this] {
        probeTimedOut_ = true;
        if (probeReply_) {
            probeReply_->abort(); // finishes the probe at once
        }
    });
}

void ConnectionMonitor::dropProbe() {
    probeTimeout_.reset();
    if (QNetworkReply* reply = probeReply_) {
        probeReply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void ConnectionMonitor::finishProbe(QNetworkReply* reply) {
    const bool timedOut = probeTimedOut_;
    probeTimeout_.reset();
    probeReply_ = nullptr;
    reply->deleteLater();

    const double seconds = std::chrono::duration<double>(clock_.monotonicNow() - probeStarted_).count();
    const QVariant statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusCode.isValid() && (timedOut || reply->error() != QNetworkReply::NoError)) {
        // Described from the code and host only; Qt's own text would carry the address.
        const QString host = probeURL_ ? probeURL_->host() : QString();
        const URLError error = timedOut ? URLError{URLError::Code::timedOut, host}
                                        : StreamedRequest::urlError(reply->error(), host);
        setStatus(isConnected_ ? Status::degraded(QStringLiteral("API unreachable: ") + error.description())
                               : Status::disconnected());
    } else {
        setLastLatency(seconds);
        if (statusCode.isValid()) {
            setStatus(verdict(statusCode.toInt(), seconds));
        }
    }
    Q_EMIT healthCheckFinished();
}

ConnectionMonitor::Status ConnectionMonitor::verdict(int statusCode, double seconds) const {
    if (statusCode == 200 || statusCode == 401) {
        // 401 only means no key was sent: the endpoint is up.
        return seconds > highLatencySeconds ? Status::degraded(QString::asprintf("High latency: %.1fs", seconds))
                                            : Status::connected();
    }
    if (statusCode == 429) {
        return Status::degraded(QStringLiteral("Rate limited"));
    }
    // A server that has no HEAD for this address answered all the same: local
    // model servers often implement only the methods their clients use.
    if (statusCode == 501) {
        return Status::connected();
    }
    if (statusCode >= 500) {
        return Status::degraded(QStringLiteral("API server error (%1)").arg(statusCode));
    }
    return Status::connected();
}

void ConnectionMonitor::setIsConnected(bool value) {
    if (isConnected_ != value) {
        isConnected_ = value;
        Q_EMIT isConnectedChanged();
        noteCanStream();
    }
}

void ConnectionMonitor::setConnectionType(ConnectionType value) {
    if (connectionType_ != value) {
        connectionType_ = value;
        Q_EMIT connectionTypeChanged();
    }
}

void ConnectionMonitor::setLastLatency(double value) {
    if (lastLatency_ != value) {
        lastLatency_ = value;
        Q_EMIT lastLatencyChanged();
    }
}

void ConnectionMonitor::setStatus(Status value) {
    if (status_ != value) {
        status_ = std::move(value);
        Q_EMIT statusChanged();
        noteCanStream();
    }
}

void ConnectionMonitor::noteCanStream() {
    if (canStream_ != canStream()) {
        canStream_ = canStream();
        Q_EMIT canStreamChanged();
    }
}

} // namespace tolva

#include "moc_connection_monitor.cpp"
