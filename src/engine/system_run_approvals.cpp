#include "engine/chat_view_model.h"
#include "engine/chat_view_model_private.h"
#include "tools/exec/system_run_approver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <memory>
#include <utility>

namespace tolva {

namespace {

// The guarded command tools' way to the view model's approval queue and history.
class ViewModelSystemRunApprover final : public SystemRunApprover {
public:
    ViewModelSystemRunApprover(ChatViewModel& viewModel, SystemRunApprovalNotifier& notifier)
        : viewModel_(&viewModel), notifier_(notifier) {}

    QCoro::Task<SystemRunApprovalResponse> request(QString command, QString resolvedPath,
                                                   SystemRunApprovalOffers offers,
                                                   CancellationToken cancellation) override {
        if (!viewModel_) {
            co_return SystemRunApprovalResponse::deny;
        }
        SystemRunApprovalNotifier& notifier = notifier_;
        auto notified = std::make_shared<std::optional<QUuid>>();
        QCoro::Task<SystemRunApprovalResponse> asking = viewModel_->requestSystemRunApproval(
            std::move(command), std::move(resolvedPath), offers, std::move(cancellation),
            [viewModel = viewModel_, &notifier, notified](const PendingSystemRunApproval& shown) {
                if (!viewModel || !viewModel->currentConversation()) {
                    return;
                }
                const Conversation& conversation = *viewModel->currentConversation();
                *notified = shown.id;
                notifier.notifyApprovalNeeded(conversation.id, conversation.title, shown.resolvedPath,
                                              shown.id);
            });
        const SystemRunApprovalResponse answer = co_await asking;
        // Answered in the window, through the notification or by the run's end:
        // the notification must not offer an answer any more.
        if (*notified) {
            notifier.withdrawApproval(**notified);
        }
        co_return answer;
    }

    void record(SystemRunHistoryEntry entry) override {
        if (!viewModel_) {
            return;
        }
        QList<SystemRunHistoryEntry> history = viewModel_->systemRunHistory();
        history.append(std::move(entry));
        viewModel_->setSystemRunHistory(history);
    }

private:
    QPointer<ChatViewModel> viewModel_;
    SystemRunApprovalNotifier& notifier_;
};

} // namespace

std::shared_ptr<SystemRunApprover> ChatViewModel::makeSystemRunApprover(SystemRunApprovalNotifier& notifier) {
    return std::make_shared<ViewModelSystemRunApprover>(*this, notifier);
}

QCoro::Task<SystemRunApprovalResponse>
ChatViewModel::requestSystemRunApproval(QString command, QString resolvedPath, SystemRunApprovalOffers offers,
                                        CancellationToken cancellation,
                                        std::function<void(const PendingSystemRunApproval&)> shown) {
    if (cancellation.isCancelled()) {
        co_return SystemRunApprovalResponse::deny;
    }
    QCoro::Task<SystemRunApprovalResponse> asking =
        requestSystemRunApproval(std::move(command), std::move(resolvedPath), offers);
    if (asking.isReady()) {
        co_return co_await asking;
    }
    // The request was queued last and is still waiting.
    const std::weak_ptr<SystemRunApprovalWaiter> mine = d_->systemRunApprovalContinuation_.back();
    const QPointer<ChatViewModel> self(this);

    const auto isShown = [self, mine] {
        return self && !self->d_->systemRunApprovalContinuation_.empty() &&
               self->d_->systemRunApprovalContinuation_.front() == mine.lock() &&
               self->d_->pendingSystemRunApproval_;
    };
    QMetaObject::Connection showing;
    if (isShown()) {
        shown(*d_->pendingSystemRunApproval_);
    } else {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(this, &ChatViewModel::pendingSystemRunApprovalChanged, this,
                              [self, isShown, shown, connection] {
                                  if (isShown()) {
                                      QObject::disconnect(*connection);
                                      shown(*self->d_->pendingSystemRunApproval_);
                                  }
                              });
        showing = *connection;
    }

    // Cancellation may come from any thread: the withdrawal is posted to the
    // event loop, where the queue lives.
    QObject* const loop = QCoreApplication::instance();
    const CancellationRegistration registration = cancellation.onCancel([self, mine, loop] {
        if (!loop) {
            return;
        }
        QMetaObject::invokeMethod(
            loop,
            [self, mine] {
                const auto waiter = mine.lock();
                if (!self || !waiter) {
                    return;
                }
                auto& queue = self->d_->systemRunApprovalContinuation_;
                const auto it = std::find(queue.begin(), queue.end(), waiter);
                if (it == queue.end()) {
                    return; // answered already
                }
                // Brought to the front and answered there like any answer, so the
                // prompt shown stays or moves on as it should; a cancelled run's
                // denial is no denial by the user.
                queue.erase(it);
                queue.push_front(waiter);
                self->answerSystemRunApproval(SystemRunApprovalResponse::deny);
                if (self) {
                    --self->d_->approvalDenialsSinceLastRun_;
                }
            },
            Qt::QueuedConnection);
    });

    const SystemRunApprovalResponse answer = co_await asking;
    // The view model may be gone by now: only what the guard says is touched.
    if (self) {
        QObject::disconnect(showing);
    }
    co_return cancellation.isCancelled() ? SystemRunApprovalResponse::deny : answer;
}

} // namespace tolva
