#pragma once

#include "brain/awareness_monitor.h"
#include "brain/brain_config.h"
#include "core/keychain_storage.h"
#include "ui/settings/brain_settings_blocks.h"
#include "ui/settings/screen_observation_control.h"
#include "ui/settings/service_switch.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tolva {

class BrainAdvancedCard;
class BrainVoiceCard;

// What the brain settings read and drive.
struct BrainSettingsServices {
    BrainConfigStore& store = BrainConfigStore::shared();
    KeychainStorage& keychain = KeychainStorage::shared();
    AwarenessMonitor& awareness = AwarenessMonitor::shared();
    // The observation engine behind the Eyes switch; none only stores the flag.
    ScreenObservationControl* eyes = nullptr;
    // The running services the card's other switches flip; an empty one is not offered.
    PerceptionSwitches perception = {};
};

// The Settings window's Brain tab: the brain switches and steppers, each click
// saved at once through its own copy of the configuration; the global MIND.md,
// written only by its Save; where the vault lives; and how focused the agent's
// recent tool use has been. Made anew each time the tab is shown.
class BrainSettingsView final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kMindSavedText = QStringLiteral("Saved.");
    inline static const QString kMindFailedText = QStringLiteral("Save failed.");

    BrainSettingsView(BrainSettingsServices services, QString workingDirectory, ThemeManager& theme,
                      QWidget* parent = nullptr);
    ~BrainSettingsView() override;

    const BrainConfigModel& model() const { return model_; }
    FlagRow& vaultRow() const { return *vault_; }
    FlagRow& learningRow() const { return *learning_; }
    FlagRow& noticesRow() const { return *notices_; }
    BoundedStepper& reflectionStepper() const { return *reflection_; }
    BoundedStepper& lessonStepper() const { return *lessons_; }
    bool learningDetailsShown() const;
    BrainVoiceCard& voiceCard() const { return *voice_; }
    BrainAdvancedCard& advancedCard() const { return *advanced_; }
    ExactTextEditor& mindEditor() const { return *mindEditor_; }
    QPushButton& saveMindButton() const { return *saveMind_; }
    QPushButton& resetMindButton() const { return *resetMind_; }
    QLabel& mindStatus() const { return *mindStatus_; }
    QLabel& focusLine() const { return *focus_; }
    QLabel& vaultPath() const { return *vaultPath_; }
    // Shown while brain.json cannot be read and could not be moved aside, so no
    // setting is saved.
    QLabel& configProblem() const { return *configProblem_; }

    void saveMind();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showConfig();
    void showFocus();
    void showVaultPath();
    void showConfigProblem();

    BrainSettingsServices services_;
    QString workingDirectory_;
    BrainConfigModel model_;
    FlagRow* vault_;
    FlagRow* learning_;
    QWidget* learningDetails_;
    FlagRow* notices_;
    BoundedStepper* reflection_;
    BoundedStepper* lessons_;
    BrainVoiceCard* voice_;
    BrainAdvancedCard* advanced_;
    ExactTextEditor* mindEditor_;
    QPushButton* saveMind_;
    QPushButton* resetMind_;
    QLabel* mindStatus_;
    QLabel* focus_;
    QLabel* vaultPath_;
    QLabel* configProblem_;
};

} // namespace tolva
