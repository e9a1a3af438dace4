#pragma once

#include "core/cancellation_token.h"
#include "core/exec_approvals.h"
#include "engine/pending_system_run_approval.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

class SystemRunApprovalNotifier;
class SystemRunApprover;

// The guarded shell commands waiting for the user's answer, shown one at a
// time in the approval prompt. GUI thread only.
class SystemRunApprovalQueue {
public:
    virtual ~SystemRunApprovalQueue() = default;

    // The command the approval prompt shows; others wait behind it.
    virtual const std::optional<PendingSystemRunApproval>& pendingSystemRunApproval() const = 0;
    // How many commands wait for an answer, the one the prompt shows included.
    virtual qsizetype waitingSystemRunApprovals() const = 0;
    // Shell-command approvals the user denied since the last user message.
    virtual int approvalDenialsSinceLastRun() const = 0;

    // Answers the approval request shown in pendingSystemRunApproval, then shows
    // the next waiting one. Nothing waiting: no effect.
    virtual void respondToSystemRunApproval(SystemRunApprovalResponse response) = 0;
    // The same, only when `approvalId` is the request shown: an answer given to a
    // prompt that has meanwhile been replaced reaches nothing.
    virtual void respondToSystemRunApproval(SystemRunApprovalResponse response, const QUuid& approvalId) = 0;

    // Puts a command before the user and completes with the answer. Requests wait
    // in turn; none replaces another. A cancelled run's requests are denied. An
    // answer the prompt did not offer counts as "allow once".
    virtual QCoro::Task<SystemRunApprovalResponse>
    requestSystemRunApproval(QString command, QString resolvedPath, SystemRunApprovalOffers offers = {}) = 0;
    // The same, denied (without counting as the user's denial) when
    // `cancellation` fires first; `shown` is called once when the request
    // becomes the one shown.
    virtual QCoro::Task<SystemRunApprovalResponse>
    requestSystemRunApproval(QString command, QString resolvedPath, SystemRunApprovalOffers offers,
                             CancellationToken cancellation,
                             std::function<void(const PendingSystemRunApproval&)> shown) = 0;

    // The approver the guarded command tools ask through: its requests join this
    // queue, its decisions go to the view's systemRunHistory, and `notifier`
    // hears of each request once it is shown, with that request's own id. Holds
    // the queue weakly; once it is gone every request is denied.
    virtual std::shared_ptr<SystemRunApprover> makeSystemRunApprover(SystemRunApprovalNotifier& notifier) = 0;

protected:
    SystemRunApprovalQueue() = default;
};

} // namespace tolva
