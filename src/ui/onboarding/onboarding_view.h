#pragma once

#include "core/exec_approvals.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "providers/api_key_validator.h"
#include "providers/multi_provider_ai_service.h"
#include "ui/kit/theme_manager.h"
#include "ui/onboarding/onboarding_step.h"
#include "ui/onboarding/step_slide_transition.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tolva {

class ChatViewModel;

struct OnboardingDependencies {
    ChatViewModel& viewModel;
    ThemeManager& themeManager;
    UserDefaults& defaults;
    AIModelRegistry& registry;
    // The service whose refresh asks the local server for its models.
    MultiProviderAIService& localModels;
    // Where the security presets are written.
    QString execApprovalsPath = ExecApprovalsStorage::fileURL();
    std::chrono::milliseconds keyCheckTimeout = AIKeyValidator::probeTimeout;
    // Steps change without sliding.
    bool reduceMotion = false;
};

// What the wizard remembers while it lives; the steps read and write it.
struct OnboardingState {
    OnboardingStep currentStep = OnboardingStep::welcome;
    // The way the last step change went.
    bool forward = true;
    AIProvider selectedOnboardingProvider = AIProvider::anthropic;
    QString apiKeyInput;
    KeyValidationState keyValidationState = KeyValidationState::idle();
    bool hasSavedKey = false;
    bool keyEntryDeferred = false;
    // The keyring refused the last saved key: it is kept in memory only.
    bool keyringRefused = false;
    // Only a pack that serves any project on any system is chosen for the user.
    QSet<QString> selectedSkillPacks{QStringLiteral("code-quality")};
    bool showAllSkillPacks = false;
    ExecSecurityPreset selectedSecurityPreset = kDefaultSecurityPreset;
    // Why the last preset could not be written.
    std::optional<QString> presetWriteFailure;
};

// The first-run wizard: consent, a provider, its model, skill packs, a theme and
// a security preset, one step at a time. Each step applies a choice the moment
// it is made; finishing merges the chosen packs into the skills allowlist and
// sets "HasCompletedOnboarding". GUI thread only.
class OnboardingView final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kPrivacyConsentKey = QStringLiteral("PrivacyConsentGiven");
    inline static const QString kHasCompletedOnboardingKey = QStringLiteral("HasCompletedOnboarding");

    explicit OnboardingView(OnboardingDependencies dependencies, QWidget* parent = nullptr);

    const OnboardingDependencies& dependencies() const { return dependencies_; }
    OnboardingState& state() { return state_; }
    const OnboardingState& state() const { return state_; }
    bool privacyConsentGiven() const;

    bool canAdvanceFromCurrentStep() const;
    void goBack();
    void goNext();
    void completeOnboarding();
    // The shown step changed what the navigation depends on.
    void refreshNavigation();

    QWidget* stepView() const { return stepView_; }
    // Holds the step, scrolling it when it is taller than the room it has.
    QScrollArea* stepArea() const { return stepArea_; }
    // The step change still being drawn; null once it has ended.
    StepSlideTransition* transition() const { return transition_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* nextButton() const { return next_; }
    // The capsules' fill: true up to and including the current step.
    QList<bool> indicatorFill() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeStepView(OnboardingStep step);
    QWidget* makeWelcomeStep();
    void showCurrentStep();

    OnboardingDependencies dependencies_;
    OnboardingState state_;
    QWidget* indicator_;
    QScrollArea* stepArea_;
    QVBoxLayout* stepSlot_;
    QWidget* stepView_ = nullptr;
    QPointer<StepSlideTransition> transition_;
    QPushButton* back_;
    QPushButton* next_;
};

} // namespace tolva
