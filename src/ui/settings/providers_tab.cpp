/*
 * Shows the AI providers as a list beside one card for the selected provider, where a key is saved
 * or the local server is probed. A click on a list row changes the shared SettingsViewState, whose
 * signals lead back here to rebuild the card and start the probe. Saving takes the same round
 * trip: ProviderKeyChecks works on the state and the registry, and their signals refresh the list
 * dots, the header mark, the status line and the model rows. The card does not exist until the tab
 * is first shown or a selection changes, so the refreshing methods return early on null pointers.
 */
#include "ui/settings/providers_tab.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/typography.h"
#include "ui/settings/key_validation_feedback_view.h"
#include "ui/settings/local_server_section.h"
#include "ui/settings/settings_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tolva {

namespace {

constexpr int kListWidth = 180;

// A capsule with a short text on the input colour.
class Badge final : public RoundedPanel {
public:
    Badge(const QString& text, ThemeManager& theme, QWidget* parent)
        : RoundedPanel(theme, &ThemePalette::bgInput, {}, 7, parent) {
        // The text doubles as the object name because configuredMark() reads it back from there
        // without searching for the label inside.
        setObjectName(text);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 1, 6, 1);
        layout->addWidget(
            SettingsStyle::label(text, Typography::micro(), theme, SettingsStyle::secondaryText(), this));
    }
};

} // namespace

ProviderPresentation presentation(AIProvider provider) {
    // The switch has no default, so a compiler that checks enum switches can point out a provider
    // added without its texts. A value outside the enumerators would run into Q_UNREACHABLE, which
    // is undefined behaviour.
    switch (provider) {
    case AIProvider::anthropic:
        return {QStringLiteral("asterisk"), QStringLiteral("Claude models via the Anthropic API")};
    case AIProvider::openAI:
        return {QStringLiteral("circle.hexagongrid"), QStringLiteral("GPT models via the OpenAI API")};
    case AIProvider::google:
        return {QStringLiteral("diamond"), QStringLiteral("Gemini models via the Google AI API")};
    case AIProvider::openRouter:
        return {QStringLiteral("arrow.triangle.branch"),
                QStringLiteral("Many models through one OpenRouter key")};
    case AIProvider::ollama:
        return {QStringLiteral("desktopcomputer"),
                QStringLiteral("Local models on this computer \u2014 private, free, works offline")};
    }
    Q_UNREACHABLE();
}

ProviderListRow::ProviderListRow(AIProvider provider, ThemeManager& theme, QWidget* parent)
    : QAbstractButton(parent), provider_(provider), theme_(theme) {
    setAccessibleName(displayName(provider));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    symbol_ = new SymbolView(presentation(provider).icon, 14, theme_, &ThemePalette::textMuted, this);
    row->addWidget(symbol_);
    name_ = MessageRowStyle::label(displayName(provider), Typography::bodySmall(), this);
    row->addWidget(name_, 1);
    dot_ = new RoundedPanel(theme_, [](const ThemePalette&) { return Color::accentOrange(); }, {}, 3, this);
    dot_->setFixedSize(6, 6);
    row->addWidget(dot_);
    // Called once symbol, name and dot are all in place; restyle() likewise uses all three, so
    // neither call may move above their creation.
    SettingsStyle::passClicksToRow(*this);
    SettingsStyle::follow(*this, theme_, [this] { restyle(); });
}

QSize ProviderListRow::sizeHint() const {
    // The button has no text or icon of its own; its size is that of the layout installed in the
    // constructor.
    return layout()->sizeHint();
}

// Stores all three flags before the one restyle, so the row is not styled from a mixture of old
// and new values.
void ProviderListRow::setState(bool selected, bool configured, bool verified) {
    selected_ = selected;
    configured_ = configured;
    verified_ = verified;
    restyle();
}

