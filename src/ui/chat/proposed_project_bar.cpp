/*
 * Shows the folder proposed as working directory, and hides when there is no proposal. The
 * constructor builds the row once; after that follow() sets both the folder text and the
 * visibility, reading the proposal afresh from viewModel_ whenever either connected signal fires.
 */
#include "ui/chat/proposed_project_bar.h"

#include "engine/chat_commands.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace tolva {

ProposedProjectBar::ProposedProjectBar(ChatCommands& viewModel, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), theme_(theme) {
    setObjectName(QStringLiteral("ProposedProjectBar"));
    const ThemePalette palette = theme.palette();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(6);
    QLabel* icon = MessageRowStyle::label(QStringLiteral("\u2197"), Typography::bodySmall(), this);
    icon->setProperty("symbol", QStringLiteral("folder"));
    MessageRowStyle::setForeground(*icon, MessageRowStyle::resolve(palette.effectiveAccent(), *this));
    row->addWidget(icon);
    QLabel* text = MessageRowStyle::label(kText, Typography::captionSmallMedium(), this);
    MessageRowStyle::setForeground(*text, MessageRowStyle::resolve(palette.textSecondary(), *this));
    row->addWidget(text);
    // The sender's path, shown as plain text and in full: it is what the user agrees to.
    folder_ = MessageRowStyle::label(QString(), Typography::codeMicro(), this, true);
    folder_->setObjectName(QStringLiteral("ProposedFolder"));
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    MessageRowStyle::setForeground(*folder_, MessageRowStyle::resolve(palette.textPrimary(), *this));
    row->addWidget(folder_, 1);

    connect(&viewModel_, &ChatCommands::proposedWorkingDirectoryChanged, this, &ProposedProjectBar::follow);
    connect(&viewModel_, &ChatCommands::currentConversationChanged, this, &ProposedProjectBar::follow);
    // The signals tell only of later changes; a proposal that already stands is picked up here.
    follow();
}

// Asks isHidden() rather than isVisible(), so the folder is still reported while only an ancestor
// of the bar is hidden.
QString ProposedProjectBar::shownFolder() const {
    return isHidden() ? QString() : folder_->text();
}

void ProposedProjectBar::follow() {
    const std::optional<QString> proposed = viewModel_.proposedWorkingDirectory();
    folder_->setText(proposed.value_or(QString()));
    // Presence decides, not content: nullopt hides the bar, while a present but empty string shows
    // it with a blank folder.
    setVisible(proposed.has_value());
}

void ProposedProjectBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Resolved at each paint, so the fill takes the theme's card colour of that moment.
    painter.fillRect(rect(), MessageRowStyle::resolve(theme_.palette().bgCard(), *this));
}

} // namespace tolva

#include "moc_proposed_project_bar.cpp"
