#pragma once

#include "brain/brain_config.h"
#include "ui/settings/brain_settings_blocks.h"
#include "ui/settings/screen_observation_control.h"
#include "ui/settings/service_switch.h"

class QLabel;

namespace tolva {

// "Perception & Autonomy": screen observation, the desktop monitor's sources,
// the conscience gate, the daemon, proactive suggestions and the adversarial
// review. Each brain switch stores its flag first; the others flip their
// running service, which stores its own setting. Turning Eyes on then checks that
// the screen can be captured and starts the engine when it can; only the newest
// check, and only while the switch is still on, may show its answer or start
// anything. The daemon switch only says whether the daemon can work.
class BrainAdvancedCard final : public InsetCard {
    Q_OBJECT

public:
    inline static const QString kEyesActiveText = QStringLiteral("Screen awareness active.");
    inline static const QString kEyesRefusedText =
        QStringLiteral("Screen capture is not available on this display.");
    inline static const QString kEyesNoDisplayText = QStringLiteral("Screen capture needs an X11 display.");
    inline static const QString kDaemonActiveText =
        QStringLiteral("Daemon active: working pending goals when idle.");
    inline static const QString kDaemonGatedText =
        QStringLiteral("Enable the Conscience gate \u2014 the daemon stays read-only without it.");

    inline static const QString kClipboardPrivacyNote =
        QStringLiteral("Privacy: copied text is read only while this is on, and only to tell code or an "
                       "error message. A preview "
                       "of at most 100 characters, secrets masked, is kept in memory and can appear in a "
                       "suggestion's prompt; text "
                       "a password manager marks as secret is never read.");

    // Without `eyes` the Eyes switch only stores its flag; a service switch that
    // is empty has no row.
    BrainAdvancedCard(BrainConfigModel& model, const BrainConfigStore& store, ScreenObservationControl* eyes,
                      ThemeManager& theme, QWidget* parent = nullptr, PerceptionSwitches perception = {});

    FlagRow& eyesRow() const { return *eyes_; }
    // Null where the card was given no such service.
    FlagRow* appTrackingRow() const { return appTracking_; }
    FlagRow* clipboardRow() const { return clipboard_; }
    FlagRow* windowTitlesRow() const { return windowTitles_; }
    FlagRow* proactiveRow() const { return proactive_; }
    FlagRow* reviewRow() const { return review_; }
    FlagRow& conscienceRow() const { return *conscience_; }
    FlagRow& daemonRow() const { return *daemon_; }
    QLabel& eyesStatus() const { return *eyesStatus_; }
    QLabel& daemonStatus() const { return *daemonStatus_; }

private:
    void eyesChanged(bool on);
    void daemonChanged(bool on);
    void finishEyesCheck(quint64 generation, ScreenCaptureAccess access);
    void showConfig();
    FlagRow* addSwitch(const ServiceSwitch& service, const QString& title, const QString& subtitle,
                       ThemeManager& theme);

    BrainConfigModel& model_;
    PerceptionSwitches perception_;
    FlagRow* appTracking_ = nullptr;
    FlagRow* clipboard_ = nullptr;
    FlagRow* windowTitles_ = nullptr;
    FlagRow* proactive_ = nullptr;
    FlagRow* review_ = nullptr;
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
