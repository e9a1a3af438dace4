#pragma once

#include "os/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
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
};

// The simulator tool, reached through xcrun from the program-path table. Every
// call is bounded by its time-out; a missing xcrun fails the call.
class SimulatorService {
public:
    struct CaptureResult {
        // The exit status; -1 when the tool could not start, timed out or was killed.
        int status = -1;
        // Standard output then standard error, trimmed of surrounding white space.
        QString output;
    };

    // The available devices of a "simctl list devices -j" listing, booted first,
    // then by name; none when the bytes are no such listing.
    static std::optional<QList<SimulatorDevice>> parseDeviceList(const QByteArray& json);

    // The devices of the listing's standard output; empty when the tool cannot
    // run or its output is no listing.
    static QCoro::Task<QList<SimulatorDevice>> listDevices(Clock& clock);

    static QCoro::Task<CaptureResult> runSimctlCapture(QStringList arguments, Clock::Duration timeout, Clock& clock);
    // True once the device is booted and ready.
    static QCoro::Task<bool> bootAndWait(QString udid, Clock& clock);
    // None on success, else the tool's words.
    static QCoro::Task<std::optional<QString>> installApp(QString udid, QString appPath, Clock& clock);
    static QCoro::Task<std::optional<QString>> launchApp(QString udid, QString bundleId, Clock& clock);
    static QCoro::Task<> terminateApp(QString udid, QString bundleId, Clock& clock);
};

} // namespace tolva
