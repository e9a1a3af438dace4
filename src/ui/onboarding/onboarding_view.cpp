#include "ui/onboarding/onboarding_view.h"

#include "core/skill_pack.h"
#include "core/skills_settings_storage.h"
#include "engine/chat_view_model.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/scroll_area_content.h"
#include "ui/kit/typography.h"
#include "ui/onboarding/appearance_step.h"
#include "ui/onboarding/model_step.h"
#include "ui/onboarding/onboarding_style.h"
#include "ui/onboarding/provider_step.h"
#include "ui/onboarding/security_step.h"
#include "ui/onboarding/skills_step.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace tolva {

namespace {

// One capsule per step: filled up to the current one, which is the wide one.
class StepIndicator final : public QWidget {
public:
    StepIndicator(const OnboardingState& state, ThemeManager& theme, QWidget* parent)
        : QWidget(parent), state_(state), theme_(theme) {
        setFixedSize(28 + 5 * 8 + 5 * 8, 8);
        connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        qreal x = 0;
        for (const OnboardingStep step : kOnboardingSteps) {
            const bool reached = rawValue(step) <= rawValue(state_.currentStep);
            const qreal width = step == state_.currentStep ? 28 : 8;
            const ThemeColor colour =
                reached ? theme_.palette().effectiveAccent() : theme_.palette().borderCrisp().opacity(0.3F);
            QPainterPath capsule;
            capsule.addRoundedRect(QRectF(x, 0, width, 8), 4, 4);
            painter.fillPath(capsule, theme_.resolve(colour));
            x += width + 8;
        }
    }

private:
    const OnboardingState& state_;
    ThemeManager& theme_;
};

} // namespace

OnboardingView::OnboardingView(OnboardingDependencies dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(std::move(dependencies)) {
    // A user who already has a usable provider may leave the provider step at once.
    state_.hasSavedKey = dependencies_.viewModel.aiService()->isConfigured();

    ThemeManager& theme = dependencies_.themeManager;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 64, 32, 32);
    column->setSpacing(0);
    indicator_ = new StepIndicator(state_, theme, this);
    column->addWidget(indicator_, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    // A step taller than the room between the indicator and the navigation
    // scrolls inside it: the navigation row is never covered, at any size.
    stepArea_ = new QScrollArea(this);
    stepArea_->setObjectName(QStringLiteral("OnboardingStepArea"));
    stepArea_->setFrameShape(QFrame::NoFrame);
    stepArea_->setWidgetResizable(true);
    stepArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stepArea_->viewport()->setAutoFillBackground(false);
    auto* host = new QWidget(stepArea_);
    host->setObjectName(QStringLiteral("OnboardingStepHost"));
    auto* centred = new QVBoxLayout(host);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->setSpacing(0);
    centred->addStretch(1);
    stepSlot_ = new QVBoxLayout;
    centred->addLayout(stepSlot_);
    centred->addStretch(1);
    stepArea_->setWidget(host);
    // After setWidget, which fills the widget's background: the wizard's wash
    // shows through behind every step.
    host->setAutoFillBackground(false);
    // A step changes its rows as the user goes (a key check's status, a
    // provider's section).
    followContentSize(*stepArea_);
    column->addWidget(stepArea_, 1);
    column->addSpacing(16);

    auto* navigation = new QHBoxLayout;
    back_ = OnboardingStyle::linkButton(QStringLiteral("\u2039 Back"), Typography::bodySemibold(), theme,
                                        &ThemePalette::textSecondary, this);
    back_->setObjectName(QStringLiteral("OnboardingBack"));
    next_ = OnboardingStyle::accentButton(QStringLiteral("Next"), theme, this, 8);
    next_->setObjectName(QStringLiteral("OnboardingNext"));
    next_->setFont(Typography::bodySemibold());
    next_->setMinimumWidth(120);
    navigation->addWidget(back_);
    navigation->addStretch(1);
    navigation->addWidget(next_);
    column->addLayout(navigation);
    connect(back_, &QPushButton::clicked, this, &OnboardingView::goBack);
    connect(next_, &QPushButton::clicked, this, &OnboardingView::goNext);
    connect(&theme, &ThemeManager::changed, this, qOverload<>(&QWidget::update));

    showCurrentStep();
}

bool OnboardingView::privacyConsentGiven() const {
    return dependencies_.defaults.boolean(kPrivacyConsentKey).value_or(false);
}

bool OnboardingView::canAdvanceFromCurrentStep() const {
    switch (state_.currentStep) {
    case OnboardingStep::welcome:
        return privacyConsentGiven();
    case OnboardingStep::provider:
        return state_.hasSavedKey || state_.keyEntryDeferred;
    case OnboardingStep::model:
    case OnboardingStep::skills:
    case OnboardingStep::appearance:
    case OnboardingStep::security:
        return true;
    }
    return true;
}

void OnboardingView::goBack() {
    const auto earlier = previous(state_.currentStep);
    if (!earlier) {
        return;
    }
    state_.forward = false;
    state_.currentStep = *earlier;
    showCurrentStep();
}

void OnboardingView::goNext() {
    if (!canAdvanceFromCurrentStep()) {
        return;
    }
    const auto later = next(state_.currentStep);
    if (!later) {
        completeOnboarding();
        return;
    }
    state_.forward = true;
    state_.currentStep = *later;
    showCurrentStep();
}

void OnboardingView::completeOnboarding() {
    UserDefaults& defaults = dependencies_.defaults;
    const QSet<QString> allowlist = SkillsSettingsStorage::loadAllowlist(defaults);
    const QSet<QString> merged =
        SkillPack::mergedAllowlist(state_.selectedSkillPacks, allowlist, SkillPack::builtInPacks());
    if (merged != allowlist) {
        QStringList stored(merged.cbegin(), merged.cend());
        stored.sort();
        defaults.setStringList(SkillsSettingsStorage::kAllowlistKey, stored);
    }
    // The card marked on the security step is the posture the user leaves
    // with. Without a policy file every command would be refused unasked,
    // whatever the marked card promised; a policy already there is the user's
    // and stays. A failed write is logged by the store, as a tapped one is.
    const QString& policy = dependencies_.execApprovalsPath;
    if (!QFileInfo::exists(policy)) {
        (void)ExecApprovalsStorage::save(configuration(state_.selectedSecurityPreset), policy);
    }
    // Last: the root view replaces this wizard when it sees the change.
    defaults.set(kHasCompletedOnboardingKey, true);
}

void OnboardingView::refreshNavigation() {
    back_->setVisible(previous(state_.currentStep).has_value());
    next_->setText(next(state_.currentStep) ? QStringLiteral("Next") : QStringLiteral("Get started"));
    next_->setEnabled(canAdvanceFromCurrentStep());
    indicator_->update();
}

QList<bool> OnboardingView::indicatorFill() const {
    QList<bool> fill;
    for (const OnboardingStep step : kOnboardingSteps) {
        fill.append(rawValue(step) <= rawValue(state_.currentStep));
    }
    return fill;
}

void OnboardingView::showCurrentStep() {
    // A step's view is made afresh each time; its state lives here.
    QWidget* next = makeStepView(state_.currentStep);
    next->setObjectName(QStringLiteral("OnboardingStep%1").arg(rawValue(state_.currentStep)));
    // The step takes the height its wrapped lines need at the width it is
    // given; what does not fit scrolls.
    next->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // A change still sliding ends where it is: the step it brings in goes now.
    delete transition_;
    stepSlot_->addWidget(next);
    std::unique_ptr<QWidget> previous(std::exchange(stepView_, next));
    if (previous && !dependencies_.reduceMotion && isVisible()) {
        const QPixmap picture = previous->grab();
        const QRect where = previous->geometry();
        previous.reset();
        layout()->activate();
        QWidget* host = stepArea_->widget();
        host->layout()->activate();
        transition_ = new StepSlideTransition(host, picture, where, next, state_.forward);
    }
    previous.reset();
    refreshNavigation();
}

QWidget* OnboardingView::makeStepView(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::welcome:
        return makeWelcomeStep();
    case OnboardingStep::provider:
        return new ProviderStep(*this);
    case OnboardingStep::model:
        return new ModelStep(*this);
    case OnboardingStep::skills:
        return new SkillsStep(*this);
    case OnboardingStep::appearance:
        return new AppearanceStep(*this);
    case OnboardingStep::security:
        return new SecurityStep(*this);
    }
    Q_UNREACHABLE();
}

