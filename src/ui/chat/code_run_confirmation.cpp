#include "ui/chat/code_run_confirmation.h"

#include "ui/chat/command_text_view.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tolva {

namespace {

constexpr int kMinimumWidth = 460;

QPushButton* answerButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

CodeRunConfirmation::CodeRunConfirmation(QString command, QString folder, QWidget* parent)
    : QDialog(parent), command_(std::move(command)), folder_(std::move(folder)),
      commandView_(commandTextView(command_, this)), runButton_(answerButton(kRunText, this)),
      cancelButton_(answerButton(kCancelText, this)) {
    setObjectName(QStringLiteral("CodeRunConfirmation"));
    setWindowTitle(kTitle);
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(kMinimumWidth);
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    auto* title = new QLabel(kTitle, this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Typography::heading3());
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
    commandView_->setFocus(Qt::OtherFocusReason);
}

QString CodeRunConfirmation::folderText() const {
    return QStringLiteral("Runs in %1:").arg(folder_);
}

} // namespace tolva
