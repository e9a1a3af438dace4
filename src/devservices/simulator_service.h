#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

struct SimulatorDevice {
    enum class DeviceState { booted, shutdown, creating, unknown };

    // The UDID.
    QString id;
    QString name;
    // The runtime key the listing groups the device under, unchanged.
    QString runtime;
    DeviceState state = DeviceState::unknown;
    QString deviceType;

    bool operator==(const SimulatorDevice&) const = default;

    // "Booted", "Shutdown", "Creating", "Unknown".
    static QString rawValue(DeviceState state);
    // Only those four texts, case and all.
    static std::optional<DeviceState> stateFromRaw(const QString& text);
    // The symbol that pictures the device, from its name.
    QString deviceIcon() const;
};

// The simulator tool, reached through xcrun from the program-path table. Every
// call is bounded by its time-out; a missing xcrun fails the call.
//
// An instance publishes the device list for the simulator panel; the shared one
// outlives every panel. Its refreshes may overlap: only the newest publishes and
// ends the loading state. GUI thread only.
class SimulatorService : public QObject {
    Q_OBJECT
public:
    struct CaptureResult {
        // The exit status; -1 when the tool could not start, timed out or was killed.
        int status = -1;
        // Standard output then standard error, trimmed of surrounding white space.
        QString output;
    };

    inline static const QString kParseFailure = QStringLiteral("Failed to parse simulator list");
    inline static const QString kNotInstalled = QStringLiteral("xcrun is not installed");

    explicit SimulatorService(Clock& clock = Clock::system(), QObject* parent = nullptr);

    static SimulatorService& shared();

    const QList<SimulatorDevice>& devices() const { return devices_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    // Null while there is none.
    const QImage& lastScreenshot() const { return lastScreenshot_; }

    // Lists the devices again in the background; the old list stays until a new
    // one replaces it.
    void refresh();
    // The command, then a refresh one second after it ended; its outcome shows
    // only through that refresh.
    void boot(const SimulatorDevice& device);
    void shutdown(const SimulatorDevice& device);
    // Photographs the device into the private temporary folder and publishes the
    // image; a shot that fails publishes nothing.
    void screenshot(const SimulatorDevice& device);
    void clearScreenshot();
    // There is no Simulator application on this system: nothing happens.
    void openSimulatorApp() {}

    // The available devices of a "simctl list devices -j" listing, booted first,
    // then by name; none when the bytes are no such listing.
    static std::optional<QList<SimulatorDevice>> parseDeviceList(const QByteArray& json);

    // The devices of the listing's standard output; empty when the tool cannot
    // run or its output is no listing. The steps below stop their tool when
    // `cancellation` is cancelled, as a caller that goes away does.
    static QCoro::Task<QList<SimulatorDevice>> listDevices(Clock& clock, CancellationToken cancellation = {});

    static QCoro::Task<CaptureResult> runSimctlCapture(QStringList arguments, Clock::Duration timeout,
                                                       Clock& clock, CancellationToken cancellation = {});
    // True once the device is booted and ready.
    static QCoro::Task<bool> bootAndWait(QString udid, Clock& clock, CancellationToken cancellation = {});
    // None on success, else the tool's words.
    static QCoro::Task<std::optional<QString>> installApp(QString udid, QString appPath, Clock& clock,
                                                          CancellationToken cancellation = {});
    static QCoro::Task<std::optional<QString>> launchApp(QString udid, QString bundleId, Clock& clock,
                                                         CancellationToken cancellation = {});
    static QCoro::Task<> terminateApp(QString udid, QString bundleId, Clock& clock,
                                      CancellationToken cancellation = {});

Q_SIGNALS:
    void devicesChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void lastScreenshotChanged();

private:
    friend struct SimulatorServiceTasks;
    void runSimctl(QStringList arguments);
    void finishRefresh(quint64 generation, std::optional<QList<SimulatorDevice>> devices,
                       std::optional<QString> error);
    void setLoading(bool loading);
    void setError(std::optional<QString> error);

    Clock& clock_;
    QList<SimulatorDevice> devices_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
    QImage lastScreenshot_;
    // Counts the refreshes, so an older one that ends last changes nothing.
    quint64 generation_ = 0;
};

} // namespace tolva
