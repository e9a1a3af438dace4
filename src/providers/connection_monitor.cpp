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

// HEAD requests with no key from a network session on a thread of its own: the
// exchange's many steps wake that thread, and only the answer is posted to the
// monitor's. Asking again or cancelling abandons the request under way, whose
// answer is then never posted.
class ConnectionMonitor::ProbeThread final {
public:
    explicit ProbeThread(ConnectionMonitor& monitor) : monitor_(monitor) {
        thread_.setObjectName(QStringLiteral("ConnectionProbe"));
        context_->moveToThread(&thread_);
        thread_.start(QThread::LowPriority);
    }
    // Nothing is posted once this returns, so the monitor may go after it. The
    // session goes once its thread has ended, and so can run nothing more: a
    // deletion left to the thread's end, or posted to it, was skipped when the
    // application quit while a turn ran, and the session was never freed.
    ~ProbeThread() {
        thread_.quit();
        thread_.wait();
        delete context_;
    }

    void ask(const QUrl& url, quint64 probe) {
        QMetaObject::invokeMethod(context_, [this, url, probe] {
            abandon();
            if (!network_) {
                network_ = new QNetworkAccessManager(context_);
                // A redirect still means the endpoint answered; there is nothing to follow it for.
                network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
            }
            QNetworkRequest request(url);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply* reply = network_->head(request);
            reply_ = reply;
            onceFinished(reply, context_, [this, reply, probe] {
                reply_ = nullptr;
                reply->deleteLater();
                const QVariant statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                const ProbeAnswer answer{
                    .statusCode = statusCode.isValid() ? std::optional(statusCode.toInt()) : std::nullopt,
                    .error = reply->error()};
                ConnectionMonitor* monitor = &monitor_;
                QMetaObject::invokeMethod(
                    monitor, [monitor, probe, answer] { monitor->finishProbe(probe, answer); },
                    Qt::QueuedConnection);
            });
        });
    }

    void cancel() {
        QMetaObject::invokeMethod(context_, [this] { abandon(); });
    }

private:
    // On the probe thread.
    void abandon() {
        if (QNetworkReply* reply = reply_) {
            reply_ = nullptr;
            reply->disconnect(context_);
            reply->abort();
            reply->deleteLater();
        }
    }

    ConnectionMonitor& monitor_;
    QThread thread_;
    // Lives on the probe thread, and the session and the reply with it.
    QObject* context_ = new QObject();
    QNetworkAccessManager* network_ = nullptr;
    QNetworkReply* reply_ = nullptr;
};

ConnectionMonitor::ConnectionMonitor(std::unique_ptr<NetworkPathSource> pathSource, Clock& clock,
                                     QUrl probeURL, QObject* parent)
    : QObject(parent), pathSource_(std::move(pathSource)), clock_(clock), probeURL_(std::move(probeURL)) {}

ConnectionMonitor::~ConnectionMonitor() {
    dropProbe();
    probeThread_.reset();
}

ConnectionMonitor& ConnectionMonitor::shared() {
    static ConnectionMonitor* const instance = [] {
        QCoreApplication* app = QCoreApplication::instance();
        Q_ASSERT_X(app && QThread::currentThread() == app->thread(), "ConnectionMonitor",
                   "made on the GUI thread, with the application object");
        return new ConnectionMonitor(std::make_unique<QtNetworkPathSource>(), Clock::system(),
                                     defaultProbeURL(), app);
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
    // The thread starts now, with the program, and not in the middle of an idle spell.
    startProbeThread();
    scheduleHealthCheck();
}

void ConnectionMonitor::scheduleHealthCheck() {
    // Owned by this object, so it cannot fire once the monitor is gone.
    healthCheckTimer_ = clock_.schedule(healthCheckInterval, [this] {
        scheduleHealthCheck();
        probe(Announce::verdictOnly);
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

void ConnectionMonitor::noteAnswered() {
    if (!isConnected_) {
        return;
    }
    dropProbe();
    setStatus(Status::connected());
}

void ConnectionMonitor::checkAPIHealth() {
    probe(Announce::checking);
}

void ConnectionMonitor::probe(Announce announce) {
    dropProbe();
    if (!probeURL_) {
        Q_EMIT healthCheckFinished();
        return;
    }
    if (announce == Announce::checking) {
        setStatus(Status::checking());
    }
    probeStarted_ = clock_.monotonicNow();
    startProbeThread();
    const quint64 probe = probe_;
    probeThread_->ask(*probeURL_, probe);
    probeTimeout_ = clock_.schedule(probeTimeout, [this, probe] {
        probeThread_->cancel();
        finishProbe(probe, {.timedOut = true});
    });
}

void ConnectionMonitor::startProbeThread() {
    if (!probeThread_) {
        probeThread_ = std::make_unique<ProbeThread>(*this);
    }
}

void ConnectionMonitor::dropProbe() {
    probeTimeout_.reset();
    ++probe_;
    if (probeThread_) {
        probeThread_->cancel();
    }
}

void ConnectionMonitor::finishProbe(quint64 probe, const ProbeAnswer& answer) {
    if (probe != probe_) {
        return;
    }
    ++probe_;
    probeTimeout_.reset();

    const double seconds = std::chrono::duration<double>(clock_.monotonicNow() - probeStarted_).count();
    if (!answer.statusCode && (answer.timedOut || answer.error != QNetworkReply::NoError)) {
        // Described from the code and host only; Qt's own text would carry the address.
        const QString host = probeURL_ ? probeURL_->host() : QString();
        const URLError error = answer.timedOut ? URLError{URLError::Code::timedOut, host}
                                               : StreamedRequest::urlError(answer.error, host);
        setStatus(isConnected_ ? Status::degraded(QStringLiteral("API unreachable: ") + error.description())
                               : Status::disconnected());
    } else {
        setLastLatency(seconds);
        if (answer.statusCode) {
            setStatus(verdict(*answer.statusCode, seconds));
        }
    }
    Q_EMIT healthCheckFinished();
}

ConnectionMonitor::Status ConnectionMonitor::verdict(int statusCode, double seconds) const {
    if (statusCode == 200 || statusCode == 401) {
        // 401 only means no key was sent: the endpoint is up.
        return seconds > highLatencySeconds
                   ? Status::degraded(QString::asprintf("High latency: %.1fs", seconds))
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
    const auto wholeMilliseconds = [](double seconds) { return static_cast<long long>(seconds * 1000); };
    const bool shownChanges = !lastLatency_ || wholeMilliseconds(*lastLatency_) != wholeMilliseconds(value);
    lastLatency_ = value;
    if (shownChanges) {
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
