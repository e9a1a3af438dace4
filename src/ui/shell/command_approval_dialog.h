#pragma once

#include "core/exec_approvals.h"
#include "engine/pending_system_run_approval.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

class QPushButton;
class QWidget;

namespace tolva {

class ChatViewModel;

// Asks whether one shell command may run. It shows the program's resolved path,
// a blank line and the whole command (with where it runs, what the project
// decides of it and whether it runs confined, as the gate words them), as plain
// text in which nothing can hide the rest (ApprovalText::visible), and answers exactly the
// request it was opened for: "Run Once", "Always Allow" and "Run unconfined
// once" where the request offers them, "Deny". No button is a default one, so
// Return answers nothing; Escape or closing the window denies. When the request is answered
// elsewhere (from a notification, by a cancelled run) the dialog closes without
// answering anything. It deletes itself once closed.
class CommandApprovalDialog final : public QDialog {
    Q_OBJECT

public:
    inline static const QString kTitle = QStringLiteral("Allow this command?");
    inline static const QString kRunOnceText = QStringLiteral("Run Once");
    inline static const QString kAlwaysAllowText = QStringLiteral("Always Allow");
    inline static const QString kRunUnconfinedOnceText = QStringLiteral("Run unconfined once");
    inline static const QString kDenyText = QStringLiteral("Deny");

    CommandApprovalDialog(ChatViewModel& viewModel, PendingSystemRunApproval request,
                          QWidget* parent = nullptr);

    const QUuid& requestId() const { return request_.id; }
    // The resolved path, a blank line, the command with its secrets masked, all
    // of it made visible.
    static QString message(const PendingSystemRunApproval& request);

    // Closes without answering.
    void dismiss();

public Q_SLOTS:
    // Escape and the window's close button deny the request.
    void reject() override;

private:
    QPushButton* addAnswerButton(const QString& text, SystemRunApprovalResponse response);
    void answer(SystemRunApprovalResponse response);
    void pendingRequestChanged();

    ChatViewModel& viewModel_;
    const PendingSystemRunApproval request_;
};

// Puts the shell commands that wait for approval before the user one at a time,
// in the view model's order, each in its own dialog over `host`.
class CommandApprovalPrompt final : public QObject {
    Q_OBJECT

public:
    CommandApprovalPrompt(ChatViewModel& viewModel, QWidget& host);

    // The dialog on screen; null while nothing waits.
    CommandApprovalDialog* dialog() const { return dialog_; }

private:
    void showPending();

    ChatViewModel& viewModel_;
    QWidget& host_;
    QPointer<CommandApprovalDialog> dialog_;
};

} // namespace tolva
