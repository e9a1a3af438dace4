#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace tolva {

class EyesEngine;

// Whether screen observation could look at the screen now.
enum class ScreenCaptureAccess {
    granted,
    // An X11 display, but no still of it could be taken.
    refused,
    // No X11 display to capture (Wayland, or none at all).
    noDisplay,
};

// What the brain settings' Eyes switch drives: a capture check, then the
// observation engine's start or stop. GUI thread.
class ScreenObservationControl {
public:
    virtual ~ScreenObservationControl() = default;
    virtual QCoro::Task<ScreenCaptureAccess> checkAccess() = 0;
    // Does nothing when running already or when the stored flag is off.
    virtual void start() = 0;
    virtual void stop() = 0;
    // Why observations are not stored (their database could not be opened or
    // moved aside); none while they are.
    virtual std::optional<QString> storeProblem() const { return std::nullopt; }
};

// Over the application's observation engine and its capture probe.
class EyesEngineControl final : public ScreenObservationControl {
public:
    explicit EyesEngineControl(EyesEngine& engine) : engine_(engine) {}

    QCoro::Task<ScreenCaptureAccess> checkAccess() override;
    void start() override;
    void stop() override;
    std::optional<QString> storeProblem() const override;

private:
    EyesEngine& engine_;
};

} // namespace tolva
