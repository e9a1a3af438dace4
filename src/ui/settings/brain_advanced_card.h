#pragma once

#include "brain/brain_config.h"
#include "ui/settings/brain_settings_blocks.h"
#include "ui/settings/screen_observation_control.h"

class QLabel;

namespace tolva {

// "Perception & Autonomy": screen observation, the conscience gate and the
// daemon. Each switch stores its flag first. Turning Eyes on then checks that
// the screen can be captured and starts the engine when it can; only the newest
// check, and only while the switch is still on, may show its answer or start
// anything. The daemon switch only says whether the daemon can work.
class BrainAdvancedCard final : public InsetCard {
    Q_OBJECT

public:
    inline static const QString kEyesActiveText = QStringLiteral("Screen awareness active.");
    inline static const QString kEyesRefusedText = QStringLiteral("Screen capture is not available on this display.");
    inline static const QString kEyesNoDisplayText = QStringLiteral("Screen capture needs an X11 display.");
    inline static const QString kDaemonActiveText = QStringLiteral("Daemon active: working pending goals when idle.");
    inline static const QString kDaemonGatedText =
        QStringLiteral("Enable the Conscience gate \u2014 the daemon stays read-only without it.");

    // Without `eyes` the Eyes switch only stores its flag.
    BrainAdvancedCard(BrainConfigModel& model, const BrainConfigStore& store, ScreenObservationControl* eyes,
                      ThemeManager& theme, QWidget* parent = nullptr);

    FlagRow& eyesRow() const { return *eyes_; }
    FlagRow& conscienceRow() const { return *conscience_; }
    FlagRow& daemonRow() const { return *daemon_; }
    QLabel& eyesStatus() const { return *eyesStatus_; }
    QLabel& daemonStatus() const { return *daemonStatus_; }

private:
    void eyesChanged(bool on);
    void daemonChanged(bool on);
    void finishEyesCheck(quint64 generation, ScreenCaptureAccess access);
    void showConfig();

    BrainConfigModel& model_;
    const BrainConfigStore& store_;
    ScreenObservationControl* control_;
    FlagRow* eyes_;
    FlagRow* conscience_;
    FlagRow* daemon_;
    QLabel* eyesStatus_;
    QLabel* daemonStatus_;
    // Every Eyes change starts a new one; an older check's answer is dropped.
    quint64 eyesGeneration_ = 0;
};

} // namespace tolva
