/*
 * Lists simulator devices and drives them by running xcrun simctl as child processes. Coroutines
 * do the waiting: a refresh resolves xcrun, runs the listing, parses its JSON and hands the
 * outcome to finishRefresh, which publishes the devices and settles the loading flag and the
 * error. Boot and shutdown run their command and then refresh, so a new device state shows through
 * the next listing. The static functions near the end run a command for a caller and leave the
 * service's own state untouched.
 */
#include "devservices/simulator_service.h"

#include "os/paths.h"
#include "os/program_paths.h"
#include "tools/exec/child_process.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <chrono>

namespace tolva {

namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kSimulatorGrace = 2s;
// A listing that hangs must not keep the destinations refreshing for ever.
constexpr Clock::Duration kListTimeout = 60s;
// Boot, shut-down and screenshot commands.
constexpr Clock::Duration kCommandTimeout = 60s;
// The pause between the end of a boot or shutdown command and the refresh that follows it.
constexpr Clock::Duration kRefreshDelay = 1s;
// A listing of every runtime's devices runs to a few hundred kilobytes.
constexpr qsizetype kListingUnits = 64 * 1024 * 1024;

// Shared by the refresh and listDevices. Both turn down output that was not kept complete, which
// is why the listing sets its own limit on retained units.
ChildCommand listCommand(const QString& xcrun) {
    return ChildCommand{
        .program = xcrun,
        .arguments = {QStringLiteral("simctl"), QStringLiteral("list"), QStringLiteral("devices"),
                      QStringLiteral("-j")},
        .timeout = kListTimeout,
        .gracePeriod = kSimulatorGrace,
        .retainedUnits = kListingUnits,
    };
}

// No value means success. A command that fails without printing gives an empty string, so callers
// must test for a value and not for empty text.
std::optional<QString> failureText(const SimulatorService::CaptureResult& result) {
    return result.status == 0 ? std::nullopt : std::optional(result.output);
}

} // namespace

