/*
 * Puts a pending shell command before the user and carries the answer back to the view model. The
 * prompt opens a dialog for the pending request; a button or Escape reaches answer(), which
 * responds with that request's own id and then closes the window. Prompt and dialog both listen to
 * pendingSystemRunApprovalChanged, so a request settled elsewhere closes its dialog without a
 * second answer. Either listener may run first, and the dialog may be gone before the other looks,
 * hence the QPointers.
 */
#include "ui/shell/command_approval_dialog.h"

#include "engine/chat_view_model.h"
#include "tools/dispatch/approval_text.h"
#include "tools/secret_masking.h"
#include "ui/chat/command_dialog_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

CommandApprovalDialog::CommandApprovalDialog(ChatViewModel& viewModel, PendingSystemRunApproval request,
                                             QWidget* parent)
    : QDialog(parent), viewModel_(viewModel), request_(std::move(request)) {
    setObjectName(QStringLiteral("CommandApprovalDialog"));
    QLabel* title = commandDialogHeading(*this, kTitle);

    // The command comes from the model: it is shown whole (its secrets masked), as plain text, in a
    // view that wraps anywhere and scrolls rather than cutting it off.
    QPlainTextEdit* messageView = commandTextView(message(request_), this);
    messageView->setObjectName(QStringLiteral("CommandApprovalMessage"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(addAnswerButton(kRunOnceText, SystemRunApprovalResponse::allowOnce));
    if (request_.offersAlwaysAllow) {
        buttons->addWidget(addAnswerButton(kAlwaysAllowText, SystemRunApprovalResponse::allowAlways));
    }
    if (request_.offersUnconfinedOnce) {
        QPushButton* unconfined =
            addAnswerButton(kRunUnconfinedOnceText, SystemRunApprovalResponse::runUnconfinedOnce);
        unconfined->setToolTip(QStringLiteral(
            "Runs this command once without confinement, so it can write outside the project "
            "(a global install, say). Nothing is remembered: the next run is confined again."));
        buttons->addWidget(unconfined);
    }
    buttons->addWidget(addAnswerButton(kDenyText, SystemRunApprovalResponse::deny));

    auto* column = new QVBoxLayout(this);
    column->addWidget(title);
    column->addWidget(messageView);
    column->addLayout(buttons);

    // Keyboard focus starts on the text, away from every button.
    messageView->setFocus(Qt::OtherFocusReason);
    connect(&viewModel_, &ChatViewModel::pendingSystemRunApprovalChanged, this,
            &CommandApprovalDialog::pendingRequestChanged);
}

QString CommandApprovalDialog::message(const PendingSystemRunApproval& request) {
    // The user judges what runs by its shape; a password in it is shown to nobody,
    // and nothing in it may hide, reorder or push out of sight what follows.
    return ApprovalText::visible(request.resolvedPath + QStringLiteral("\n\n") +
                                 SecretMasking::maskText(request.command));
}

QPushButton* CommandApprovalDialog::addAnswerButton(const QString& text, SystemRunApprovalResponse response) {
    QPushButton* button = commandAnswerButton(text, this);
    connect(button, &QPushButton::clicked, this, [this, response] { answer(response); });
    return button;
}

// The response can change the pending request while the call is still running, which may close and
// destroy this dialog. The guard is taken beforehand, and no member is touched afterwards unless
// it still points here.
void CommandApprovalDialog::answer(SystemRunApprovalResponse response) {
    const QPointer<CommandApprovalDialog> self(this);
    viewModel_.respondToSystemRunApproval(response, request_.id);
    if (self) {
        dismiss();
    }
}

// Goes to QDialog::done() directly, because reject() is overridden to answer: closing through it
// would deny a request that was already settled.
void CommandApprovalDialog::dismiss() {
    QDialog::done(QDialog::Rejected);
}

void CommandApprovalDialog::reject() {
    answer(SystemRunApprovalResponse::deny);
}

// The id is compared because another request may have taken this one's place. A change signal that
// leaves the same request pending keeps the dialog open.
void CommandApprovalDialog::pendingRequestChanged() {
    const auto& pending = viewModel_.pendingSystemRunApproval();
    if (!pending || pending->id != request_.id) {
        dismiss();
    }
}

CommandApprovalPrompt::CommandApprovalPrompt(ChatViewModel& viewModel, QWidget& host)
    : QObject(&host), viewModel_(viewModel), host_(host) {
    connect(&viewModel_, &ChatViewModel::pendingSystemRunApprovalChanged, this,
            &CommandApprovalPrompt::showPending);
    // A request that was already waiting before the connection sends no further signal, so it is
    // picked up here.
    showPending();
}

// The stale dialog goes first, then a new one may open. With A on screen and B pending, the first
// test dismisses A and the second finds no dialog, so B opens. With A still pending, the second
// test returns and A stays.
void CommandApprovalPrompt::showPending() {
    const auto& pending = viewModel_.pendingSystemRunApproval();
    if (dialog_ && (!pending || dialog_->requestId() != pending->id)) {
        dialog_->dismiss();
        // Cleared by hand: a QPointer turns null when its object is destroyed, which may be later
        // than the dismissal, and until then it would keep the next request from opening.
        dialog_ = nullptr;
    }
    if (!pending || dialog_) {
        return;
    }
    dialog_ = new CommandApprovalDialog(viewModel_, *pending, &host_);
    // open() returns at once instead of waiting for the answer, so the outcome arrives through the
    // dialog's own slots.
    dialog_->open();
}

} // namespace tolva

#include "moc_command_approval_dialog.cpp"
