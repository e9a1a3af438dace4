#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <deque>
#include <memory>

namespace tolva {

// Puts an approval request before the user outside the window (a system
// notification with Approve and Deny). The answer comes back through
// DaemonApprovalCoordinator::answer with the request's id.
class ApprovalNotifier {
public:
    virtual ~ApprovalNotifier() = default;
    // False when nothing could be shown: then nobody can answer.
    virtual bool notifyApprovalNeeded(const QUuid& conversationId, const QString& conversationTitle,
                                      const QString& command, const QString& approvalId) = 0;
    // The request is settled (answered, timed out, cancelled): its notification may go.
    virtual void withdrawApproval(const QString& approvalId) { Q_UNUSED(approvalId); }

    // No notification service yet: shows nothing, and says so in the log.
    static ApprovalNotifier& none();
};

// Asks the user to approve actions of autonomous runs and of writes to protected
// files. Requests wait side by side, each under a fresh id, and each is answered
// exactly once: by the user's answer, the time-out, or the cancellation of the run
// that asked, whichever comes first; later answers find nothing. GUI thread only.
class DaemonApprovalCoordinator : public QObject {
    Q_OBJECT

public:
    struct PendingApproval {
        QString id;
        QString action;
        bool operator==(const PendingApproval&) const = default;
    };

    inline static const QString kConversationTitle = QStringLiteral("Autonomous Daemon");

    DaemonApprovalCoordinator(ApprovalNotifier& notifier, Clock& clock, QObject* parent = nullptr);
    // Denies whatever still waits.
    ~DaemonApprovalCoordinator() override;

    // The application's coordinator. Until a notification service exists it can
    // show nothing, so it denies every request at once (and logs that).
    static DaemonApprovalCoordinator& shared();

    // True on approve. False on deny, when `timeout` passes first, when
    // `cancellation` is cancelled, and at once when the request cannot be shown.
    QCoro::Task<bool> requestApproval(QString action, Clock::Duration timeout,
                                      CancellationToken cancellation = CancellationToken());

    // Answers the waiting request with this id. False, changing nothing, when no
    // such request waits (answered already, timed out, or never issued).
    bool answer(const QString& approvalId, bool approved);

    // The requests waiting for an answer, oldest first.
    QList<PendingApproval> pending() const;

    // Who shows the requests from now on; the application puts its notification
    // service in, and none() back before that goes. Requests already shown keep
    // their answer path.
    void setNotifier(ApprovalNotifier& notifier) { notifier_ = &notifier; }

Q_SIGNALS:
    void pendingChanged();

private:
    struct Waiter;

    bool settle(const QString& approvalId, bool approved);

    ApprovalNotifier* notifier_;
    Clock& clock_;
    std::deque<std::shared_ptr<Waiter>> pending_;
    bool closing_ = false;
};

} // namespace tolva
