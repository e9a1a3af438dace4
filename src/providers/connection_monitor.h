#pragma once

#include "os/clock.h"
#include "providers/network_path_source.h"

#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace tolva {

class MultiProviderAIService;

// Whether a model provider can be reached: the network path from the system,
// and every 30 s a probe of one provider endpoint that measures the time to an
// answer and classifies it. Every failure becomes a state; nothing here blocks
// a caller. Path updates and probe results both write `status` and the later
// one wins. Lives on the GUI thread; there is no stop. The repeating probe
// (its timer, its HTTP exchange, its time-out) runs on a thread of its own and
// wakes the GUI thread only with an answer that changes what is shown.
class ConnectionMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(tolva::ConnectionMonitor::ConnectionType connectionType READ connectionType NOTIFY
                   connectionTypeChanged)
    Q_PROPERTY(std::optional<double> lastLatency READ lastLatency NOTIFY lastLatencyChanged)
    Q_PROPERTY(tolva::ConnectionMonitor::Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool canStream READ canStream NOTIFY canStreamChanged)

public:
    enum class ConnectionType { wifi, cellular, wired, unknown };
    Q_ENUM(ConnectionType)

    // The overall verdict. Only `degraded` carries a text (why it is not healthy).
    struct Status {
        enum class Kind { degraded, connected, disconnected, checking };
        Kind kind = Kind::connected;
        QString reason;

        static Status degraded(QString reason) { return {Kind::degraded, std::move(reason)}; }
        static Status connected() { return {Kind::connected, {}}; }
        static Status disconnected() { return {Kind::disconnected, {}}; }
        static Status checking() { return {Kind::checking, {}}; }

        bool operator==(const Status&) const = default;
    };

    static constexpr Clock::Duration healthCheckInterval{30'000};
    static constexpr Clock::Duration probeTimeout{10'000};
    // A probe answered later than this is reported as degraded.
    static constexpr double highLatencySeconds = 5.0;

    // The probe target of the shared instance: the OpenRouter model list, which
    // answers without a key.
    static QUrl defaultProbeURL();

    // `probeURL` is asked with HEAD and no key; `clock` runs the interval, the
    // probe time-out and the latency measurement.
    ConnectionMonitor(std::unique_ptr<NetworkPathSource> pathSource, Clock& clock, QUrl probeURL,
                      QObject* parent = nullptr);
    ~ConnectionMonitor() override;

    // Over QNetworkInformation and the system clock; made on first use on the GUI
    // thread and destroyed with the application object.
    static ConnectionMonitor& shared();

    // Starts watching the path and the repeating health check, whose first probe
    // runs one interval from now. Further calls do nothing. The repeating
    // probes do not announce `checking`: an idle window is woken only by a
    // verdict that differs from the one shown.
    void start();
    // One probe now; a probe still under way is dropped in its favour.
    // healthCheckFinished() follows when it has published its result. With no
    // probe target nothing is asked and the status stays the path's. (A
    // repeating probe is followed by healthCheckFinished() only when its answer
    // changed what is shown.)
    void checkAPIHealth();
    // What the probes ask from now on; none asks nothing. A new target drops the
    // probe under way and returns the status to the path's, so a verdict about
    // the old target is not shown as the new one's.
    void setProbeURL(std::optional<QUrl> probeURL);
    const std::optional<QUrl>& probeURL() const { return probeURL_; }
    // Probes the provider `service` uses, following its changes, for as long as
    // both live.
    void followProvider(const MultiProviderAIService& service);
    // A request to the provider in use was answered in full: while a route
    // exists it is reachable now, whatever the last probe found, and a probe
    // still under way, asked before that answer, is dropped.
    void noteAnswered();

    bool isConnected() const { return isConnected_; }
    ConnectionType connectionType() const { return connectionType_; }
    // Seconds to the answer of the last probe that got one, as far as it is
    // shown: a repeating probe's answer within the same whole millisecond (the
    // finest step it is shown in) leaves it as it was, and lastLatencyChanged
    // follows a change of a whole millisecond or more.
    std::optional<double> lastLatency() const { return lastLatency_; }
    Status status() const { return status_; }
    // A route exists and the verdict is not `disconnected` (checking and degraded allow it).
    bool canStream() const { return isConnected_ && status_.kind != Status::Kind::disconnected; }

Q_SIGNALS:
    void isConnectedChanged();
    void connectionTypeChanged();
    void lastLatencyChanged();
    void statusChanged();
    void canStreamChanged();
    void healthCheckFinished();

private:
    // What the window shows of the monitor, which a probe's answer may change.
    struct Shown {
        bool isConnected = true;
        Status status;
        std::optional<double> latency;
        // Latencies within the same whole millisecond look the same.
        bool operator==(const Shown& other) const;
    };
    // What a probe got: the HTTP status when there was an answer, else the
    // transport's error (or none when it timed out), and how long it took.
    struct ProbeAnswer {
        std::optional<int> statusCode;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        bool timedOut = false;
        double seconds = 0;
    };
    class ProbeThread;

    void applyPath(const NetworkPath& path);
    void startProbeThread();
    void dropProbe();
    // On the GUI thread; an answer of a probe started before the last drop is
    // not applied.
    void finishProbe(quint64 epoch, const ProbeAnswer& answer);
    // What `shown` becomes with `answer` of a probe of `host`.
    static Shown afterAnswer(Shown shown, const ProbeAnswer& answer, const QString& host);
    static Status verdict(int statusCode, double seconds);
    static long long wholeMilliseconds(double seconds);
    Shown shown() const { return {isConnected_, status_, lastLatency_}; }

    void setIsConnected(bool value);
    void setConnectionType(ConnectionType value);
    void setLastLatency(double value);
    void setStatus(Status value);
    void noteCanStream();
    void noteShown();

    std::unique_ptr<NetworkPathSource> pathSource_;
    Clock& clock_;
    std::optional<QUrl> probeURL_;
    bool started_ = false;

    // Made by start() or the first probe.
    std::unique_ptr<ProbeThread> probeThread_;
    // Counts the drops: an answer to a probe asked before the last is dropped.
    quint64 epoch_ = 0;

    bool isConnected_ = true;
    ConnectionType connectionType_ = ConnectionType::unknown;
    std::optional<double> lastLatency_;
    Status status_;
    bool canStream_ = true;
};

} // namespace tolva
