#include "brain/daemon_approval_coordinator.h"

#include "core/uuid_text.h"
#include "os/tolva_logger.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <coroutine>
#include <optional>

namespace tolva {

namespace {

class NoApprovalNotifier final : public ApprovalNotifier {
public:
    bool notifyApprovalNeeded(const QUuid&, const QString&, const QString&,
                              const QString& approvalId) override {
        // The action text is not logged: it may quote a call's arguments.
        qCWarning(TolvaLogger::brain, "No notification service can ask for approval %s; it is denied",
                  qUtf8Printable(approvalId));
        return false;
    }
};

} // namespace

// One request waiting for its answer. The asking coroutine suspends on it and is
// resumed exactly once; it leaves the queue before it is.
struct DaemonApprovalCoordinator::Waiter {
    struct Awaiter {
        std::shared_ptr<Waiter> waiter;

        bool await_ready() const noexcept { return waiter->answer.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->continuation = handle; }
        bool await_resume() const noexcept { return *waiter->answer; }
    };

    PendingApproval request;
    std::optional<bool> answer;
    std::coroutine_handle<> continuation;
    std::unique_ptr<ClockTimer> timeout;
    CancellationRegistration cancellation;

    void resume(bool approved) {
        answer = approved;
        timeout.reset();
        cancellation.reset();
        if (auto waiting = std::exchange(continuation, {})) {
            waiting.resume();
        }
    }
};

ApprovalNotifier& ApprovalNotifier::none() {
    static NoApprovalNotifier notifier;
    return notifier;
}

DaemonApprovalCoordinator::DaemonApprovalCoordinator(ApprovalNotifier& notifier, Clock& clock,
                                                     QObject* parent)
    : QObject(parent), notifier_(&notifier), clock_(clock) {}

DaemonApprovalCoordinator::~DaemonApprovalCoordinator() {
    closing_ = true;
    const auto waiting = std::exchange(pending_, {});
    for (const auto& waiter : waiting) {
        waiter->resume(false);
    }
}

DaemonApprovalCoordinator& DaemonApprovalCoordinator::shared() {
    static DaemonApprovalCoordinator coordinator(ApprovalNotifier::none(), Clock::system());
    return coordinator;
}

QCoro::Task<bool> DaemonApprovalCoordinator::requestApproval(QString action, Clock::Duration timeout,
                                                             CancellationToken cancellation) {
    if (closing_ || cancellation.isCancelled()) {
        co_return false;
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->request = PendingApproval{uuidText(QUuid::createUuid()), std::move(action)};
    const QString id = waiter->request.id;
    // Queued before anyone hears of it: an answer may come back while the
    // notification is still being posted.
    pending_.push_back(waiter);
    // The timer belongs to the waiter, which the coordinator holds: it cannot fire
    // once either is gone.
    waiter->timeout = clock_.schedule(timeout, [this, id] { settle(id, false); });
    // A cancellation may come from anywhere: it is answered on this object's thread.
    waiter->cancellation = cancellation.onCancel([guard = QPointer<DaemonApprovalCoordinator>(this), id] {
        if (guard) {
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, id] {
                    if (guard) {
                        guard->settle(id, false);
                    }
                },
                Qt::QueuedConnection);
        }
    });
    Q_EMIT pendingChanged();
    if (!notifier_->notifyApprovalNeeded(QUuid::createUuid(), kConversationTitle, waiter->request.action,
                                         id)) {
        // Nobody can answer: waiting out the time-out would only stall the run.
        settle(id, false);
    }

    // Only the waiter is touched after the answer: the coordinator may be gone by then.
    Waiter::Awaiter awaiter{std::move(waiter)};
    const bool approved = co_await awaiter;
    co_return approved;
}

bool DaemonApprovalCoordinator::answer(const QString& approvalId, bool approved) {
    return settle(approvalId, approved);
}

bool DaemonApprovalCoordinator::settle(const QString& approvalId, bool approved) {
    const auto found = std::find_if(pending_.begin(), pending_.end(),
                                    [&](const auto& waiter) { return waiter->request.id == approvalId; });
    if (found == pending_.end()) {
        return false;
    }
    const std::shared_ptr<Waiter> waiter = *found;
    pending_.erase(found);
    Q_EMIT pendingChanged();
    notifier_->withdrawApproval(approvalId);
    // Last: the resumed request may ask again at once.
    waiter->resume(approved);
    return true;
}

QList<DaemonApprovalCoordinator::PendingApproval> DaemonApprovalCoordinator::pending() const {
    QList<PendingApproval> requests;
    requests.reserve(qsizetype(pending_.size()));
    for (const auto& waiter : pending_) {
        requests.append(waiter->request);
    }
    return requests;
}

} // namespace tolva

#include "moc_daemon_approval_coordinator.cpp"
