#include "devservices/simulator_service.h"

#include "os/program_paths.h"
#include "tools/exec/child_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>

namespace tolva {

namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kGracePeriod = 2s;
// A listing that hangs must not keep the destinations refreshing for ever.
constexpr Clock::Duration kListTimeout = 30s;

SimulatorDevice::DeviceState stateFrom(const QString& text) {
    if (text == u"Booted") {
        return SimulatorDevice::DeviceState::booted;
    }
    if (text == u"Shutdown") {
        return SimulatorDevice::DeviceState::shutdown;
    }
    if (text == u"Creating") {
        return SimulatorDevice::DeviceState::creating;
    }
    return SimulatorDevice::DeviceState::unknown;
}

ChildCommand listCommand(const QString& xcrun) {
    return ChildCommand{
        .program = xcrun,
        .arguments = {QStringLiteral("simctl"), QStringLiteral("list"), QStringLiteral("devices"), QStringLiteral("-j")},
        .timeout = kListTimeout,
        .gracePeriod = kGracePeriod,
    };
}

std::optional<QString> failureText(const SimulatorService::CaptureResult& result) {
    return result.status == 0 ? std::nullopt : std::optional(result.output);
}

} // namespace

std::optional<QList<SimulatorDevice>> SimulatorService::parseDeviceList(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject() || !document.object().value(u"devices").isObject()) {
        return std::nullopt;
    }
    const QJsonObject runtimes = document.object().value(u"devices").toObject();
    QList<SimulatorDevice> devices;
    for (auto runtime = runtimes.begin(); runtime != runtimes.end(); ++runtime) {
        if (!runtime.value().isArray()) {
            return std::nullopt;
        }
        for (const QJsonValue& entry : runtime.value().toArray()) {
            if (!entry.isObject()) {
                return std::nullopt;
            }
            const QJsonObject device = entry.toObject();
            const QJsonValue udid = device.value(u"udid");
            const QJsonValue name = device.value(u"name");
            const QJsonValue state = device.value(u"state");
            const QJsonValue available = device.value(u"isAvailable");
            if (!udid.isString() || !name.isString() || !state.isString() || !available.isBool() ||
                !available.toBool()) {
                continue;
            }
            devices.append(SimulatorDevice{
                .id = udid.toString(),
                .name = name.toString(),
                .runtime = runtime.key(),
                .state = stateFrom(state.toString()),
                .deviceType = device.value(u"deviceTypeIdentifier").toString(),
            });
        }
    }
    std::stable_sort(devices.begin(), devices.end(), [](const SimulatorDevice& a, const SimulatorDevice& b) {
        const bool aBooted = a.state == SimulatorDevice::DeviceState::booted;
        const bool bBooted = b.state == SimulatorDevice::DeviceState::booted;
        if (aBooted != bBooted) {
            return aBooted;
        }
        return QString::localeAwareCompare(a.name.toLower(), b.name.toLower()) < 0;
    });
    return devices;
}

QCoro::Task<QList<SimulatorDevice>> SimulatorService::listDevices(Clock& clock) {
    const std::optional<QString> xcrun = ProgramPaths::shared().resolve(QStringLiteral("xcrun"));
    if (!xcrun) {
        co_return QList<SimulatorDevice>();
    }
    ChildCommand command = listCommand(*xcrun);
    const auto outcome = co_await runChild(std::move(command), clock, CancellationToken());
    if (!outcome || !outcome->standardOutput.isComplete()) {
        co_return QList<SimulatorDevice>();
    }
    co_return parseDeviceList(outcome->standardOutput.head().toUtf8()).value_or(QList<SimulatorDevice>());
}

QCoro::Task<SimulatorService::CaptureResult> SimulatorService::runSimctlCapture(QStringList arguments,
                                                                                Clock::Duration timeout,
                                                                                Clock& clock) {
    const std::optional<QString> xcrun = ProgramPaths::shared().resolve(QStringLiteral("xcrun"));
    if (!xcrun) {
        co_return CaptureResult{.status = -1, .output = QStringLiteral("xcrun is not installed")};
    }
    arguments.prepend(QStringLiteral("simctl"));
    ChildCommand command{
        .program = *xcrun,
        .arguments = arguments,
        .timeout = timeout,
        .gracePeriod = kGracePeriod,
        .invalidUtf8 = InvalidUtf8::becomesReplacement,
    };
    const auto outcome = co_await runChild(std::move(command), clock, CancellationToken());
    if (!outcome) {
        co_return CaptureResult{.status = -1, .output = outcome.error()};
    }
    const int status = outcome->signalled || outcome->timedOut ? -1 : outcome->status;
    co_return CaptureResult{
        .status = status,
        .output = (outcome->standardOutput.head() + outcome->standardError.head()).trimmed(),
    };
}

QCoro::Task<bool> SimulatorService::bootAndWait(QString udid, Clock& clock) {
    const CaptureResult result =
        co_await runSimctlCapture((QStringList() << QStringLiteral("bootstatus") << udid << QStringLiteral("-b")), 60s, clock);
    co_return result.status == 0;
}

QCoro::Task<std::optional<QString>> SimulatorService::installApp(QString udid, QString appPath, Clock& clock) {
    co_return failureText(co_await runSimctlCapture((QStringList() << QStringLiteral("install") << udid << appPath), 60s, clock));
}

QCoro::Task<std::optional<QString>> SimulatorService::launchApp(QString udid, QString bundleId, Clock& clock) {
    co_return failureText(co_await runSimctlCapture(
        (QStringList() << QStringLiteral("launch") << QStringLiteral("--terminate-running-process") << udid << bundleId), 30s, clock));
}

QCoro::Task<> SimulatorService::terminateApp(QString udid, QString bundleId, Clock& clock) {
    co_await runSimctlCapture((QStringList() << QStringLiteral("terminate") << udid << bundleId), 10s, clock);
}

} // namespace tolva