QWidget* OnboardingView::makeWelcomeStep() {
    ThemeManager& theme = dependencies_.themeManager;
    auto* step = new QWidget(this);
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(28);
    column->addWidget(new FrownyFaceLogo(theme, 64, LogoOptions{}, step), 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    QLabel* title = SettingsStyle::label(QStringLiteral("Welcome to Tolva"), Typography::displayMedium(),
                                         theme, &ThemePalette::textPrimary, step);
    title->setAlignment(Qt::AlignCenter);
    texts->addWidget(title);
    QLabel* tagline =
        SettingsStyle::label(QStringLiteral("Your autonomous AI coding agent.\nTolvy by design."),
                             Typography::body(), theme, &ThemePalette::textSecondary, step, true);
    tagline->setAlignment(Qt::AlignCenter);
    texts->addLayout(OnboardingStyle::centredAtWidth(tagline, 480));
    column->addLayout(texts);

    auto* consentRow = new QWidget(step);
    auto* consent = new QHBoxLayout(consentRow);
    consent->setContentsMargins(0, 0, 0, 0);
    consent->setSpacing(6);
    auto* box = new QCheckBox(consentRow);
    box->setObjectName(QStringLiteral("PrivacyConsent"));
    box->setChecked(privacyConsentGiven());
    consent->addWidget(box, 0, Qt::AlignTop);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    labels->addWidget(SettingsStyle::label(
        QStringLiteral("I understand that my messages will be sent to AI providers for processing"),
        Typography::bodySmall(), theme, &ThemePalette::textPrimary, consentRow, true));
    labels->addWidget(SettingsStyle::label(
        QStringLiteral("Your data is not used for model training. See our privacy policy for details."),
        Typography::captionSmall(), theme, &ThemePalette::textMuted, consentRow, true));
    consent->addLayout(labels, 1);
    // At a width of its own, so its wrapped lines get the height they need.
    column->addLayout(OnboardingStyle::centredAtWidth(consentRow, 480));
    connect(box, &QCheckBox::toggled, this, [this](bool checked) {
        dependencies_.defaults.set(kPrivacyConsentKey, checked);
        refreshNavigation();
    });
    return step;
}

void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ThemePalette palette = dependencies_.themeManager.palette();
    painter.fillRect(rect(), dependencies_.themeManager.resolve(palette.bgDark()));
    QLinearGradient wash(rect().topLeft(), rect().bottomRight());
    wash.setColorAt(0, dependencies_.themeManager.resolve(palette.effectiveAccent().opacity(0.06F)));
    wash.setColorAt(1, Qt::transparent);
    painter.fillRect(rect(), wash);
}

} // namespace tolva

#include "moc_onboarding_view.cpp"
