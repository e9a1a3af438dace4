#pragma once

#include "brain/daemon_host.h"
#include "core/cancellation_token.h"
#include "engine/chat_run_handle.h"
#include "engine/chat_services.h"
#include "engine/run/run_learning.h"
#include "engine/run/task_notifier.h"

#include <QObject>
#include <functional>
#include <optional>

namespace tolva {

class ChatViewModel;

// The autonomous daemon's view of the user's own chat view model: it opens the
// daemon's conversation there, sends the goal prompt as the user would, and
// tells how the run it started ended. All three must outlive it. GUI thread only.
class ViewModelDaemonHost final : public QObject, public DaemonHost {
    Q_OBJECT

public:
    ViewModelDaemonHost(ChatViewModel& viewModel, RunLearning& learning, TaskNotifier& notifier,
                        QObject* parent = nullptr);

    bool isLoading() const override;
    QString workingDirectory() const override;
    void setDaemonRunActive(bool active) override;
    std::optional<QUuid> startConversation(const QString& workingDirectory) override;
    void returnToProject(const QString& project) override;
    bool send(const QString& prompt) override;
    void whenRunEnds(std::function<void(RunEnd)> ended) override;
    void stopRun() override;
    QCoro::Task<> reflect(RunOutcome outcome, std::optional<QUuid> conversationId) override;
    void appendActivity(const ActivityEntry& entry) override;
    void notifyTaskComplete(const QUuid& conversationId, const QString& conversationTitle,
                            const QString& modelName, const QString& resultSummary) override {
        notifier_.notifyTaskComplete(conversationId, conversationTitle, modelName, resultSummary);
    }
    void notifyTaskFailed(const QUuid& conversationId, const QString& conversationTitle,
                          const QString& errorMessage) override {
        notifier_.notifyTaskFailed(conversationId, conversationTitle, errorMessage);
    }

private:
    // Hands the end of the daemon's run to the waiting callback, once that run
    // is no longer the one going on.
    void checkRunEnd();

    ChatViewModel& viewModel_;
    RunLearning& learning_;
    TaskNotifier& notifier_;
    std::optional<ChatRunHandle> run_;
    // Where the daemon's conversation works, while it does.
    QString daemonFolder_;
    CancellationRegistration runCancelled_;
    std::function<void(RunEnd)> ended_;
};

} // namespace tolva
