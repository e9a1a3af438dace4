#include "ui/settings/brain_advanced_card.h"

#include "ui/kit/toggle_switch.h"

#include <QLabel>
#include <QPointer>

namespace tolva {

namespace {

// Dropped by the caller and left to run; the card may be gone by the answer.
QCoro::Task<> runEyesCheck(QPointer<BrainAdvancedCard> card, ScreenObservationControl& control,
                           std::function<void(ScreenCaptureAccess)> finish) {
    QCoro::Task<ScreenCaptureAccess> checked = control.checkAccess();
    const ScreenCaptureAccess access = co_await checked;
    if (card) {
        finish(access);
    }
}

} // namespace

BrainAdvancedCard::BrainAdvancedCard(BrainConfigModel& model, const BrainConfigStore& store,
                                     ScreenObservationControl* eyes, ThemeManager& theme, QWidget* parent,
                                     PerceptionSwitches perception)
    : InsetCard(theme, QStringLiteral("Perception & Autonomy"), parent), model_(model),
      perception_(std::move(perception)), store_(store), control_(eyes) {
    setObjectName(QStringLiteral("AdvancedCard"));
    eyes_ = new FlagRow(
        QStringLiteral("Screen awareness (Eyes)"),
        QStringLiteral("Periodically perceive your screen to maintain context. Sensitive apps are "
                       "skipped and secrets are redacted before anything is stored. Requires an X11 "
                       "display where the screen can be captured."),
        theme, this);
    content().addWidget(eyes_);
    eyesStatus_ = BrainSettingsBlocks::statusLine(theme, this);
    eyesStatus_->setObjectName(QStringLiteral("EyesStatus"));
    content().addWidget(eyesStatus_);
    appTracking_ =
        addSwitch(perception_.appTracking, QStringLiteral("Track app switches"),
                  QStringLiteral("Notice which application comes to the front, so suggestions can follow "
                                 "what you work on. Requires an X11 desktop."),
                  theme);
    clipboard_ =
        addSwitch(perception_.clipboard, QStringLiteral("Watch copied code and errors"),
                  QStringLiteral("Look at text you copy for code or error messages and offer help with "
                                 "them.\n") +
                      kClipboardPrivacyNote,
                  theme);
    windowTitles_ =
        addSwitch(perception_.windowTitles, QStringLiteral("Track window titles"),
                  QStringLiteral("Keep the title of the front window, secrets masked, as context. "
                                 "Requires an X11 desktop."),
                  theme);
    content().addWidget(SettingsStyle::divider(Qt::Horizontal, theme, this));
    conscience_ =
        new FlagRow(QStringLiteral("Conscience gate"),
                    QStringLiteral("Run a deterministic, fail-closed safety check before mutating tools "
                                   "\u2014 refuses when a sensitive surface is on screen or an action "
                                   "targets a protected branch / secret path."),
                    theme, this);
    content().addWidget(conscience_);
    content().addWidget(SettingsStyle::divider(Qt::Horizontal, theme, this));
    daemon_ = new FlagRow(
        QStringLiteral("Autonomous daemon"),
        QStringLiteral("Let Tolva work on pending goals on its own \u2014 on a scratch branch, one "
                       "at a time, when idle. Every write needs your approval. Requires the "
                       "Conscience gate; toggle off to stop instantly."),
        theme, this);
    content().addWidget(daemon_);
    daemonStatus_ = BrainSettingsBlocks::statusLine(theme, this);
    daemonStatus_->setObjectName(QStringLiteral("DaemonStatus"));
    content().addWidget(daemonStatus_);
    if (perception_.proactiveEngine || perception_.adversarialReview) {
        content().addWidget(SettingsStyle::divider(Qt::Horizontal, theme, this));
    }
    proactive_ =
        addSwitch(perception_.proactiveEngine, QStringLiteral("Proactive suggestions"),
                  QStringLiteral("Scheduled checks and event hooks that suggest next steps in a banner and "
                                 "notifications. Off also stops the schedule the autonomous daemon runs on."),
                  theme);
    review_ =
        addSwitch(perception_.adversarialReview, QStringLiteral("Adversarial review"),
                  QStringLiteral("After a full-stack run that wrote files, a second model request looks for "
                                 "faults in the changes and adds its findings to the chat."),
                  theme);

    connect(&eyes_->toggle(), &QAbstractButton::clicked, this, [this](bool on) {
        BrainSettingsBlocks::change(model_, store_, [on](BrainConfig& config) { config.eyesEnabled = on; });
        eyesChanged(on);
    });
    connect(&conscience_->toggle(), &QAbstractButton::clicked, this, [this](bool on) {
        BrainSettingsBlocks::change(model_, store_,
                                    [on](BrainConfig& config) { config.conscienceEnabled = on; });
    });
    connect(&daemon_->toggle(), &QAbstractButton::clicked, this, [this](bool on) {
        BrainSettingsBlocks::change(model_, store_, [on](BrainConfig& config) { config.daemonEnabled = on; });
        daemonChanged(on);
    });
    connect(&model_, &BrainConfigModel::configChanged, this, &BrainAdvancedCard::showConfig);
    showConfig();
}

FlagRow* BrainAdvancedCard::addSwitch(const ServiceSwitch& service, const QString& title,
                                      const QString& subtitle, ThemeManager& theme) {
    if (!service) {
        return nullptr;
    }
    auto* row = new FlagRow(title, subtitle, theme, this);
    content().addWidget(row);
    row->toggle().setChecked(service.isOn());
    connect(&row->toggle(), &QAbstractButton::clicked, this, [row, service](bool on) {
        service.setOn(on);
        // The service has the last word (a switch it refused stays as it is).
        row->toggle().setChecked(service.isOn());
    });
    return row;
}

void BrainAdvancedCard::showConfig() {
    const BrainConfig& config = model_.config();
    eyes_->toggle().setChecked(config.eyesEnabled);
    conscience_->toggle().setChecked(config.conscienceEnabled);
    daemon_->toggle().setChecked(config.daemonEnabled);
    if (const std::optional<QString> problem = control_ ? control_->storeProblem() : std::nullopt;
        problem && config.eyesEnabled) {
        BrainSettingsBlocks::showStatus(*eyesStatus_,
                                        QStringLiteral("Observations are not stored: ") + *problem);
    }
}

void BrainAdvancedCard::eyesChanged(bool on) {
    const quint64 generation = ++eyesGeneration_;
    if (!on) {
        if (control_) {
            control_->stop();
        }
        BrainSettingsBlocks::showStatus(*eyesStatus_, QString());
        return;
    }
    if (!control_) {
        return;
    }
    runEyesCheck(QPointer(this), *control_,
                 [this, generation](ScreenCaptureAccess access) { finishEyesCheck(generation, access); });
}

void BrainAdvancedCard::finishEyesCheck(quint64 generation, ScreenCaptureAccess access) {
    // A switch turned off (or on again) meanwhile asked anew: this answer is stale.
    if (generation != eyesGeneration_ || !model_.config().eyesEnabled) {
        return;
    }
    switch (access) {
    case ScreenCaptureAccess::granted:
        control_->start();
        if (const std::optional<QString> problem = control_->storeProblem()) {
            BrainSettingsBlocks::showStatus(*eyesStatus_,
                                            QStringLiteral("Observations are not stored: ") + *problem);
        } else {
            BrainSettingsBlocks::showStatus(*eyesStatus_, kEyesActiveText);
        }
        break;
    case ScreenCaptureAccess::refused:
        BrainSettingsBlocks::showStatus(*eyesStatus_, kEyesRefusedText);
        break;
    case ScreenCaptureAccess::noDisplay:
        BrainSettingsBlocks::showStatus(*eyesStatus_, kEyesNoDisplayText);
        break;
    }
}

void BrainAdvancedCard::daemonChanged(bool on) {
    if (!on) {
        BrainSettingsBlocks::showStatus(*daemonStatus_, QString());
        return;
    }
    BrainSettingsBlocks::showStatus(*daemonStatus_,
                                    model_.config().conscienceEnabled ? kDaemonActiveText : kDaemonGatedText);
}

} // namespace tolva

#include "moc_brain_advanced_card.cpp"
