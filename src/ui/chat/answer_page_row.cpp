/*
 * Draws one page of markdown with a coloured bar beside it: the constructor puts a text view
 * inside fixed margins, and paintEvent fills part of the left margin with the agent mode's colour.
 * After construction only the mode can change here, and that costs a repaint but no new layout.
 */
#include "ui/chat/answer_page_row.h"

#include "ui/chat/markdown_text_view.h"
#include "ui/chat/message_row.h"
#include "ui/chat/message_row_style.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tolva {

namespace {

// Where the message row draws its text and its bar.
constexpr int kRowInset = 16;
// Added to kRowInset this puts the text 26 from the left edge; the bar covers 16 to 19, so 7 stay
// free between them.
constexpr int kModeBarInset = 10;

} // namespace

AnswerPageRow::AnswerPageRow(const QString& text, AgentMode agentMode, const BlockViewContext& blocks,
                             Clock& clock, QWidget* parent)
    : QWidget(parent), agentMode_(agentMode), markdown_(new MarkdownTextView(text, blocks, this, clock)) {
    setObjectName(QStringLiteral("AnswerPageRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kRowInset + kModeBarInset, 0, kRowInset, 0);
    column->addWidget(markdown_);
}

const QString& AnswerPageRow::text() const {
    return markdown_->text();
}

void AnswerPageRow::setAgentMode(AgentMode mode) {
    if (mode != agentMode_) {
        agentMode_ = mode;
        update();
    }
}

void AnswerPageRow::paintEvent(QPaintEvent*) {
    const QColor color = MessageRow::modeBorderColor(agentMode_);
    // A mode without a valid colour gets no bar, and the text keeps its inset.
    if (!color.isValid()) {
        return;
    }
    QPainter painter(this);
    MessageRowStyle::paintRoundedRect(painter, QRectF(kRowInset, 0, 3, height()), 2, color);
}

} // namespace tolva

#include "moc_answer_page_row.cpp"
