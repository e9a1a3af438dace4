/*
 * Shows a search field with a match count, both driven by the view model. Typing, the close button
 * and Escape write only to the view model; its signals then call follow, which brings visibility,
 * text, count and focus in line. A change made elsewhere therefore takes the same path as one made
 * in the bar.
 */
#include "ui/chat/conversation_search_bar.h"

#include "engine/chat_view_state.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>

namespace tolva {

ConversationSearchBar::ConversationSearchBar(ChatViewState& viewModel, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), theme_(theme) {
    setObjectName(QStringLiteral("ConversationSearchBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    auto* glyph = new MessageRowGlyph(QStringLiteral("magnifyingglass"), 12, this);
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(kPlaceholder);
    field_->setFont(Typography::captionSmallMedium());
    field_->setFrame(false);
    row->addWidget(field_, 1);
    matchLabel_ = MessageRowStyle::label(QString(), Typography::micro(), this);
    row->addWidget(matchLabel_, 0, Qt::AlignVCenter);
    close_ = new MessageRowButton(QStringLiteral("xmark"), 10, QString(), Typography::micro(), 0, this);
    close_->textLabel()->hide();
    close_->glyph()->setBold(true);
    close_->setFixedSize(20, 20);
    close_->row()->setAlignment(Qt::AlignCenter);
    close_->setAccessibleName(QStringLiteral("Close search"));
    row->addWidget(close_, 0, Qt::AlignVCenter);
    // Escape closes the bar also while the field has the focus.
    auto* escape =
        new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &ConversationSearchBar::close);
    connect(close_, &QAbstractButton::clicked, this, &ConversationSearchBar::close);
    // This signal is sent for the user's edits but not for setText, so the text that follow puts
    // into the field is not written back to the view model.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { viewModel_.setConversationSearchText(text); });
    followTheme(theme, this, [this, glyph] {
        const QColor muted = theme_.resolve(theme_.palette().textMuted());
        glyph->setColor(muted);
        close_->setContentColor(muted);
        update();
        // The label's colour depends on the count as well as the theme, so it is set again there.
        follow();
    });
    connect(&viewModel_, &ChatViewState::conversationSearchVisibleChanged, this,
            &ConversationSearchBar::follow);
    connect(&viewModel_, &ChatViewState::conversationSearchTextChanged, this, &ConversationSearchBar::follow);
    // Another conversation can give another count for the same text.
    connect(&viewModel_, &ChatViewState::currentConversationChanged, this, &ConversationSearchBar::follow);
    // Takes over the state the view model already has, as the signals tell only of later changes.
    follow();
}

int ConversationSearchBar::matchCount(const QString& searchText, const QList<Message>& messages) {
    const QString needle = searchText.toLower();
    // This return is also what keeps the loop below finite: an empty needle is found at every
    // position and has no length to move the search on.
    if (needle.isEmpty()) {
        return 0;
    }
    int count = 0;
    for (const Message& message : messages) {
        const QString haystack = message.content.toLower();
        // The search resumes behind the match just found, so "aa" occurs twice in "aaaa", at 0 and
        // 2, and once in "aaa".
        for (qsizetype at = haystack.indexOf(needle); at >= 0;
             at = haystack.indexOf(needle, at + needle.size())) {
            ++count;
        }
    }
    return count;
}

QString ConversationSearchBar::matchLabelText(int count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" match") : QStringLiteral(" matches"));
}

// Works on the view model alone, so a caller needs no pointer to the bar; an existing bar follows
// through its signals.
void ConversationSearchBar::toggle(ChatViewState& viewModel) {
    if (viewModel.conversationSearchVisible()) {
        viewModel.setConversationSearchVisible(false);
        viewModel.setConversationSearchText(QString());
    } else {
        viewModel.setConversationSearchVisible(true);
    }
}

void ConversationSearchBar::close() {
    viewModel_.setConversationSearchVisible(false);
    // Clearing the text as well lets the bar open empty the next time.
    viewModel_.setConversationSearchText(QString());
}

void ConversationSearchBar::follow() {
    const bool visible = viewModel_.conversationSearchVisible();
    setVisible(visible);
    const QString& text = viewModel_.conversationSearchText();
    // When the change came from typing, the field already holds the text. Setting it again would
    // move the cursor to the end and clear the undo history.
    if (field_->text() != text) {
        field_->setText(text);
    }
    matchLabel_->setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        // Messages are searched only when there is a text; otherwise the hidden label keeps its
        // old content.
        const int count = matchCount(text, viewModel_.filteredMessages());
        matchLabel_->setText(matchLabelText(count));
        QColor colour = theme_.resolve(theme_.palette().textMuted());
        // No match replaces the muted colour with red at 70 percent opacity.
        if (count < 1) {
            colour = SystemColor::red();
            colour.setAlphaF(0.7);
        }
        MessageRowStyle::setForeground(*matchLabel_, colour);
    }
    // Only the step from hidden to shown takes the focus. This method also runs for changes of
    // text, conversation and theme, and would otherwise pull the focus away from wherever the user
    // is working. As shown_ starts out false, a bar created while the search is already visible
    // asks for it too.
    if (visible && !shown_) {
        field_->setFocus(Qt::OtherFocusReason);
    }
    shown_ = visible;
}

void ConversationSearchBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme_.resolve(theme_.palette().bgElevated()));
    // The line lies on the bottom pixel row, at y 31 for a height of 32, and is drawn after the
    // background, which would otherwise cover it.
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme_.resolve(theme_.palette().borderSubtle()));
}

} // namespace tolva

#include "moc_conversation_search_bar.cpp"
