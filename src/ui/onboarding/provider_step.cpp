#include "ui/onboarding/provider_step.h"

#include "engine/chat_view_model.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/spinner.h"
#include "ui/kit/typography.h"
#include "ui/onboarding/onboarding_style.h"
#include "ui/onboarding/onboarding_view.h"
#include "ui/settings/key_validation_feedback_view.h"
#include "ui/settings/providers_tab.h"

#include <QCoroTask>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

std::optional<QString> configuredBaseURL(const AIModelRegistry& registry, AIProvider provider) {
    const std::optional<ProviderConfiguration> configuration = registry.getProviderConfig(provider);
    return configuration ? configuration->baseURL : std::nullopt;
}

// The wizard may be gone, or showing another step, when a check returns; its
// state is what the check reports to, the step only shows it.
void showOutcome(const QPointer<OnboardingView>& wizard) {
    if (auto* step = qobject_cast<ProviderStep*>(wizard->stepView())) {
        step->refresh();
    }
    wizard->refreshNavigation();
}

QCoro::Task<> probeKey(QPointer<OnboardingView> wizard, AIProvider provider, QString key) {
    const OnboardingDependencies& services = wizard->dependencies();
    KeyValidationResult result = co_await AIKeyValidator::validate(
        provider, std::move(key), std::nullopt, services.registry, services.keyCheckTimeout);
    if (!wizard || wizard->state().selectedOnboardingProvider != provider) {
        co_return;
    }
    wizard->state().keyValidationState = KeyValidationState::finished(std::move(result));
    showOutcome(wizard);
}

QCoro::Task<> probeLocalServer(QPointer<OnboardingView> wizard) {
    const std::optional<int> count = co_await wizard->dependencies().localModels.refreshOllamaModels();
    if (!wizard || wizard->state().selectedOnboardingProvider != AIProvider::ollama) {
        co_return;
    }
    OnboardingState& state = wizard->state();
    if (!count) {
        state.keyValidationState =
            KeyValidationState::finished(KeyValidationResult::indeterminate(QStringLiteral("Not reachable")));
        showOutcome(wizard);
        co_return;
    }
    const OnboardingDependencies& services = wizard->dependencies();
    // The local server needs no key: nothing goes to the keyring. The address
    // kept is the one that just answered, a configured one included.
    services.registry.updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                                  configuredBaseURL(services.registry, AIProvider::ollama));
    services.viewModel.aiService()->selectProvider(AIProvider::ollama);
    state.hasSavedKey = true;
    state.keyValidationState = KeyValidationState::finished(KeyValidationResult::valid());
    showOutcome(wizard);
}

} // namespace

QString ProviderStep::localCheckingText(const QString& baseURL) {
    const QUrl url(baseURL);
    const QString where = url.port() < 0 ? url.host() : url.host() + u':' + QString::number(url.port());
    return QStringLiteral("Checking for Ollama at %1\u2026").arg(where.isEmpty() ? baseURL : where);
}

QString keyPlaceholder(AIProvider provider) {
    switch (provider) {
    case AIProvider::anthropic:
        return QStringLiteral("sk-ant-...");
    case AIProvider::openAI:
        return QStringLiteral("sk-...");
    case AIProvider::google:
        return QStringLiteral("AIza...");
    case AIProvider::openRouter:
        return QStringLiteral("sk-or-...");
    case AIProvider::ollama:
        return {};
    }
    return {};
}

