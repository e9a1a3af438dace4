#include "engine/view_model_daemon_host.h"

#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "engine/run/run_outcome_recording.h"

#include <QMetaObject>
#include <QPointer>

namespace tolva {

bool ViewModelDaemonHost::isLoading() const {
    return viewModel_.isLoading();
}

QString ViewModelDaemonHost::workingDirectory() const {
    return viewModel_.workingDirectory();
}

void ViewModelDaemonHost::setDaemonRunActive(bool active) {
    viewModel_.setIsDaemonRunActive(active);
}

ViewModelDaemonHost::ViewModelDaemonHost(ChatViewModel& viewModel, RunLearning& learning,
                                         TaskNotifier& notifier, QObject* parent)
    : QObject(parent), viewModel_(viewModel), learning_(learning), notifier_(notifier) {
    // Queued: the view model is still ending its run when it says so.
    connect(&viewModel_, &ChatViewModel::isLoadingChanged, this, &ViewModelDaemonHost::checkRunEnd,
            Qt::QueuedConnection);
}

std::optional<QUuid> ViewModelDaemonHost::startConversation(const QString& workingDirectory) {
    viewModel_.createNewConversation();
    // Assigned, not set: the project stays the user's (no recent-project entry,
    // no configuration reload), only the tools and the activity log follow.
    daemonFolder_ = workingDirectory;
    viewModel_.assignWorkingDirectory(workingDirectory);
    if (const auto& conversation = viewModel_.currentConversation()) {
        return conversation->id;
    }
    return std::nullopt;
}

void ViewModelDaemonHost::returnToProject(const QString& project) {
    // A user who opened another folder meanwhile stays there.
    if (viewModel_.workingDirectory() == std::exchange(daemonFolder_, QString())) {
        viewModel_.assignWorkingDirectory(project);
    }
}

bool ViewModelDaemonHost::send(const QString& prompt) {
    run_.reset();
    runCancelled_.reset();
    viewModel_.setUserInput(prompt);
    viewModel_.sendMessage();
    // A send the view model refused leaves it idle with its error shown.
    if (!viewModel_.isLoading() || !viewModel_.streamTask()) {
        return false;
    }
    run_ = viewModel_.streamTask();
    // A newer send cancels this run without the view model going idle.
    runCancelled_ = run_->cancellation.onCancel([guard = QPointer<ViewModelDaemonHost>(this)] {
        if (guard) {
            QMetaObject::invokeMethod(guard.data(), &ViewModelDaemonHost::checkRunEnd, Qt::QueuedConnection);
        }
    });
    return true;
}

void ViewModelDaemonHost::whenRunEnds(std::function<void(RunEnd)> ended) {
    ended_ = std::move(ended);
    if (ended_) {
        QMetaObject::invokeMethod(this, &ViewModelDaemonHost::checkRunEnd, Qt::QueuedConnection);
    }
}

void ViewModelDaemonHost::checkRunEnd() {
    if (!ended_) {
        return;
    }
    RunEnd end = RunEnd::cancelled;
    if (run_) {
        if (run_->cancellation.isCancelled()) {
            end = RunEnd::cancelled;
        } else if (viewModel_.isCurrentRun(run_->id) || viewModel_.isLoading()) {
            return;
        } else {
            end = viewModel_.errorMessage() ? RunEnd::failed : RunEnd::finished;
        }
    }
    std::exchange(ended_, {})(end);
}

void ViewModelDaemonHost::stopRun() {
    if (run_ && viewModel_.isCurrentRun(run_->id)) {
        viewModel_.cancelCurrentRun();
    }
}

QCoro::Task<> ViewModelDaemonHost::reflect(RunOutcome outcome, std::optional<QUuid> conversationId) {
    // The daemon's own conversation, wherever the user has gone since.
    QString tail;
    if (conversationId) {
        if (const auto index = viewModel_.conversations().indexOf(*conversationId)) {
            if (const Conversation* conversation = viewModel_.conversations().decodedAt(*index)) {
                tail = RunOutcomeRecording::transcriptTail(conversation->messages);
            }
        }
    }
    QCoro::Task<std::optional<ReflectionResult>> reflecting =
        learning_.reflect(std::move(outcome), tail, {}, learning_.rejectedProposalNames(),
                          viewModel_.effectiveModel(), QStringLiteral("daemon-goal"));
    (void)co_await reflecting;
}

void ViewModelDaemonHost::appendActivity(const ActivityEntry& entry) {
    viewModel_.activityStore()->append(entry);
}

} // namespace tolva

#include "moc_view_model_daemon_host.cpp"