QString SimulatorDevice::rawValue(DeviceState state) {
    switch (state) {
    case DeviceState::booted:
        return QStringLiteral("Booted");
    case DeviceState::shutdown:
        return QStringLiteral("Shutdown");
    case DeviceState::creating:
        return QStringLiteral("Creating");
    case DeviceState::unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

// Compares with rawValue's own spellings, so the two directions cannot drift apart. The match is
// exact and case-sensitive: "Booted" gives booted, while "Booting" gives no value.
std::optional<SimulatorDevice::DeviceState> SimulatorDevice::stateFromRaw(const QString& text) {
    for (const DeviceState state :
         {DeviceState::booted, DeviceState::shutdown, DeviceState::creating, DeviceState::unknown}) {
        if (rawValue(state) == text) {
            return state;
        }
    }
    return std::nullopt;
}

// The first match in this order wins, whatever the case of the name: "iPad Air" gives ipad and
// "Apple TV" gives appletv. A name with none of these words falls back to iphone.
QString SimulatorDevice::deviceIcon() const {
    const QString lower = name.toLower();
    if (lower.contains(u"ipad")) {
        return QStringLiteral("ipad");
    }
    if (lower.contains(u"watch")) {
        return QStringLiteral("applewatch");
    }
    if (lower.contains(u"tv")) {
        return QStringLiteral("appletv");
    }
    if (lower.contains(u"vision")) {
        return QStringLiteral("visionpro");
    }
    return QStringLiteral("iphone");
}

// The service's coroutines. The service can be destroyed while one is suspended, so each holds a
// QPointer and checks it after a wait before touching the service. The clock is held by reference
// and must outlive them.
struct SimulatorServiceTasks {
    static QCoro::Task<> refresh(QPointer<SimulatorService> self, quint64 generation, Clock& clock) {
        const std::optional<QString> xcrun = ProgramPaths::shared().resolve(QStringLiteral("xcrun"));
        if (!xcrun) {
            // No check of self is needed here: nothing has been awaited yet, so the caller's
            // refresh() is still on the stack.
            self->finishRefresh(generation, std::nullopt, SimulatorService::kNotInstalled);
            co_return;
        }
        const auto outcome = co_await runChild(listCommand(*xcrun), clock, CancellationToken());
        if (!self) {
            co_return;
        }
        if (!outcome) {
            self->finishRefresh(generation, std::nullopt, outcome.error());
            co_return;
        }
        // The exit status does not matter: a listing that parses counts.
        std::optional<QList<SimulatorDevice>> devices =
            outcome->standardOutput.isComplete()
                ? SimulatorService::parseDeviceList(outcome->standardOutput.head().toUtf8())
                : std::nullopt;
        // Taken before the list is moved out, so that the choice of error does not depend on a
        // moved-from value.
        const bool parsed = devices.has_value();
        self->finishRefresh(generation, std::move(devices),
                            parsed ? std::nullopt : std::optional(SimulatorService::kParseFailure));
    }

    // The command's result is dropped: a failed boot sets no error message, and the refresh runs
    // either way.
    static QCoro::Task<> command(QPointer<SimulatorService> self, QStringList arguments, Clock& clock) {
        co_await SimulatorService::runSimctlCapture(std::move(arguments), kCommandTimeout, clock);
        if (!self) {
            co_return;
        }
        co_await clock.sleep(kRefreshDelay);
        if (self) {
            self->refresh();
        }
    }

    static QCoro::Task<> screenshot(QPointer<SimulatorService> self, QString udid, Clock& clock) {
        const std::expected<QString, QString> folder = Paths::privateTemporary();
        if (!folder) {
            co_return;
        }
        const QString path = *folder + QStringLiteral("/sim_screenshot_") +
                             QString::number(static_cast<qint64>(clock.now().unixSeconds())) +
                             QStringLiteral(".png");
        // A shot within the same second reuses the name: an older file must not
        // pass for this shot's image.
        QFile::remove(path);
        QStringList arguments;
        arguments << QStringLiteral("io") << udid << QStringLiteral("screenshot") << path;
        const SimulatorService::CaptureResult result =
            co_await SimulatorService::runSimctlCapture(std::move(arguments), kCommandTimeout, clock);
        (void)result;
        if (!self) {
            co_return;
        }
        // The image file, not the exit status, decides success. Without a readable image the
        // previous screenshot stays and no signal is sent.
        QImage image(path);
        if (!image.isNull()) {
            self->lastScreenshot_ = std::move(image);
            Q_EMIT self->lastScreenshotChanged();
        }
    }
};

SimulatorService::SimulatorService(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

// Created on first use and never deleted, so its destructor does not run at program exit.
SimulatorService& SimulatorService::shared() {
    static SimulatorService* const instance = new SimulatorService(Clock::system());
    return *instance;
}

void SimulatorService::setLoading(bool loading) {
    if (loading != isLoading_) {
        isLoading_ = loading;
        Q_EMIT isLoadingChanged();
    }
}

void SimulatorService::setError(std::optional<QString> error) {
    if (error != errorMessage_) {
        errorMessage_ = std::move(error);
        Q_EMIT errorMessageChanged();
    }
}

// The generation, error and loading flag are set before the task starts, because a missing xcrun
// makes it call finishRefresh before this call returns. Started afterwards, they would leave the
// service loading with its error wiped.
void SimulatorService::refresh() {
    const quint64 generation = ++generation_;
    setError(std::nullopt);
    setLoading(true);
    SimulatorServiceTasks::refresh(this, generation, clock_);
}

// Only the newest refresh may report. If refresh 2 starts while 1 is running, the result of 1 is
// dropped whole, and the loading flag stays set until 2 ends. Without devices, the list from an
// earlier refresh is kept beside the new error.
void SimulatorService::finishRefresh(quint64 generation, std::optional<QList<SimulatorDevice>> devices,
                                     std::optional<QString> error) {
    if (generation != generation_) {
        return;
    }
    if (devices) {
        if (*devices != devices_) {
            devices_ = std::move(*devices);
            Q_EMIT devicesChanged();
        }
    }
    setLoading(false);
    setError(std::move(error));
}

// Returns without waiting for the command to finish.
void SimulatorService::runSimctl(QStringList arguments) {
    SimulatorServiceTasks::command(this, std::move(arguments), clock_);
}

void SimulatorService::boot(const SimulatorDevice& device) {
    runSimctl({QStringLiteral("boot"), device.id});
}

void SimulatorService::shutdown(const SimulatorDevice& device) {
    runSimctl({QStringLiteral("shutdown"), device.id});
}

void SimulatorService::screenshot(const SimulatorDevice& device) {
    SimulatorServiceTasks::screenshot(this, device.id, clock_);
}

void SimulatorService::clearScreenshot() {
    if (!lastScreenshot_.isNull()) {
        lastScreenshot_ = QImage();
        Q_EMIT lastScreenshotChanged();
    }
}

// No value means the JSON does not have the expected shape: an object whose "devices" maps each
// runtime to an array of objects. An empty "devices" object is valid and gives an empty list.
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
            // A device that is unavailable or lacks one of these fields is left out, without
            // failing the rest of the listing.
            if (!udid.isString() || !name.isString() || !state.isString() || !available.isBool() ||
                !available.toBool()) {
                continue;
            }
            devices.append(SimulatorDevice{
                .id = udid.toString(),
                .name = name.toString(),
                .runtime = runtime.key(),
                .state = SimulatorDevice::stateFromRaw(state.toString())
                             .value_or(SimulatorDevice::DeviceState::unknown),
                .deviceType = device.value(u"deviceTypeIdentifier").toString(),
            });
        }
    }
    // Booted devices come first, then names without regard to case: a booted "iPhone" precedes a
    // shut-down "iPad". The sort is stable, so devices of the same name and group keep the order
    // in which the runtimes were read.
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

// Turns every failure into an empty list, so a caller cannot tell a missing xcrun or unreadable
// output from a machine without devices. The refresh keeps those cases apart.
QCoro::Task<QList<SimulatorDevice>> SimulatorService::listDevices(Clock& clock,
                                                                  CancellationToken cancellation) {
    const std::optional<QString> xcrun = ProgramPaths::shared().resolve(QStringLiteral("xcrun"));
    if (!xcrun) {
        co_return QList<SimulatorDevice>();
    }
    ChildCommand command = listCommand(*xcrun);
    const auto outcome = co_await runChild(std::move(command), clock, std::move(cancellation));
    if (!outcome || !outcome->standardOutput.isComplete()) {
        co_return QList<SimulatorDevice>();
    }
    co_return parseDeviceList(outcome->standardOutput.head().toUtf8()).value_or(QList<SimulatorDevice>());
}

// Status -1 covers a missing xcrun, a child that could not be run, one ended by a signal and one
// that timed out; otherwise it is the exit status. Output is the error text in the first two
// cases, else standard output followed by standard error, trimmed.
QCoro::Task<SimulatorService::CaptureResult>
SimulatorService::runSimctlCapture(QStringList arguments, Clock::Duration timeout, Clock& clock,
                                   CancellationToken cancellation) {
    const std::optional<QString> xcrun = ProgramPaths::shared().resolve(QStringLiteral("xcrun"));
    if (!xcrun) {
        co_return CaptureResult{.status = -1, .output = QStringLiteral("xcrun is not installed")};
    }
    // Callers pass only the subcommand and its arguments: "boot" and an id become "xcrun simctl
    // boot" and that id.
    arguments.prepend(QStringLiteral("simctl"));
    ChildCommand command{
        .program = *xcrun,
        .arguments = arguments,
        .timeout = timeout,
        .gracePeriod = kSimulatorGrace,
        .invalidUtf8 = InvalidUtf8::becomesReplacement,
    };
    const auto outcome = co_await runChild(std::move(command), clock, std::move(cancellation));
    if (!outcome) {
        co_return CaptureResult{.status = -1, .output = outcome.error()};
    }
    // The condition spans both flags, so either one overrides whatever status was recorded.
    const int status = outcome->signalled || outcome->timedOut ? -1 : outcome->status;
    co_return CaptureResult{
        .status = status,
        .output = (outcome->standardOutput.head() + outcome->standardError.head()).trimmed(),
    };
}

// With -b, bootstatus boots the device if needed and waits until it is up. A boot that takes
// longer than the 60 seconds counts as false.
QCoro::Task<bool> SimulatorService::bootAndWait(QString udid, Clock& clock, CancellationToken cancellation) {
    const CaptureResult result = co_await runSimctlCapture(
        (QStringList() << QStringLiteral("bootstatus") << udid << QStringLiteral("-b")), 60s, clock,
        std::move(cancellation));
    co_return result.status == 0;
}

// Gives no value on success, otherwise the command's output as the failure text.
QCoro::Task<std::optional<QString>> SimulatorService::installApp(QString udid, QString appPath, Clock& clock,
                                                                 CancellationToken cancellation) {
    co_return failureText(
        co_await runSimctlCapture((QStringList() << QStringLiteral("install") << udid << appPath), 60s, clock,
                                  std::move(cancellation)));
}

// The flag ends a running copy of the app first, so that a launch starts a new process instead of
// meeting the old one.
QCoro::Task<std::optional<QString>> SimulatorService::launchApp(QString udid, QString bundleId, Clock& clock,
                                                                CancellationToken cancellation) {
    co_return failureText(co_await runSimctlCapture(
        (QStringList() << QStringLiteral("launch") << QStringLiteral("--terminate-running-process") << udid
                       << bundleId),
        30s, clock, std::move(cancellation)));
}

// The result is discarded, so a failure, such as the app not running, does not reach the caller.
QCoro::Task<> SimulatorService::terminateApp(QString udid, QString bundleId, Clock& clock,
                                             CancellationToken cancellation) {
    co_await runSimctlCapture((QStringList() << QStringLiteral("terminate") << udid << bundleId), 10s, clock,
                              std::move(cancellation));
}

} // namespace tolva

#include "moc_simulator_service.cpp"
