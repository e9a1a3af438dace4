/*
 * Makes the parts that command dialogs share: a text view sized to its content, a heading that
 * also sets up the dialog around it, and an answer button. One minimum width serves both the
 * dialog and the view's estimate of wrapped rows, so the two have to change together.
 */
#include "ui/chat/command_dialog_parts.h"

#include "ui/kit/typography.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextOption>
#include <algorithm>

namespace tolva {

namespace {

constexpr int kMinimumWidth = 460;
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
    // Lines as they wrap at the dialog's narrowest, so a long line does not push
    // the rest of the command out of a box sized for fewer.
    const int perLine =
        std::max(1, (kMinimumWidth - 4 * view->frameWidth()) / std::max(1, metrics.averageCharWidth()));
    // Each line is rounded up to whole rows and an empty one still takes a row: at 50 characters
    // per row, lines of 0, 50 and 51 characters give 1 + 1 + 2 = 4.
    int wrapped = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        wrapped += std::max<int>(1, static_cast<int>((line.size() + perLine - 1) / perLine));
    }
    const int lines = std::clamp(wrapped, kMinimumLines, kMaximumLines);
    view->setFixedHeight(lines * metrics.lineSpacing() + 2 * view->frameWidth() +
                         static_cast<int>(2 * view->document()->documentMargin()));
    return view;
}

QLabel* commandDialogHeading(QDialog& dialog, const QString& title) {
    dialog.setWindowTitle(title);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumWidth(kMinimumWidth);
    // The signal comes for accept and reject alike. Since the dialog is deleted through the event
    // loop, it must be created with new, and a caller must not keep its pointer past closing.
    QObject::connect(&dialog, &QDialog::finished, &dialog, &QObject::deleteLater);
    auto* heading = new QLabel(title, &dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Typography::heading3());
    return heading;
}

QPushButton* commandAnswerButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Return would then
    // press one.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace tolva
