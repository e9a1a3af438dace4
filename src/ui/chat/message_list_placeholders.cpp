/*
 * Shows a step label above a column with one row for each tool call and updates it in place. The
 * constructor lays out the label and an empty inner layout. Each setCalls then rewrites the label,
 * matches the rows it has to the new calls by id, makes or deletes the rest, and leaves rows_ in
 * the order of the calls.
 */
#include "ui/chat/message_list_placeholders.h"

#include "ui/chat/live_tool_call_row.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tolva {

namespace {

QLabel* mutedLabel(const QString& text, const QFont& font, ThemeManager& theme, QWidget* parent, bool wrap = false) {
    QLabel* label = MessageRowStyle::label(text, font, parent, wrap);
    followTheme(theme, label,
                [label, &theme] { MessageRowStyle::setForeground(*label, theme.resolve(theme.palette().textMuted())); });
    return label;
}

} // namespace

ToolTimelinePlaceholder::ToolTimelinePlaceholder(ThemeManager& theme, Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), clock_(clock) {
    setObjectName(QStringLiteral("ToolTimeline"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 3, 0, 3);
    column->setSpacing(4);
    stepLabel_ = mutedLabel(QString(), Typography::micro(), theme_, this);
    stepLabel_->setContentsMargins(16, 0, 16, 0);
    column->addWidget(stepLabel_);
    list_ = new QVBoxLayout();
    list_->setSpacing(4);
    column->addLayout(list_);
}

void ToolTimelinePlaceholder::setCalls(const QList<ToolCallStatus>& calls, std::optional<int> step,
                                       std::optional<int> stepMax) {
    // Step 2 with a maximum of 5 reads "Step 2 of 5", without one "Step 2"; with no step the label
    // is emptied and hidden.
    stepLabel_->setVisible(step.has_value());
    stepLabel_->setText(step ? (stepMax ? QStringLiteral("Step %1 of %2").arg(*step).arg(*stepMax)
                                        : QStringLiteral("Step %1").arg(*step))
                             : QString());
    // Rows follow their call by id, so a running row keeps its animation.
    QList<EnhancedToolCallRow*> kept;
    for (const ToolCallStatus& call : calls) {
        const auto found = std::ranges::find_if(rows_, [&](EnhancedToolCallRow* row) { return row->tool().id == call.id; });
        EnhancedToolCallRow* row = nullptr;
        if (found != rows_.end()) {
            row = *found;
            // Once taken out, a row cannot be claimed by a second call with the same id, and what
            // is left in rows_ after the loop is the rows without a call.
            rows_.erase(found);
            row->setTool(call);
        } else {
            row = new EnhancedToolCallRow(call, theme_, clock_, this);
        }
        kept.append(row);
    }
    qDeleteAll(rows_);
    rows_ = kept;
    for (EnhancedToolCallRow* row : rows_) {
        // Taking each row out and adding it at the end puts the layout in call order; removeWidget
        // does not delete the widget.
        list_->removeWidget(row);
        list_->addWidget(row);
    }
}

} // namespace tolva