ProviderStep::ProviderStep(OnboardingView& wizard, QWidget* parent) : QWidget(parent), wizard_(wizard) {
    ThemeManager& theme = wizard_.dependencies().themeManager;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(28);
    column->setAlignment(Qt::AlignHCenter);
    column->addWidget(OnboardingStyle::header(
        QStringLiteral("key.horizontal"), QStringLiteral("Connect a provider"),
        QStringLiteral("Bring your own key. It's stored in the system keyring and never leaves this computer "
                       "except to call the provider."),
        theme, this));

    auto* grid = new QWidget(this);
    grid->setMaximumWidth(440);
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setVerticalSpacing(6);
    int index = 0;
    for (const AIProvider provider : allProviders()) {
        auto* card = new CardButton(theme, 6, grid);
        card->setObjectName(rawValue(provider));
        card->setAccessibleName(displayName(provider) + QStringLiteral(" provider"));
        card->setAccessibleDescription(presentation(provider).description);
        card->setMinimumHeight(64);
        auto* label = new QVBoxLayout(card);
        label->setSpacing(6);
        label->setAlignment(Qt::AlignCenter);
        label->addWidget(
            new SymbolView(presentation(provider).icon, 20, theme, &ThemePalette::textSecondary, card), 0,
            Qt::AlignHCenter);
        label->addWidget(SettingsStyle::label(displayName(provider), Typography::captionSmallSemibold(),
                                              theme, &ThemePalette::textSecondary, card),
                         0, Qt::AlignHCenter);
        cards_.append(card);
        cells->addWidget(card, index / 2, index % 2);
        ++index;
        connect(card, &QAbstractButton::clicked, this, [this, provider] { selectProvider(provider); });
    }
    column->addWidget(grid, 0, Qt::AlignHCenter);

    auto* section = new QWidget(this);
    auto* sectionColumn = new QVBoxLayout(section);
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    sectionColumn->setSpacing(6);
    keySection_ = new QWidget(section);
    sectionColumn->addWidget(keySection_);
    note_ = SettingsStyle::label(kAlreadyConfiguredText, Typography::captionSmall(), theme,
                                 &ThemePalette::textMuted, section, true);
    sectionColumn->addWidget(note_);
    // At its width in a row, so its wrapped lines are measured at that width.
    column->addLayout(OnboardingStyle::centredAtWidth(section, 440));

    defer_ =
        OnboardingStyle::linkButton(QStringLiteral("I'll add a key later"), Typography::bodySmallMedium(),
                                    theme, &ThemePalette::textMuted, this);
    column->addWidget(defer_, 0, Qt::AlignHCenter);
    deferredNote_ = SettingsStyle::label(kDeferredText, Typography::captionSmall(), theme,
                                         &ThemePalette::textMuted, this, true);
    column->addLayout(OnboardingStyle::centredAtWidth(deferredNote_, 440));
    connect(defer_, &QPushButton::clicked, this, &ProviderStep::deferKeyEntry);

    rebuildKeySection();
    refresh();
    connect(&theme, &ThemeManager::changed, this, &ProviderStep::refresh);
}

CardButton* ProviderStep::card(AIProvider provider) const {
    for (CardButton* card : cards_) {
        if (card->objectName() == rawValue(provider)) {
            return card;
        }
    }
    return nullptr;
}

void ProviderStep::selectProvider(AIProvider provider) {
    OnboardingState& state = wizard_.state();
    const bool changed = state.selectedOnboardingProvider != provider;
    state.selectedOnboardingProvider = provider;
    state.apiKeyInput.clear();
    state.keyValidationState = KeyValidationState::idle();
    state.keyringRefused = false;
    if (changed) {
        rebuildKeySection();
    } else if (keyField_) {
        keyField_->clear();
    }
    refresh();
}

void ProviderStep::saveProviderKey() {
    OnboardingState& state = wizard_.state();
    // Line breaks too: a pasted bare line break must not read as "delete the key".
    const QString key = state.apiKeyInput.trimmed();
    if (key.isEmpty()) {
        return;
    }
    const AIProvider provider = state.selectedOnboardingProvider;
    const OnboardingDependencies& services = wizard_.dependencies();
    // The wizard asks for a key only: a base address already configured stays.
    QCoro::Task<bool> storing =
        services.registry.saveProviderSettings(provider, key, configuredBaseURL(services.registry, provider));
    services.viewModel.aiService()->selectProvider(provider);
    services.viewModel.setApiKey(key);
    // The key is in memory either way, and counts until the program quits.
    state.hasSavedKey = true;
    finishSavingKey(this, std::move(storing), provider, key);
}

