/*
 * Builds the project memory card and keeps it in step with the chat's working directory and the
 * running count. The constructor creates the widgets, connects them, sets their first state by
 * hand and then asks counts_ for a count. When counts_ reports a change, showCounts swaps the
 * "Counting…" line for the two results or back. When the directory changes, showDirectoryState
 * swaps the counts row for the hint, and a new count is requested. The project memory switch shows
 * or hides the details as one block.
 */
#include "ui/settings/memory_tab.h"

#include "engine/chat_view_state.h"
#include "engine/system_prompt.h"
#include "ui/kit/toggle_switch.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"
#include "ui/settings/stored_setting_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

MemoryTab::MemoryTab(ChatViewState& viewModel, UserDefaults& defaults, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsCard(QStringLiteral("Project Memory"), QStringLiteral("brain.head.profile"),
                                  theme, 10, this);
    column->addWidget(card);
    QVBoxLayout& content = card->content();
    content.addWidget(SettingsStyle::description(
        QStringLiteral(
            "Stores conversation context in the project directory and injects relevant past memories into "
            "the agent prompt for cross-session awareness."),
        theme, card));
    projectMemory_ = StoredSettingControls::booleanSwitch(QStringLiteral("Enable Project Memory"), defaults,
                                                          SystemPromptAssembler::kProjectMemoryEnabledKey,
                                                          true, theme, card);
    // Without the alignment the layout could stretch the switch over the full width of the card.
    content.addWidget(projectMemory_, 0, Qt::AlignLeft);

    details_ = new QWidget(card);
    auto* detail = new QVBoxLayout(details_);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(10);
    detail->addWidget(SettingsStyle::divider(Qt::Horizontal, theme, details_));
    // Lies inside details_, so it disappears while project memory is off; hiding it does not
    // change whether it is checked.
    semanticMemory_ = StoredSettingControls::booleanSwitch(
        QStringLiteral("Semantic Memory (On-Device RAG)"), defaults,
        SystemPromptAssembler::kSemanticMemoryEnabledKey, true, theme, details_);
    detail->addWidget(semanticMemory_, 0, Qt::AlignLeft);
    detail->addWidget(SettingsStyle::finePrint(
        QStringLiteral(
            "Retrieves only the most relevant memories: by meaning where the local model server offers an "
            "embedding model, else by shared words with the built-in embedder (\"car\" then does not find "
            "\"automobile\"). Fully on-device — nothing leaves the machine."),
        theme, details_));

    countsRow_ = new QWidget(details_);
    auto* row = new QHBoxLayout(countsRow_);
    row->setContentsMargins(0, 0, 0, 0);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    const auto countLine = [&](const QString& text) {
        QLabel* made = SettingsStyle::label(text, Typography::captionSmall(), theme,
                                            SettingsStyle::secondaryText(), countsRow_);
        lines->addWidget(made);
        return made;
    };
    // This line keeps its text; the two below start empty and are filled by showCounts, which also
    // picks the ones to show.
    counting_ = countLine(QStringLiteral("Counting…"));
    summaries_ = countLine(QString());
    semantic_ = countLine(QString());
    row->addLayout(lines);
    row->addStretch();
    QPushButton* clearAll =
        SettingsStyle::plainButton(QStringLiteral("Clear all"), Typography::captionSmallSemibold(), theme,
                                   &ThemePalette::effectiveAccentLightVariant, countsRow_);
    clearAll_ = clearAll;
    row->addWidget(clearAll);
    detail->addWidget(countsRow_);
    noDirectory_ = SettingsStyle::finePrint(
        QStringLiteral("Set a working directory in Workspace to store memory."), theme, details_);
    detail->addWidget(noDirectory_);
    content.addWidget(details_);

    // The directory is read at the click, so the current folder is meant and not the one the tab
    // was built with.
    connect(clearAll, &QAbstractButton::clicked, this,
            [this] { counts_.clearAll(viewModel_.workingDirectory()); });
    connect(&counts_, &ProjectMemoryCounts::changed, this, &MemoryTab::showCounts);
    connect(projectMemory_, &QAbstractButton::toggled, details_, &QWidget::setVisible);
    connect(&viewModel_, &ChatViewState::workingDirectoryChanged, this, [this] {
        showDirectoryState();
        counts_.refresh(viewModel_.workingDirectory());
    });
    // toggled fires only when the switch changes, so its starting state has to be applied once by
    // hand. The same goes for the two calls below, which otherwise wait for a signal.
    details_->setVisible(projectMemory_->isChecked());
    showDirectoryState();
    showCounts();
    // Counted whatever the switches say; they only decide what shows.
    counts_.refresh(viewModel_.workingDirectory());
}

QString MemoryTab::countText() const {
    // Goes by isCounting and not by what is visible, so it also answers while the tab or details_
    // is hidden.
    return counts_.isCounting() ? counting_->text() : summaries_->text() + u'\n' + semantic_->text();
}

void MemoryTab::showCounts() {
    const bool counting = counts_.isCounting();
    counting_->setVisible(counting);
    summaries_->setVisible(!counting);
    semantic_->setVisible(!counting);
    // Both texts are written even during a count, while their labels are hidden; the next changed
    // signal writes them again.
    summaries_->setText(QStringLiteral("%1 plain-text entries").arg(counts_.count().summaries));
    semantic_->setText(QStringLiteral("%1 semantic vectors").arg(counts_.count().semantic));
}

void MemoryTab::showDirectoryState() {
    // The counts row and the hint exclude each other. Both lie in details_, so neither is on
    // screen while that is hidden, but their own state is kept for when it returns.
    const bool none = viewModel_.workingDirectory().isEmpty();
    countsRow_->setVisible(!none);
    // Hidden in its own right too: a click that reaches it anyway finds no folder.
    clearAll_->setVisible(!none);
    noDirectory_->setVisible(none);
}

} // namespace tolva

#include "moc_memory_tab.cpp"
