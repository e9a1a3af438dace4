#pragma once

#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/shell/startup_steps.h"

#include <QCoroTask>
#include <QEasingCurve>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

namespace tolva {

// The main window's launch: the splash shows until its own animation ends or
// kSplashTimeout passes, whichever is first; then the root view is made and the
// start-up steps run, once per process. From construction on it also follows
// "EnableMCPServer", starting or stopping the local MCP server whenever the
// setting changes. GUI thread only.
class StartupSequence : public QObject {
    Q_OBJECT

public:
    // How the splash leaves: cut off by the time-out, or after its own ending.
    struct Fade {
        std::chrono::milliseconds duration;
        QEasingCurve::Type curve;

        bool operator==(const Fade&) const = default;
    };

    static constexpr Clock::Duration kSplashTimeout{4000};
    static constexpr Fade kTimeoutFade{std::chrono::milliseconds(200), QEasingCurve::OutQuad};
    static constexpr Fade kFinishFade{std::chrono::milliseconds(300), QEasingCurve::InOutQuad};
    static constexpr quint16 kLocalMCPServerPort = 18790;

    // Gives the steps when one is to run; the first call may make them.
    using StepsSource = std::function<StartupSteps&()>;

    StartupSequence(StartupSteps& steps, UserDefaults& defaults, Clock& clock, QObject* parent = nullptr);
    StartupSequence(StepsSource steps, UserDefaults& defaults, Clock& clock, QObject* parent = nullptr);
    ~StartupSequence() override;

    // The main window's content is shown: starts the splash time-out. Later
    // calls do nothing.
    void contentShown();
    // Its first frame is on screen: asks for notification permission, which
    // nothing waits for, so neither that frame nor the window's showing waits
    // for what the steps are made of. Later calls do nothing.
    void contentDrawn();
    // The splash's own animation has ended.
    void splashFinished();

    bool showSplash() const { return showSplash_; }
    bool appLoaded() const { return appLoaded_; }

Q_SIGNALS:
    // The splash goes, once; the steps have run by the time this is received.
    void splashDismissed(tolva::StartupSequence::Fade fade);
    // Now the root view may exist.
    void appLoadedChanged(bool loaded);

private:
    void endSplash(Fade fade);
    void runStartupSteps();
    QCoro::Task<> startScreenObservationIfPermitted();
    QCoro::Task<> followMCPServerSetting(bool enabled);

    StepsSource steps_;
    UserDefaults& defaults_;
    Clock& clock_;
    bool contentShown_ = false;
    bool contentDrawn_ = false;
    bool showSplash_ = true;
    bool appLoaded_ = false;
    std::unique_ptr<ClockTimer> splashTimeout_;
};

} // namespace tolva