QCoro::Task<> ProviderStep::finishSavingKey(QPointer<ProviderStep> step, QCoro::Task<bool> storing,
                                            AIProvider provider, QString key) {
    const bool stored = co_await storing;
    if (!step) {
        co_return;
    }
    step->keyStored(stored, provider, key);
}

void ProviderStep::keyStored(bool stored, AIProvider provider, const QString& key) {
    OnboardingState& state = wizard_.state();
    state.keyringRefused = !stored;
    if (!stored) {
        state.keyValidationState = KeyValidationState::idle();
        refresh();
        wizard_.refreshNavigation();
        return;
    }
    state.keyValidationState = KeyValidationState::validating();
    refresh();
    wizard_.refreshNavigation();
    probeKey(&wizard_, provider, key);
}

void ProviderStep::connectOllama() {
    wizard_.state().keyValidationState = KeyValidationState::validating();
    refresh();
    probeLocalServer(&wizard_);
}

void ProviderStep::deferKeyEntry() {
    wizard_.state().keyEntryDeferred = true;
    refresh();
    wizard_.refreshNavigation();
}

void ProviderStep::rebuildKeySection() {
    ThemeManager& theme = wizard_.dependencies().themeManager;
    const AIProvider provider = wizard_.state().selectedOnboardingProvider;
    delete keySection_->layout();
    qDeleteAll(keySection_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    keyField_ = nullptr;
    validate_ = nullptr;
    checkConnection_ = nullptr;
    feedback_ = nullptr;
    keyringFailure_ = nullptr;
    localStatus_ = nullptr;
    localSpinner_ = nullptr;

    auto* column = new QVBoxLayout(keySection_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    const bool local = provider == AIProvider::ollama;
    top->addWidget(SettingsStyle::label(
        local ? QStringLiteral("Local Server") : displayName(provider) + QStringLiteral(" API Key"),
        Typography::captionSemibold(), theme, &ThemePalette::textMuted, keySection_));
    top->addStretch(1);
    const QUrl console = keyConsoleURL(provider);
    if (console.isValid()) {
        QPushButton* link = OnboardingStyle::linkButton(
            local ? QStringLiteral("Install Ollama") : QStringLiteral("Get a key \u2192"),
            Typography::captionSmallMedium(), theme, &ThemePalette::effectiveAccent, keySection_);
        connect(link, &QPushButton::clicked, this, [console] { QDesktopServices::openUrl(console); });
        top->addWidget(link);
    }
    column->addLayout(top);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    if (!local) {
        keyField_ = new QLineEdit(keySection_);
        keyField_->setObjectName(QStringLiteral("ProviderKeyField"));
        keyField_->setEchoMode(QLineEdit::Password);
        keyField_->setPlaceholderText(keyPlaceholder(provider));
        keyField_->setFont(Typography::bodySmall());
        keyField_->setText(wizard_.state().apiKeyInput);
        row->addWidget(keyField_, 1);
        validate_ = OnboardingStyle::accentButton(QStringLiteral("Validate"), theme, keySection_);
        row->addWidget(validate_);
        connect(keyField_, &QLineEdit::textChanged, this, [this](const QString& text) {
            wizard_.state().apiKeyInput = text;
            validate_->setEnabled(!text.trimmed().isEmpty());
        });
        connect(keyField_, &QLineEdit::returnPressed, this, &ProviderStep::saveProviderKey);
        connect(validate_, &QPushButton::clicked, this, &ProviderStep::saveProviderKey);
        column->addLayout(row);
        feedback_ = new KeyValidationFeedbackView(KeyValidationState::idle(), displayName(provider), theme,
                                                  keySection_);
        column->addWidget(feedback_);
        keyringFailure_ = OnboardingStyle::failureLine(theme, keySection_);
        column->addWidget(keyringFailure_);
        return;
    }
    row->addWidget(SettingsStyle::label(
                       QStringLiteral("No API key needed \u2014 Tolva talks to Ollama on this computer."),
                       Typography::captionSmall(), theme, &ThemePalette::textMuted, keySection_, true),
                   1);
    checkConnection_ = OnboardingStyle::accentButton(QStringLiteral("Check connection"), theme, keySection_);
    row->addWidget(checkConnection_);
    connect(checkConnection_, &QPushButton::clicked, this, &ProviderStep::connectOllama);
    column->addLayout(row);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    auto* spinner = new Spinner(Spinner::kSmallSide, keySection_);
    localSpinner_ = spinner;
    status->addWidget(spinner, 0, Qt::AlignTop);
    localStatus_ = SettingsStyle::label(QString(), Typography::captionSmall(), theme,
                                        SettingsStyle::secondaryText(), keySection_, true);
    status->addWidget(localStatus_, 1);
    column->addLayout(status);
}

void ProviderStep::refresh() {
    const OnboardingState& state = wizard_.state();
    for (CardButton* card : cards_) {
        const bool selected = card->objectName() == rawValue(state.selectedOnboardingProvider);
        card->setColors(selected ? SettingsStyle::accentAt(0.12F) : ColorToken(&ThemePalette::bgInput),
                        selected ? SettingsStyle::accentAt(0.5F) : ColorToken([](const ThemePalette& p) {
                            return p.borderCrisp().opacity(0.3F);
                        }),
                        selected ? 2.0 : 1.0);
        const ColorToken ink =
            selected ? ColorToken(&ThemePalette::effectiveAccent) : &ThemePalette::textSecondary;
        if (auto* symbol = card->findChild<SymbolView*>()) {
            symbol->setColor(ink);
        }
        for (QLabel* name : card->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!qobject_cast<SymbolView*>(name)) {
                MessageRowStyle::setForeground(
                    *name, SettingsStyle::resolve(ink, wizard_.dependencies().themeManager));
            }
        }
    }
    if (validate_) {
        validate_->setEnabled(!state.apiKeyInput.trimmed().isEmpty());
    }
    if (feedback_) {
        feedback_->setState(state.keyValidationState);
        keyringFailure_->setText(state.keyringRefused ? ProvidersTab::kNotStoredText : QString());
        keyringFailure_->setVisible(state.keyringRefused);
    }
    if (localStatus_) {
        const bool finished = state.keyValidationState.kind == KeyValidationState::Kind::result;
        const bool idle = state.keyValidationState.kind == KeyValidationState::Kind::idle;
        localSpinner_->setVisible(!finished && !idle);
        localStatus_->setTextFormat(Qt::PlainText);
        if (idle) {
            localStatus_->clear();
        } else if (!finished) {
            const std::optional<ProviderConfiguration> local =
                wizard_.dependencies().registry.getProviderConfig(AIProvider::ollama);
            localStatus_->setText(
                localCheckingText(local ? local->requestBaseURL() : defaultBaseURL(AIProvider::ollama)));
        } else if (state.keyValidationState.result->kind == KeyValidationResult::Kind::valid) {
            localStatus_->setText(QStringLiteral("\u2714 ") + kLocalRunningText);
        } else {
            localStatus_->setText(QStringLiteral("\u26A0 ") + kLocalUnreachableText);
        }
        localStatus_->setVisible(!idle);
    }
    const bool idle = state.keyValidationState.kind == KeyValidationState::Kind::idle;
    note_->setVisible(state.hasSavedKey && idle && !state.keyringRefused);
    defer_->setVisible(!state.hasSavedKey && !state.keyEntryDeferred);
    deferredNote_->setVisible(!state.hasSavedKey && state.keyEntryDeferred);
}

QString ProviderStep::feedbackText() const {
    return feedback_ ? feedback_->text() : QString();
}

QString ProviderStep::keyringFailureText() const {
    return keyringFailure_ && !keyringFailure_->isHidden() ? keyringFailure_->text() : QString();
}

QString ProviderStep::localServerText() const {
    return localStatus_ && !localStatus_->isHidden() ? localStatus_->text() : QString();
}

QString ProviderStep::noteText() const {
    return note_->isHidden() ? QString() : note_->text();
}

} // namespace tolva

#include "moc_provider_step.cpp"
