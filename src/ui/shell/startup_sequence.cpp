#include "ui/shell/startup_sequence.h"

#include "ui/shell/app_settings.h"

#include <QPointer>
#include <QTimer>

namespace tolva {

StartupSequence::StartupSequence(StartupSteps& steps, UserDefaults& defaults, Clock& clock, QObject* parent)
    : StartupSequence([&steps]() -> StartupSteps& { return steps; }, defaults, clock, parent) {}

StartupSequence::StartupSequence(StepsSource steps, UserDefaults& defaults, Clock& clock, QObject* parent)
    : QObject(parent), steps_(std::move(steps)), defaults_(defaults), clock_(clock) {
    // The switch does not wait for the splash: a change counts whenever it is made.
    connect(&defaults_, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == AppSettings::kEnableMCPServerKey) {
            followMCPServerSetting(AppSettings::enableMCPServer(defaults_));
        }
    });
}

StartupSequence::~StartupSequence() = default;

void StartupSequence::contentShown() {
    if (contentShown_) {
        return;
    }
    contentShown_ = true;
    splashTimeout_ = clock_.schedule(kSplashTimeout, [this] { endSplash(kTimeoutFade); });
}

void StartupSequence::contentDrawn() {
    if (contentDrawn_) {
        return;
    }
    contentDrawn_ = true;
    steps_().requestNotificationPermission();
}

void StartupSequence::splashFinished() {
    endSplash(kFinishFade);
}

void StartupSequence::endSplash(Fade fade) {
    // Whichever of the time-out and the splash's own end comes second changes nothing.
    if (!showSplash_) {
        return;
    }
    showSplash_ = false;
    splashTimeout_.reset();
    runStartupSteps();
    Q_EMIT splashDismissed(fade);
    appLoaded_ = true;
    Q_EMIT appLoadedChanged(true);
}

void StartupSequence::runStartupSteps() {
    // The synchronous steps are done when this returns; the Services provider,
    // screen observation and the MCP server finish later, in no fixed order.
    steps_().startNetworkMonitor();
    QTimer::singleShot(0, this, [this] { steps_().registerServicesProvider(); });
    steps_().observeUpdateCheck();
    steps_().startDesktopMonitor();
    QTimer::singleShot(0, this, [this] { startScreenObservationIfPermitted(); });
    steps_().installGlobalHotkey();
    steps_().bootstrapProactiveEngine();
    steps_().connectAutonomousLoop();
    if (AppSettings::enableMCPServer(defaults_)) {
        QTimer::singleShot(0, this, [this] { followMCPServerSetting(true); });
    }
}

QCoro::Task<> StartupSequence::startScreenObservationIfPermitted() {
    if (!steps_().isScreenObservationEnabled()) {
        co_return;
    }
    const QPointer<StartupSequence> self(this);
    const bool permitted = co_await steps_().probeScreenCapture();
    // Without permission observation stays off, silently, until the next launch.
    if (self && permitted) {
        steps_().startScreenObservation();
    }
}

QCoro::Task<> StartupSequence::followMCPServerSetting(bool enabled) {
    // A server that cannot listen is left off; the setting keeps its value.
    if (enabled) {
        co_await steps_().startMCPServer(kLocalMCPServerPort);
    } else {
        co_await steps_().stopMCPServer();
    }
}

} // namespace tolva

#include "moc_startup_sequence.cpp"
