#pragma once

#include "core/cancellation_token.h"
#include "core/exec_approvals.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

namespace tolva {

// Whom the guarded command tools ask before a command line runs, and where their
// decisions are recorded. Implemented above the tools (the chat engine).
class SystemRunApprover {
public:
    virtual ~SystemRunApprover() = default;

    // Puts the command line and the program it runs before the user; completes with
    // the answer, one of those `offers` names beside "allow once" and "deny".
    // Each request is answered once; a request whose `cancellation` fires is denied.
    virtual QCoro::Task<SystemRunApprovalResponse> request(QString command, QString resolvedPath,
                                                           SystemRunApprovalOffers offers,
                                                           CancellationToken cancellation) = 0;
    // One decision, allowed or not, for the session's history.
    virtual void record(SystemRunHistoryEntry entry) = 0;
};

// Tells the user outside the window that a command waits for approval. An answer
// given through the notification counts only for `approvalId`, the id of the
// request it was posted for.
class SystemRunApprovalNotifier {
public:
    virtual ~SystemRunApprovalNotifier() = default;
    virtual void notifyApprovalNeeded(const QUuid& conversationId, const QString& conversationTitle,
                                      const QString& command, const QUuid& approvalId) = 0;
    // The request was answered or ended: what was posted for it goes.
    virtual void withdrawApproval(const QUuid& approvalId) { Q_UNUSED(approvalId); }

    // Posts nothing.
    static SystemRunApprovalNotifier& none();
};

} // namespace tolva