// Derives the whole look from the three flags. An unselected provider with a saved but unchecked
// key, for example, gets a muted symbol, a regular font and an orange dot. The verified flag has
// no visible effect while configured is false, since the dot is hidden then.
void ProviderListRow::restyle() {
    symbol_->setColor(selected_ ? ColorToken(&ThemePalette::effectiveAccent)
                                : ColorToken(&ThemePalette::textMuted));
    name_->setFont(selected_ ? Typography::bodySmallSemibold() : Typography::bodySmall());
    MessageRowStyle::setForeground(
        *name_, SettingsStyle::resolve(selected_ ? ColorToken(&ThemePalette::textPrimary)
                                                 : ColorToken(&ThemePalette::textSecondary),
                                       theme_));
    dot_->setVisible(configured_);
    dot_->setColors(verified_ ? ColorToken([](const ThemePalette&) { return Color::accentGreen(); })
                              : ColorToken([](const ThemePalette&) { return Color::accentOrange(); }),
                    {});
    // The selection background is painted by the row itself, not by a child, so the changes to the
    // children above would not be enough to redraw it.
    update();
}

// QAbstractButton leaves painting to its subclasses. Symbol, name and dot are child widgets that
// draw themselves over this background, so an unselected row has nothing to paint.
void ProviderListRow::paintEvent(QPaintEvent*) {
    if (!selected_) {
        return;
    }
    QPainter painter(this);
    MessageRowStyle::paintRoundedRect(painter, rect(), 6,
                                      SettingsStyle::resolve(SettingsStyle::accentAt(0.1F), theme_));
}

// Builds the list and an empty column for the card, then connects the signals. The card itself
// waits for showEvent() or a change of selection, because its key field is filled from texts that
// fillFields() first has to put into the state.
ProvidersTab::ProvidersTab(SettingsViewState& state, ProviderSettingsServices services, ThemeManager& theme,
                           QWidget* parent)
    : QWidget(parent), state_(state), services_(services), theme_(theme) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* list = new QWidget(this);
    list->setFixedWidth(kListWidth);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 8, 0);
    listLayout->setSpacing(2);
    for (const AIProvider provider : allProviders()) {
        auto* item = new ProviderListRow(provider, theme_, list);
        rows_.append(item);
        listLayout->addWidget(item);
        // The click only changes the state. The card follows from selectedProviderChanged, so a
        // selection made elsewhere takes the same path.
        connect(item, &QAbstractButton::clicked, this,
                [this, provider] { state_.setSelectedProvider(provider); });
    }
    listLayout->addStretch();
    row->addWidget(list);

    row->addWidget(SettingsStyle::divider(Qt::Vertical, theme_, this));

    auto* detail = new QWidget(this);
    cardHost_ = new QVBoxLayout(detail);
    cardHost_->setContentsMargins(8, 8, 8, 8);
    cardHost_->setAlignment(Qt::AlignTop);
    row->addWidget(detail, 1);

    // The new card comes first, so that the status changes of the probe find the local server
    // section they are shown in.
    connect(&state_, &SettingsViewState::selectedProviderChanged, this, [this] {
        buildCard();
        if (state_.selectedProvider() == AIProvider::ollama) {
            ProviderKeyChecks::probeLocalServer(state_, services_);
        }
    });
    // A check can end after the user has moved on to another provider. The list therefore
    // refreshes for any provider, the card's status line only when the signal concerns the
    // provider it shows.
    connect(&state_, &SettingsViewState::keyStatusChanged, this, [this](AIProvider provider) {
        showConfiguration();
        if (provider == state_.selectedProvider()) {
            showKeyStatus();
        }
    });
    // Refreshes the dots and the mark but does not rebuild the card, so text being typed into the
    // key field survives a change of configuration.
    connect(&services_.registry, &AIModelRegistry::providerConfigurationChanged, this,
            &ProvidersTab::showConfiguration);
    connect(&services_.registry.keychain(), &KeychainStorage::problemChanged, this,
            &ProvidersTab::showKeyStatus);
    // Keys that arrive after the tab was filled go into the fields still empty.
    connect(&services_.registry, &AIModelRegistry::keysLoadedChanged, this, [this] {
        // The state is filled first and the visible field is then copied from it. A provider whose
        // text is already "abc" keeps it; one with an empty text takes the registry's key.
        for (const AIProvider provider : allProviders()) {
            const auto configuration = services_.registry.getProviderConfig(provider);
            if (state_.apiKeyText(provider).isEmpty() && configuration) {
                state_.setAPIKeyText(provider, configuration->apiKeyOrEmpty());
            }
        }
        if (keyField_ && keyField_->text().isEmpty()) {
            keyField_->setText(state_.apiKeyText(state_.selectedProvider()));
        }
    });
    connect(&services_.registry, &AIModelRegistry::modelsChanged, this, &ProvidersTab::showModels);
}

void ProvidersTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Handling them like a real opening would replace typed but unsaved keys through
    // fillFields().
    if (event->spontaneous()) {
        return;
    }
    // Must run before buildCard(), which copies the state's key text into the new field. The probe
    // is started here as well because reopening the tab with the local server still selected
    // changes no selection and so sends no signal.
    ProviderKeyChecks::fillFields(state_, services_.registry);
    buildCard();
    if (state_.selectedProvider() == AIProvider::ollama) {
        ProviderKeyChecks::probeLocalServer(state_, services_);
    }
}

ProviderListRow* ProvidersTab::providerRow(AIProvider provider) const {
    for (ProviderListRow* row : rows_) {
        if (row->provider() == provider) {
            return row;
        }
    }
    // Reached when the list holds no row of this provider; callers have to expect null.
    return nullptr;
}

// Touches no widget itself: what comes of the save reaches the card and the list through the
// signals connected in the constructor.
void ProvidersTab::save() {
    ProviderKeyChecks::save(state_, services_, state_.selectedProvider());
}

void ProvidersTab::buildCard() {
    const AIProvider provider = state_.selectedProvider();
    // Deleting the card deletes its child widgets too, so the pointers into it must be cleared.
    // Those reset here belong to widgets that depend on the provider and may stay null; markHost_
    // and models_ are assigned again below for every provider. On the first call card_ is null and
    // the delete does nothing.
    delete card_;
    keyField_ = nullptr;
    save_ = nullptr;
    feedback_ = nullptr;
    keyringFailure_ = nullptr;
    localServer_ = nullptr;

    auto* card = new SettingsCard(theme_, 12, this);
    card_ = card;
    QVBoxLayout& content = card->content();

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    // The symbol is sized from the font so that both grow together: a font of 14 pixels gives a
    // symbol of 20.
    header->addWidget(new SymbolView(presentation(provider).icon, Typography::bodyMedium().pixelSize() + 6,
                                     theme_, &ThemePalette::effectiveAccent, card),
                      0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(SettingsStyle::label(displayName(provider), Typography::bodySemibold(), theme_,
                                            SettingsStyle::primaryText(), card));
    // A container of its own lets showConfiguration() swap the mark without disturbing the name
    // beside it.
    markHost_ = new QWidget(card);
    auto* markLayout = new QHBoxLayout(markHost_);
    markLayout->setContentsMargins(0, 0, 0, 0);
    nameRow->addWidget(markHost_);
    nameRow->addStretch();
    titles->addLayout(nameRow);
    titles->addWidget(SettingsStyle::finePrint(presentation(provider).description, theme_, card));
    header->addLayout(titles, 1);
    content.addLayout(header);
    content.addWidget(SettingsStyle::divider(Qt::Horizontal, theme_, card));

    // Exactly one of the two branches runs, and showKeyStatus() tells them apart by localServer_.
    // In this one the key field, Save button, feedback and keyring line stay null.
    if (provider == AIProvider::ollama) {
        localServer_ = new LocalServerSection(theme_, card);
        connect(localServer_, &LocalServerSection::refreshRequested, this,
                [this] { ProviderKeyChecks::probeLocalServer(state_, services_); });
        content.addWidget(localServer_);
    } else {
        content.addWidget(SettingsStyle::label(displayName(provider) + QStringLiteral(" API Key"),
                                               Typography::captionSemibold(), theme_,
                                               SettingsStyle::secondaryText(), card));
        auto* keyRow = new QHBoxLayout;
        keyRow->setSpacing(8);
        auto* field = new RoundedPanel(theme_, &ThemePalette::bgInput, &ThemePalette::borderCrisp, 6, card);
        auto* fieldLayout = new QHBoxLayout(field);
        fieldLayout->setContentsMargins(8, 4, 8, 4);
        keyField_ = new QLineEdit(field);
        keyField_->setObjectName(QStringLiteral("APIKeyField"));
        keyField_->setEchoMode(QLineEdit::Password);
        keyField_->setPlaceholderText(QStringLiteral("Enter API key\u2026"));
        keyField_->setFrame(false);
        keyField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
        keyField_->setFont(Typography::systemMonospacedFont(Typography::bodySmall().pixelSize()));
        // Comes from the state rather than the registry, so a key typed but not saved is still
        // there after switching to another provider and back.
        keyField_->setText(state_.apiKeyText(provider));
        SettingsStyle::tintText(*keyField_, theme_, SettingsStyle::primaryText());
        // save() hands over only the state, so each edit has to be written there or Save would
        // work with an older text. textEdited is not sent for setText(), so filling the field from
        // code does not write back. The provider is captured by value and stays that of this card.
        connect(keyField_, &QLineEdit::textEdited, this,
                [this, provider](const QString& text) { state_.setAPIKeyText(provider, text); });
        fieldLayout->addWidget(keyField_);
        keyRow->addWidget(field, 1);
        auto* saveButton = SettingsStyle::prominentButton(QStringLiteral("Save"),
                                                          Typography::captionSmallSemibold(), theme_, card);
        save_ = saveButton;
        connect(saveButton, &QAbstractButton::clicked, this, &ProvidersTab::save);
        keyRow->addWidget(saveButton);
        content.addLayout(keyRow);

        feedback_ = new KeyValidationFeedbackView(state_.keyValidation(provider), displayName(provider),
                                                  theme_, card);
        content.addWidget(feedback_);
        // Starts empty; showKeyStatus() decides about its text and visibility and relies on it
        // existing whenever feedback_ does.
        keyringFailure_ = SettingsStyle::label(
            QString(), Typography::captionSmall(), theme_,
            [](const ThemePalette&) { return ThemeColor::fixed(SystemColor::red()); }, card, true);
        keyringFailure_->setObjectName(QStringLiteral("KeyringFailure"));
        content.addWidget(keyringFailure_);
    }

    content.addWidget(SettingsStyle::divider(Qt::Horizontal, theme_, card));
    content.addWidget(SettingsStyle::label(QStringLiteral("Models"), Typography::captionSemibold(), theme_,
                                           SettingsStyle::secondaryText(), card));
    models_ = new QVBoxLayout;
    models_->setSpacing(6);
    content.addLayout(models_);
    cardHost_->addWidget(card);

    // These three fill what was built above and must stay last: each writes into widgets of the
    // new card.
    showConfiguration();
    showKeyStatus();
    showModels();
}

QString ProvidersTab::configuredMark() const {
    if (!markHost_) {
        return {};
    }
    // Reads the mark from the widgets actually in the header. A symbol answers with its name,
    // "checkmark.circle.fill"; a badge answers with its object name, such as "Not configured". The
    // unconfigured local server has neither and gives an empty string.
    if (const auto* symbol = markHost_->findChild<SymbolView*>()) {
        return symbol->symbol();
    }
    if (const auto* badge = markHost_->findChild<RoundedPanel*>()) {
        return badge->objectName();
    }
    return {};
}

bool ProvidersTab::isVerified(AIProvider provider) const {
    // The local server takes no key; its mark is the registry's word alone.
    return !needsAPIKey(provider) ||
           state_.keyValidation(provider) == KeyValidationState::finished(KeyValidationResult::valid());
}

void ProvidersTab::showConfiguration() {
    // The rows exist from the constructor on, so they are updated even while there is no card and
    // the method ends at the check below.
    for (ProviderListRow* row : rows_) {
        row->setState(row->provider() == state_.selectedProvider(),
                      services_.registry.isProviderConfigured(row->provider()), isVerified(row->provider()));
    }
    if (!markHost_) {
        return;
    }
    // The mark holds no button, so it can be replaced while a click is handled.
    qDeleteAll(markHost_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    const AIProvider provider = state_.selectedProvider();
    // A saved key whose check failed or is still running gives the badge "Saved, not verified", a
    // verified one the check mark, and a missing one "Not configured". A local server that is not
    // configured gets no mark, as it has no key to ask for.
    if (services_.registry.isProviderConfigured(provider) && !isVerified(provider)) {
        // A key is kept whatever its check found: the mark says how far it got.
        markHost_->layout()->addWidget(new Badge(kNotVerifiedText, theme_, markHost_));
    } else if (services_.registry.isProviderConfigured(provider)) {
        markHost_->layout()->addWidget(new SymbolView(
            QStringLiteral("checkmark.circle.fill"), 14, theme_,
            [](const ThemePalette&) { return Color::accentGreen(); }, markHost_));
    } else if (needsAPIKey(provider)) {
        markHost_->layout()->addWidget(new Badge(QStringLiteral("Not configured"), theme_, markHost_));
    }
}

void ProvidersTab::showKeyStatus() {
    const AIProvider provider = state_.selectedProvider();
    if (localServer_) {
        // The number of models goes along with the state because a valid answer may hold none:
        // valid with 0 is a server that responded with an empty list.
        localServer_->setStatus(state_.keyValidation(provider),
                                services_.registry.getModels(provider).size());
        return;
    }
    if (!feedback_) {
        return;
    }
    feedback_->setState(state_.keyValidation(provider));
    const auto failure = state_.keyringFailure(provider);
    // What the keyring's state explains comes after a refusal of this provider's key.
    const std::optional<QString>& problem = services_.registry.keychain().problem();
    // With a refusal to store and a keyring problem both present, the refusal is shown. With only
    // the problem its own text appears, and with neither the line is empty and hidden.
    keyringFailure_->setText(failure
                                 ? (*failure == KeyringFailure::notStored ? kNotStoredText : kNotDeletedText)
                                 : problem.value_or(QString()));
    keyringFailure_->setVisible(failure.has_value() || problem.has_value());
}

QList<EnhancedModelRow*> ProvidersTab::modelRows() const {
    // Searches the card instead of keeping a list, so rows deleted by showModels() or together
    // with the card drop out by themselves.
    return card_ ? card_->findChildren<EnhancedModelRow*>() : QList<EnhancedModelRow*>();
}

void ProvidersTab::showModels() {
    if (!models_) {
        return;
    }
    // modelRows() returns a list of its own, so deleting rows while walking it is possible. A
    // deleted widget also leaves its layout, and models_ is empty before the new rows are added.
    for (EnhancedModelRow* row : modelRows()) {
        delete row;
    }
    for (const EnhancedAIModel& model : services_.registry.getModels(state_.selectedProvider())) {
        models_->addWidget(new EnhancedModelRow(model, theme_, card_));
    }
    // The local server's status includes the model count, which has to follow the catalogue even
    // when no new probe has run.
    if (localServer_) {
        showKeyStatus();
    }
}

} // namespace tolva

#include "moc_providers_tab.cpp"
