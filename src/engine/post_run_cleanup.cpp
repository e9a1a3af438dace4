#include "engine/chat_view_model.h"

#include "core/graphemes.h"

namespace tolva {

QString ChatViewModel::stepLimitMessage(qint64 maxIterations) {
    return QStringLiteral("I've reached the maximum iteration limit (") + QString::number(maxIterations) +
           QStringLiteral(" turns). The task may be partially complete. You can continue by sending another message.");
}

QCoro::Task<> ChatViewModel::runPostAgentCleanup(const AgentRun& run, qint64 iterationCount, qint64 maxIterations) {
    setCurrentAgentStep(std::nullopt);
    setCurrentAgentStepMax(std::nullopt);
    // A run stopped before its first turn used no step, whatever the limit.
    if (iterationCount > 0 && iterationCount >= maxIterations) {
        appendToRunConversation(run, Message::make(Message::Role::assistant, stepLimitMessage(maxIterations),
                                                   std::nullopt, std::nullopt, clock_.now()));
    }

    // The strip shows the finished calls a little longer; a turn of a newer run
    // that has put its own calls there meanwhile keeps them.
    const quint64 generation = toolStripGeneration_;
    toolStripClearTask_ = clock_.schedule(kToolStripClearDelay, [this, generation] {
        if (toolStripGeneration_ == generation) {
            setActiveToolCalls({});
        }
    });

    streamMetrics_.endStream();
    currentRunCodeChanges_.clear();
    flushPendingConversationSave();

    if (const Conversation* conversation = runConversation(run); conversation && !runConversationGone(run)) {
        const auto lastAnswer = std::find_if(conversation->messages.crbegin(), conversation->messages.crend(),
                                             [](const Message& m) { return m.role == Message::Role::assistant; });
        const QString summary =
            lastAnswer != conversation->messages.crend() ? lastAnswer->content : QStringLiteral("Task completed.");
        taskNotifier_.notifyTaskComplete(conversation->id, conversation->title, effectiveModel().displayName,
                                         Graphemes::prefix(summary, 200));
    }
    co_return;
}

} // namespace tolva
