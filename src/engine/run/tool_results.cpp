/*
 * Carries the results of one turn's tool calls into the conversation, the sink and the activity
 * log, and feeds the helpers that watch for loops, code changes and regressions. Results gather in
 * a batch that is flushed and emptied before each wait for a regression analysis and once more at
 * the end. During such a wait pendingToolCalls_ holds the turn, so that its calls can still be
 * answered if the run is interrupted.
 */
#include "engine/run/loop_intervention.h"
#include "engine/run/run.h"
#include "engine/run/tool_result_facts.h"

#include <QDir>

namespace tolva {

QCoro::Task<> Run::handleToolResults(TurnToolResults turn) {
    RunHelpers& helpers = services_.helpers;
    const Clock& clock = services_.clock;
    // Gathered, and applied before anything that waits and at the end.
    ToolResultBatch batch;
    for (qsizetype i = 0; i < turn.calls.size(); ++i) {
        const ToolCall& call = turn.calls[i];
        // Calls and results pair by position. With three calls and two results, the third call
        // gets kCallNotRunResult, so no call is left without an answer.
        const ToolResult answer =
            i < turn.results.size() ? turn.results[i] : ToolResult(ConversationToolCalls::kCallNotRunResult);
        // Everything below sees the result cut as the model will, and only what
        // may be kept of it.
        const QString result =
            ConversationToolCalls::truncateToolResult(answer.recordedText(), kToolResultChars);
        const ToolOutcome outcome = answer.outcomeOrFromText();
        const ToolResultFacts facts = ToolResultFacts::read(call, result, answer.executed, outcome);
        Message message = Message::make(Message::Role::tool, result, call.id, std::nullopt, clock.now());
        message.toolOutcome = outcome;
        if (answer.isForModelOnly()) {
            // The message itself carries only recordedText(); the answer's own text travels beside
            // it under the message's id, cut to the same limit.
            batch.modelOnlyAnswers.insert(
                message.id, ConversationToolCalls::truncateToolResult(answer.text, kToolResultChars));
        }
        if (!answer.images.isEmpty()) {
            batch.toolResultImages.insert(message.id, answer.images);
        }
        batch.messages.append(std::move(message));
        batch.finished.append({.index = i, .callId = call.id, .result = result, .outcome = outcome});
        batch.activity.append(facts.activityEntry(call.name, ticket_.conversationId, clock.now()));
        toolTally_.recordResult(call.name, !facts.failed);

        if (const auto strategy =
                helpers.cognitiveLoopDetector.recordAction(call.name, call.arguments, result, facts.failed)) {
            toolTally_.recordLoopPivot();
            batch.messages.append(Message::make(Message::Role::system, LoopIntervention::text(*strategy),
                                                std::nullopt, std::nullopt, clock.now()));
        }

        if (facts.codeChange) {
            helpers.codeChanges.append(*facts.codeChange);
        }
        for (const QString& file : facts.filesReadOrWritten) {
            // Relative names are resolved against the working directory; absolute ones pass
            // through unchanged.
            services_.projectFiles.agentTouchedFile(QDir(host_.workingDirectory()).absoluteFilePath(file));
        }

        // A stopped run starts no history reads.
        if (!facts.wantsRegressionAnalysis || isRunStopped()) {
            continue;
        }
        // Flushed before the wait, so this result and the ones before it are already in the
        // conversation while the analysis runs. The batch comes back empty, so the next flush
        // can't add them twice.
        applyToolResults(turn.stripGeneration, batch);
        // Should the host close while git runs, every call still gets its own result.
        if (turn.assistantMessageId) {
            pendingToolCalls_ = PendingToolCalls{*turn.assistantMessageId, turn.calls, turn.results};
        }
        const std::optional<RegressionAnalysis> analysis = co_await helpers.regressionTracker.analyze(
            result, call.name, host_.workingDirectory(), ticket_.cancellation);
        // Comes first after the wait: a run that is gone returns without touching
        // pendingToolCalls_ or the conversation.
        if (isGone()) {
            co_return;
        }
        // From here this coroutine answers the remaining calls itself, so
        // answerInterruptedToolCalls must no longer find them.
        pendingToolCalls_.reset();
        if (isSuperseded()) {
            // A new message may follow the calls by now: the remaining results
            // still go right after the calls they answer.
            if (turn.assistantMessageId) {
                answerToolCallsInPlace(*turn.assistantMessageId, turn.calls, turn.results,
                                       ConversationToolCalls::kCallNotRunResult);
            }
            co_return;
        }
        if (analysis) {
            toolTally_.recordRegressionAnalysis(*analysis);
            // Goes out with the next flush, and so lands behind the tool result that was flushed
            // before the wait.
            batch.messages.append(Message::make(Message::Role::system, analysis->markdownSummary(clock.now()),
                                                std::nullopt, std::nullopt, clock.now()));
        }
    }
    applyToolResults(turn.stripGeneration, batch);
}

void Run::applyToolResults(quint64 stripGeneration, ToolResultBatch& batch) {
    // Both maps are keyed by message id, so they are taken over only when the messages were
    // appended. The sink and the activity log get their share either way.
    if (appendToRunConversation(batch.messages)) {
        modelOnlyAnswers_.insert(batch.modelOnlyAnswers);
        toolResultImages_.insert(batch.toolResultImages);
    }
    if (!batch.finished.isEmpty()) {
        sink_.finishToolCalls(stripGeneration, batch.finished);
    }
    services_.activity.append(batch.activity);
    batch = {};
}

void Run::answerInterruptedToolCalls() {
    // The member is cleared before the calls are answered, so a second call finds nothing pending
    // and answers nothing twice.
    if (const auto pending = std::exchange(pendingToolCalls_, std::nullopt)) {
        answerToolCallsInPlace(pending->assistantMessageId, pending->calls, pending->results,
                               kCallInterruptedResult);
    }
}

// None when no calls are pending, and also when the ticket has no conversation.
std::optional<QUuid> Run::conversationOfRunningCalls() const {
    return pendingToolCalls_ ? ticket_.conversationId : std::nullopt;
}

} // namespace tolva
