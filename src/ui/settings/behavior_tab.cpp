#include "ui/settings/behavior_tab.h"

#include "core/preset_target.h"
#include "engine/chat_view_model.h"
#include "engine/run_configuration.h"
#include "ui/chat/chat_input_view.h"
#include "ui/kit/toggle_switch.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"
#include "ui/settings/stored_setting_controls.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tolva {

using RunConfigurationRules::kDefaultMaxAgentSteps;
using RunConfigurationRules::kMaxAgentSteps;
using RunConfigurationRules::kMaxAgentStepsKey;
using RunConfigurationRules::kMinAgentSteps;

namespace StepLimitRules {

std::optional<qint64> repairOnShow(std::optional<qint64> stored) {
    if (stored && (*stored < kMinAgentSteps || *stored > kMaxAgentSteps)) {
        return kDefaultMaxAgentSteps;
    }
    return std::nullopt;
}

std::optional<qint64> repairOnChange(std::optional<qint64> stored) {
    if (!stored) {
        return std::nullopt;
    }
    const qint64 clamped = std::clamp(*stored, kMinAgentSteps, kMaxAgentSteps);
    return clamped == *stored ? std::nullopt : std::optional(clamped);
}

} // namespace StepLimitRules

namespace {

QToolButton* stepButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    button->setFixedSize(22, 22);
    return button;
}

} // namespace

BehaviorTab::BehaviorTab(ChatViewModel& viewModel, UserDefaults& defaults, ThemeManager& theme,
                         QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), defaults_(defaults) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // System prompt.
    auto* prompt = new SettingsCard(theme, 10, this);
    auto* header = new QHBoxLayout;
    header->addWidget(
        new SectionTitle(QStringLiteral("System Prompt"), QStringLiteral("text.bubble.fill"), theme, prompt));
    header->addStretch();
    auto* reset = new QPushButton(QStringLiteral("Reset to Default"), prompt);
    reset->setFlat(true);
    reset->setCursor(Qt::PointingHandCursor);
    reset->setFont(Typography::captionSmall());
    SettingsStyle::tintText(*reset, theme, &ThemePalette::effectiveAccentLightVariant);
    reset_ = reset;
    header->addWidget(reset);
    prompt->content().addLayout(header);
    auto* field = new RoundedPanel(theme, &ThemePalette::bgInput, &ThemePalette::borderCrisp, 10, prompt);
    auto* fieldLayout = new QVBoxLayout(field);
    fieldLayout->setContentsMargins(10, 10, 10, 10);
    editor_ = new QPlainTextEdit(field);
    editor_->setObjectName(QStringLiteral("SystemPromptEditor"));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(Typography::code());
    editor_->setMinimumHeight(160);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    SettingsStyle::tintText(*editor_, theme, SettingsStyle::primaryText());
    fieldLayout->addWidget(editor_);
    prompt->content().addWidget(field);
    column->addWidget(prompt);

    showPrompt();
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        const QScopedValueRollback guard(editing_, true);
        viewModel_.setSystemPrompt(editor_->toPlainText());
    });
    connect(&viewModel_, &ChatViewModel::systemPromptChanged, this, &BehaviorTab::showPrompt);
    connect(reset, &QAbstractButton::clicked, this,
            [this] { viewModel_.setSystemPrompt(defaultSystemPrompt()); });

    // Step limit.
    auto* agent =
        new SettingsCard(QStringLiteral("Agent"), QStringLiteral("gearshape.2.fill"), theme, 10, this);
    agent->content().addWidget(SettingsStyle::description(
        QStringLiteral(
            "Maximum number of agent steps (tool + reply cycles) per turn. Higher values allow longer "
            "autonomous runs."),
        theme, agent));
    auto* stepRow = new QHBoxLayout;
    stepRow->setSpacing(6);
    stepRow->addWidget(SettingsStyle::label(QStringLiteral("Max agent steps"), Typography::bodySmallMedium(),
                                            theme, SettingsStyle::primaryText(), agent));
    stepRow->addStretch();
    steps_ = SettingsStyle::label(QString(), Typography::bodySmall(), theme, SettingsStyle::secondaryText(),
                                  agent);
    steps_->setMinimumWidth(28);
    steps_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stepRow->addWidget(steps_);
    down_ = stepButton(QStringLiteral("\u2212"), QStringLiteral("Fewer steps"), agent);
    up_ = stepButton(QStringLiteral("+"), QStringLiteral("More steps"), agent);
    stepRow->addWidget(down_);
    stepRow->addWidget(up_);
    agent->content().addLayout(stepRow);
    column->addWidget(agent);
    connect(down_, &QAbstractButton::clicked, this, [this] { step(-StepLimitRules::kStep); });
    connect(up_, &QAbstractButton::clicked, this, [this] { step(StepLimitRules::kStep); });
    connect(&defaults_, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key != kMaxAgentStepsKey) {
            return;
        }
        if (const auto repaired = StepLimitRules::repairOnChange(defaults_.integer(key))) {
            defaults_.set(key, *repaired);
            return;
        }
        showSteps();
    });
    showSteps();

    // Input.
    auto* input = new SettingsCard(QStringLiteral("Input"), QStringLiteral("keyboard"), theme, 8, this);
    returnToSend_ = StoredSettingControls::booleanSwitch(
        QStringLiteral("Return to send"), defaults_, ChatInputView::kReturnToSendKey, false, theme, input);
    input->content().addWidget(returnToSend_);
    hint_ = SettingsStyle::finePrint(QString(), theme, input);
    input->content().addWidget(hint_);
    const auto showHint = [this] {
        hint_->setText(returnToSend_->isChecked() ? kReturnHint : kControlReturnHint);
    };
    showHint();
    connect(returnToSend_, &QAbstractButton::toggled, this, showHint);
    column->addWidget(input);
}

void BehaviorTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (const auto repaired = StepLimitRules::repairOnShow(defaults_.integer(kMaxAgentStepsKey))) {
        defaults_.set(kMaxAgentStepsKey, *repaired);
    }
}

void BehaviorTab::showPrompt() {
    // The editor's own edit comes back through the model: its text is already that.
    if (editing_ || editor_->toPlainText() == viewModel_.systemPrompt()) {
        return;
    }
    const QSignalBlocker quiet(editor_);
    editor_->setPlainText(viewModel_.systemPrompt());
}

qint64 BehaviorTab::storedSteps() const {
    return defaults_.integer(kMaxAgentStepsKey).value_or(kDefaultMaxAgentSteps);
}

void BehaviorTab::showSteps() {
    const qint64 steps = storedSteps();
    steps_->setText(QString::number(steps));
    down_->setEnabled(steps > kMinAgentSteps);
    up_->setEnabled(steps < kMaxAgentSteps);
}

void BehaviorTab::step(qint64 by) {
    defaults_.set(kMaxAgentStepsKey, std::clamp(storedSteps() + by, kMinAgentSteps, kMaxAgentSteps));
}

} // namespace tolva

#include "moc_behavior_tab.cpp"
