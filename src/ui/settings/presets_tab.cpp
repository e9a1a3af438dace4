/*
 * Lists the workflow presets as rows with an Apply button and marks the applied one. reload reads
 * the presets from storage into presets_ and then calls rebuild, while rebuild alone draws the
 * rows again from presets_ and the present state of the chat. Apply and Clear only call the view
 * model; its signals lead back to rebuild, so the rows follow the model and not the click. The
 * constructor loads nothing, so the list stays empty until the tab is first shown or reload is
 * called.
 */
#include "ui/settings/presets_tab.h"

#include "engine/chat_view_model.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tolva {

namespace {

QPushButton* headerButton(const QString& text, ThemeManager& theme, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(Typography::captionSmall());
    // Inside a dialog a QPushButton is auto-default, and Return could press it; turning that off
    // keeps a stray Return from refreshing or clearing.
    button->setAutoDefault(false);
    SettingsStyle::tintText(*button, theme, &ThemePalette::effectiveAccentLightVariant);
    return button;
}

} // namespace

PresetsTab::PresetsTab(ChatViewModel& viewModel, UserDefaults& defaults, const AIModelRegistry& registry,
                       ThemeManager& theme, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), defaults_(defaults), registry_(registry), theme_(theme) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsCard(theme, 12, this);
    column->addWidget(card);
    QVBoxLayout& content = card->content();
    auto* header = new QHBoxLayout;
    header->addWidget(new SectionTitle(QStringLiteral("Workflow Presets"),
                                       QStringLiteral("square.stack.3d.up.fill"), theme, card));
    header->addStretch();
    refresh_ = headerButton(QStringLiteral("Refresh"), theme, card);
    connect(refresh_, &QAbstractButton::clicked, this, &PresetsTab::reload);
    header->addWidget(refresh_);
    clear_ = headerButton(QStringLiteral("Clear preset"), theme, card);
    // Nothing is redrawn here: rebuild runs once the model signals that the applied name changed.
    connect(clear_, &QAbstractButton::clicked, &viewModel_, &ChatViewModel::clearAppliedPreset);
    header->addWidget(clear_);
    content.addLayout(header);
    content.addWidget(
        SettingsStyle::finePrint(QStringLiteral("One-click presets for different tasks. Apply to set model, "
                                                "system prompt, and optional tool subset."),
                                 theme, card));
    rows_ = new QWidget(card);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    content.addWidget(rows_);
    // The badge and Clear follow the chat's applied preset as it changes, the
    // notes on missing keys the keys and the model in use.
    connect(&viewModel_, &ChatViewModel::appliedPresetNameChanged, this, &PresetsTab::rebuild);
    connect(&viewModel_, &ChatViewModel::selectedModelChanged, this, &PresetsTab::rebuild);
    connect(&registry_, &AIModelRegistry::providerConfigurationChanged, this, &PresetsTab::rebuild);
}

void PresetsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window returns.
    // Only a show made by the program reads the storage again, which picks up presets changed
    // since the last time.
    if (!event->spontaneous()) {
        reload();
    }
}

void PresetsTab::reload() {
    presets_ = WorkflowPresetsStorage::load(defaults_);
    rebuild();
}

void PresetsTab::rebuild() {
    // An Apply click can lead back here through the model's signals while the clicked button is
    // still emitting, so its row must outlive this call. The two lists are cleared because they
    // point into the old rows.
    SettingsStyle::removeChildrenLater(*rows_);
    applyButtons_.clear();
    badges_.clear();
    const std::optional<QString>& applied = viewModel_.appliedPresetName();
    // Follows the applied name and not the list: if that preset is no longer stored, no row is
    // marked but Clear stays available.
    clear_->setVisible(applied.has_value());
    for (qsizetype i = 0; i < presets_.size(); ++i) {
        const WorkflowPreset& preset = presets_.at(i);
        auto* row = new RoundedPanel(
            theme_, [](const ThemePalette& p) { return p.bgInput().opacity(0.5F); }, {}, 8, rows_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 8, 10, 8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(6);
        nameLine->addWidget(SettingsStyle::label(preset.name, Typography::bodySmallSemibold(), theme_,
                                                 SettingsStyle::primaryText(), row));
        // Two presets of the same name would both be marked. badges_ keeps the row and not the
        // badge itself, since the row carries the name that activeNames reads.
        if (applied && *applied == preset.name) {
            auto* badge = new RoundedPanel(theme_, SettingsStyle::accentAt(0.15F), {}, 7, row);
            badge->setObjectName(QStringLiteral("ActiveBadge"));
            auto* badgeLayout = new QHBoxLayout(badge);
            badgeLayout->setContentsMargins(6, 1, 6, 1);
            badgeLayout->addWidget(SettingsStyle::label(QStringLiteral("Active"), Typography::micro(), theme_,
                                                        &ThemePalette::effectiveAccentLightVariant, badge));
            nameLine->addWidget(badge);
            badges_.append(row);
        }
        nameLine->addStretch();
        texts->addLayout(nameLine);
        const ChatViewModel::PresetModel chosen = viewModel_.presetModel(preset);
        // A preset may come without a model to show; its row then has no model line.
        if (chosen.model) {
            texts->addWidget(SettingsStyle::label(chosen.model->displayName, Typography::captionSmall(),
                                                  theme_, SettingsStyle::explanation(), row));
        }
        QString keyNote;
        // needsKey is relied on to come only with a model, whose provider the note names. Apply
        // stays enabled, and the note tells which model remains in use.
        if (chosen.needsKey) {
            keyNote = needsKeyText(chosen.model->provider, viewModel_.effectiveModel().displayName);
            QLabel* note = SettingsStyle::label(
                keyNote, Typography::captionSmall(), theme_,
                [](const ThemePalette&) { return ThemeColor::fixed(SystemColor::orange()); }, row);
            note->setObjectName(QStringLiteral("PresetNeedsKey"));
            note->setWordWrap(true);
            texts->addWidget(note);
        }
        line->addLayout(texts, 1);
        QPushButton* apply = SettingsStyle::prominentButton(QStringLiteral("Apply"),
                                                            Typography::captionSmallSemibold(), theme_, row);
        apply->setAccessibleName(QStringLiteral("Apply ") + preset.name);
        // Gives assistive tools the same note as the visible line; it is empty when no key is
        // needed.
        apply->setAccessibleDescription(keyNote);
        // The lambda holds its own copy of the preset, because reload can replace presets_ while
        // this row still exists.
        connect(apply, &QAbstractButton::clicked, this, [this, preset] { viewModel_.applyPreset(preset); });
        // One button is added per preset in list order, so an index into presets_ also finds its
        // button.
        applyButtons_.append(apply);
        line->addWidget(apply);
        row->setProperty("presetName", preset.name);
        rowsLayout_->addWidget(row);
    }
}

QString PresetsTab::needsKeyText(AIProvider provider, const QString& currentModel) {
    // Both values go in through one arg call, so a "%2" inside the provider's name would be left
    // as it is and not replaced.
    return QStringLiteral(
               "No %1 API key: applying keeps %2. Add the key under Providers to use this preset's model.")
        .arg(displayName(provider), currentModel);
}

QStringList PresetsTab::activeNames() const {
    QStringList names;
    // The name comes from the property that rebuild set on the row, so the result tells what is
    // shown even if presets_ has moved on.
    for (const QWidget* row : badges_) {
        names.append(row->property("presetName").toString());
    }
    return names;
}

} // namespace tolva

#include "moc_presets_tab.cpp"
