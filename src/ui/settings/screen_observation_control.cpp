/*
 * Adapts the observation engine to the Eyes switch by forwarding its calls and turning the
 * engine's yes-or-no capture probe into one of three access answers.
 */
#include "ui/settings/screen_observation_control.h"

#include "brain/eyes_engine.h"
#include "os/x11_desktop_session.h"

namespace tolva {

QCoro::Task<ScreenCaptureAccess> EyesEngineControl::checkAccess() {
    // Checked before probing, so that a missing display is not reported as a refused capture.
    if (!X11DesktopSession::displayName()) {
        co_return ScreenCaptureAccess::noDisplay;
    }
    QCoro::Task<bool> probed = engine_.probeCapture();
    co_return co_await probed ? ScreenCaptureAccess::granted : ScreenCaptureAccess::refused;
}

void EyesEngineControl::start() {
    engine_.start();
}

void EyesEngineControl::stop() {
    engine_.stop();
}

std::optional<QString> EyesEngineControl::storeProblem() const {
    return engine_.store().problem();
}

} // namespace tolva
