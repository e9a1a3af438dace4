#include "providers/connection_monitor.h"

#include "providers/ai_provider.h"
#include "providers/multi_provider_ai_service.h"
#include "providers/reply_watch.h"
#include "providers/stream_error.h"
#include "providers/streamed_request.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <functional>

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

// The repeating probe and every HEAD request, with no key, from a network
// session on a thread of its own: the probe's timers fire there and the
// exchange's many steps wake that thread. An answer is posted to the monitor
// only when it was asked for or changes what the monitor shows, which the
// monitor tells this side whenever it changes. Asking again or dropping
// abandons the request under way, whose answer is then never posted.
class ConnectionMonitor::ProbeThread final {
public:
    ProbeThread(ConnectionMonitor& monitor, Clock& clock, std::optional<QUrl> target, Shown shown)
        : monitor_(monitor), clock_(clock), target_(std::move(target)), shown_(std::move(shown)) {
        thread_.setObjectName(QStringLiteral("ConnectionProbe"));
        context_->moveToThread(&thread_);
        thread_.start(QThread::LowPriority);
    }
    // Nothing is posted once this returns, so the monitor may go after it. The
    // timers go on their own thread, which needs the application object to be
    // delivered the clean-up (see shared()); the session goes once its thread has
    // ended, and so can run nothing more: a deletion left to the thread's end,
    // or posted to it, was skipped when the application quit while a turn ran,
    // and the session was never freed.
    ~ProbeThread() {
        QMetaObject::invokeMethod(
            context_,
            [this] {
                repeat_.reset();
                timeout_.reset();
                abandon();
                // A timer handle lets its timer go later; here there is no later.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
        delete context_;
    }

    // The calls below come from the monitor's thread.

    // A probe every interval from now, of the target at the time.
    void startRepeating() {
        QMetaObject::invokeMethod(context_, [this] { scheduleRepeat(); });
    }
    // One probe of `url` now, whose answer is posted whatever it is.
    void ask(const QUrl& url, quint64 epoch) {
        QMetaObject::invokeMethod(context_, [this, url, epoch] {
            epoch_ = epoch;
            round(url, Post::always);
        });
    }
    // Abandons the probe under way; the repeating ones go on, tagged `epoch`.
    void drop(quint64 epoch) {
        QMetaObject::invokeMethod(context_, [this, epoch] {
            epoch_ = epoch;
            abandon();
        });
    }
    void setTarget(std::optional<QUrl> target) {
        QMetaObject::invokeMethod(context_, [this, target = std::move(target)] { target_ = target; });
    }
    void noteShown(Shown shown) {
        const QMutexLocker lock(&shownMutex_);
        shown_ = std::move(shown);
    }

private:
    enum class Post { always, onChange };

    // Everything below runs on the probe thread.

    // `callback` run on the probe thread, whichever thread the clock fires it on.
    std::function<void()> onThread(std::function<void()> callback) const {
        return [context = context_, callback = std::move(callback)] {
            QMetaObject::invokeMethod(context, callback);
        };
    }

    void scheduleRepeat() {
        repeat_ = clock_.schedule(healthCheckInterval, onThread([this] {
                                      scheduleRepeat();
                                      if (target_) {
                                          round(*target_, Post::onChange);
                                      }
                                  }));
    }

    void round(const QUrl& url, Post post) {
        abandon();
        const quint64 current = round_;
        const quint64 epoch = epoch_;
        const QString host = url.host();
        const Clock::Duration started = clock_.monotonicNow();
        const auto seconds = [this, started] {
            return std::chrono::duration<double>(clock_.monotonicNow() - started).count();
        };
        timeout_ = clock_.schedule(probeTimeout, onThread([this, current, epoch, post, host, seconds] {
                                       // A clock on another thread may fire it after the round ended.
                                       if (current != round_) {
                                           return;
                                       }
                                       abandon();
                                       answered(epoch, post, {.timedOut = true, .seconds = seconds()}, host);
                                   }));
        if (!network_) {
            network_ = new QNetworkAccessManager(context_);
            // A redirect still means the endpoint answered; there is nothing to follow it for.
            network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network_->head(request);
        reply_ = reply;
        onceFinished(reply, context_, [this, reply, epoch, post, host, seconds] {
            reply_ = nullptr;
            reply->deleteLater();
            const QVariant statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            answered(epoch, post,
                     {.statusCode = statusCode.isValid() ? std::optional(statusCode.toInt()) : std::nullopt,
                      .error = reply->error(),
                      .seconds = seconds()},
                     host);
        });
    }

    void answered(quint64 epoch, Post post, const ProbeAnswer& answer, const QString& host) {
        const Shown shown = [this] {
            const QMutexLocker lock(&shownMutex_);
            return shown_;
        }();
        if (post == Post::always || afterAnswer(shown, answer, host) != shown) {
            ConnectionMonitor* monitor = &monitor_;
            QMetaObject::invokeMethod(
                monitor, [monitor, epoch, answer] { monitor->finishProbe(epoch, answer); },
                Qt::QueuedConnection);
        }
        // Once no time-out is pending, whatever the round posted is on its way.
        timeout_.reset();
    }

    void abandon() {
        ++round_;
        timeout_.reset();
        if (QNetworkReply* reply = reply_) {
            reply_ = nullptr;
            reply->disconnect(context_);
            reply->abort();
            reply->deleteLater();
        }
    }

    ConnectionMonitor& monitor_;
    Clock& clock_;
    QThread thread_;
    // Lives on the probe thread, and the session and the reply with it.
    QObject* context_ = new QObject();
    QNetworkAccessManager* network_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    std::optional<QUrl> target_;
    quint64 epoch_ = 0;
    // Counts the rounds begun and abandoned: a time-out of an earlier one does nothing.
    quint64 round_ = 0;
    std::unique_ptr<ClockTimer> repeat_;
    std::unique_ptr<ClockTimer> timeout_;

    mutable QMutex shownMutex_;
    Shown shown_;
};

bool ConnectionMonitor::Shown::operator==(const Shown& other) const {
    const bool sameLatency = latency.has_value() == other.latency.has_value() &&
                             (!latency || wholeMilliseconds(*latency) == wholeMilliseconds(*other.latency));
    return isConnected == other.isConnected && status == other.status && sameLatency;
}

ConnectionMonitor::ConnectionMonitor(std::unique_ptr<NetworkPathSource> pathSource, Clock& clock,
                                     QUrl probeURL, QObject* parent)
    : QObject(parent), pathSource_(std::move(pathSource)), clock_(clock), probeURL_(std::move(probeURL)) {}

ConnectionMonitor::~ConnectionMonitor() {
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
    // The children of the application object go once it has gone, when no
    // thread is delivered events any more: the probe's thread ends before, while
    // its timers can still be let go on it.
    static const bool probeEndsFirst = [] {
        qAddPostRoutine([] { shared().probeThread_.reset(); });
        return true;
    }();
    Q_UNUSED(probeEndsFirst);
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
    probeThread_->startRepeating();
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
    if (probeThread_) {
        probeThread_->setTarget(probeURL_);
    }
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
    if (!probeURL_) {
        dropProbe();
        Q_EMIT healthCheckFinished();
        return;
    }
    ++epoch_;
    setStatus(Status::checking());
    startProbeThread();
    probeThread_->ask(*probeURL_, epoch_);
}

void ConnectionMonitor::startProbeThread() {
    if (!probeThread_) {
        probeThread_ = std::make_unique<ProbeThread>(*this, clock_, probeURL_, shown());
    }
}

void ConnectionMonitor::dropProbe() {
    ++epoch_;
    if (probeThread_) {
        probeThread_->drop(epoch_);
    }
}

void ConnectionMonitor::finishProbe(quint64 epoch, const ProbeAnswer& answer) {
    if (epoch != epoch_) {
        return;
    }
    const Shown after = afterAnswer(shown(), answer, probeURL_ ? probeURL_->host() : QString());
    if (after.latency) {
        setLastLatency(*after.latency);
    }
    setStatus(after.status);
    Q_EMIT healthCheckFinished();
}

ConnectionMonitor::Shown ConnectionMonitor::afterAnswer(Shown shown, const ProbeAnswer& answer,
                                                        const QString& host) {
    if (!answer.statusCode && (answer.timedOut || answer.error != QNetworkReply::NoError)) {
        // Described from the code and host only; Qt's own text would carry the address.
        const URLError error = answer.timedOut ? URLError{URLError::Code::timedOut, host}
                                               : StreamedRequest::urlError(answer.error, host);
        shown.status = shown.isConnected
                           ? Status::degraded(QStringLiteral("API unreachable: ") + error.description())
                           : Status::disconnected();
        return shown;
    }
    shown.latency = answer.seconds;
    if (answer.statusCode) {
        shown.status = verdict(*answer.statusCode, answer.seconds);
    }
    return shown;
}

ConnectionMonitor::Status ConnectionMonitor::verdict(int statusCode, double seconds) {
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
        noteShown();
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

long long ConnectionMonitor::wholeMilliseconds(double seconds) {
    return static_cast<long long>(seconds * 1000);
}

void ConnectionMonitor::setLastLatency(double value) {
    const bool shownChanges = !lastLatency_ || wholeMilliseconds(*lastLatency_) != wholeMilliseconds(value);
    lastLatency_ = value;
    if (shownChanges) {
        noteShown();
        Q_EMIT lastLatencyChanged();
    }
}

void ConnectionMonitor::setStatus(Status value) {
    if (status_ != value) {
        status_ = std::move(value);
        noteShown();
        Q_EMIT statusChanged();
        noteCanStream();
    }
}

void ConnectionMonitor::noteShown() {
    if (probeThread_) {
        probeThread_->noteShown(shown());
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
