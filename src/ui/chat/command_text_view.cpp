/*
 * Builds a read-only view of a command and fixes its height from the number of lines in the text,
 * held between a lower and an upper limit.
 */
#include "ui/chat/command_text_view.h"

#include "ui/kit/typography.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextOption>

#include <algorithm>

namespace tolva {

namespace {

constexpr int kMinimumLines = 3;
constexpr int kMaximumLines = 12;

} // namespace

QPlainTextEdit* commandTextView(const QString& text, QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setFont(Typography::code());
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setPlainText(text);
    const QFontMetrics metrics(view->font());
    // The last line has no break after it, hence the 1 added: two lines are raised to 3 rows, 7
    // stay 7 and 20 are held to 12.
    const int lines = std::clamp(static_cast<int>(text.count(u'\n')) + 1, kMinimumLines, kMaximumLines);
    view->setFixedHeight(lines * metrics.lineSpacing() + 2 * view->frameWidth() +
                         static_cast<int>(2 * view->document()->documentMargin()));
    return view;
}

} // namespace tolva
