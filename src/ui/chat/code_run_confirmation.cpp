/*
 * Lays out the question from top to bottom: heading, folder line, command text, then the row of
 * answers. The shared command dialog helpers make the heading, the text view and both buttons, and
 * the clicks go straight to QDialog's accept and reject, so a caller reads the answer from the
 * dialog's result.
 */
#include "ui/chat/code_run_confirmation.h"

#include "ui/chat/command_dialog_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace tolva {

// The initialisers run in the order the members are declared: command_ has to stay ahead of
// commandView_, which is built from the member after the parameter was moved away.
CodeRunConfirmation::CodeRunConfirmation(QString command, QString folder, QWidget* parent)
    : QDialog(parent), command_(std::move(command)), folder_(std::move(folder)),
      commandView_(commandTextView(command_, this)), runButton_(commandAnswerButton(kRunText, this)),
      cancelButton_(commandAnswerButton(kCancelText, this)) {
    setObjectName(QStringLiteral("CodeRunConfirmation"));
    QLabel* title = commandDialogHeading(*this, kTitle);
    auto* where = new QLabel(folderText(), this);
    where->setObjectName(QStringLiteral("CodeRunFolder"));
    where->setTextFormat(Qt::PlainText);
    where->setWordWrap(true);

    commandView_->setObjectName(QStringLiteral("CodeRunCommand"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(runButton_);
    connect(runButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->addWidget(title);
    column->addWidget(where);
    column->addWidget(commandView_);
    column->addLayout(buttons);
    // Focus starts on the command text, so a stray Space does not press an answer.
    commandView_->setFocus(Qt::OtherFocusReason);
}

QString CodeRunConfirmation::folderText() const {
    return QStringLiteral("Runs in %1:").arg(folder_);
}

} // namespace tolva

#include "moc_code_run_confirmation.cpp"
