#include "engine/run/loop_intervention.h"
#include "engine/run/run.h"
#include "engine/run/tool_result_facts.h"

#include <QDir>

namespace tolva {

QCoro::Task<> Run::handleToolResults(TurnToolResults turn) {
    RunHelpers& helpers = services_.helpers;
    const Clock& clock = services_.clock;
    for (qsizetype i = 0; i < turn.calls.size(); ++i) {
        const ToolCall& call = turn.calls[i];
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
        if (appendToRunConversation(message)) {
            if (answer.isForModelOnly()) {
                modelOnlyAnswers_.insert(
                    message.id, ConversationToolCalls::truncateToolResult(answer.text, kToolResultChars));
            }
            if (!answer.images.isEmpty()) {
                toolResultImages_.insert(message.id, answer.images);
            }
        }

        // The strip may show another turn's calls by now; those are not this result's.
        sink_.finishToolCall(turn.stripGeneration, i, call.id, result, outcome);

        services_.activity.append(facts.activityEntry(call.name, ticket_.conversationId, clock.now()));
        toolTally_.recordResult(call.name, !facts.failed);

        if (const auto strategy =
                helpers.cognitiveLoopDetector.recordAction(call.name, call.arguments, result, facts.failed)) {
            toolTally_.recordLoopPivot();
            appendToRunConversation(Message::make(Message::Role::system, LoopIntervention::text(*strategy),
                                                  std::nullopt, std::nullopt, clock.now()));
        }

        if (facts.codeChange) {
            helpers.codeChanges.append(*facts.codeChange);
        }
        for (const QString& file : facts.filesReadOrWritten) {
            services_.projectFiles.agentTouchedFile(QDir(host_.workingDirectory()).absoluteFilePath(file));
        }

        // A stopped run starts no history reads.
        if (!facts.wantsRegressionAnalysis || isRunStopped()) {
            continue;
        }
        // Should the host close while git runs, every call still gets its own result.
        if (turn.assistantMessageId) {
            pendingToolCalls_ = PendingToolCalls{*turn.assistantMessageId, turn.calls, turn.results};
        }
        const std::optional<RegressionAnalysis> analysis = co_await helpers.regressionTracker.analyze(
            result, call.name, host_.workingDirectory(), ticket_.cancellation);
        if (isGone()) {
            co_return;
        }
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
            appendToRunConversation(Message::make(Message::Role::system,
                                                  analysis->markdownSummary(clock.now()), std::nullopt,
                                                  std::nullopt, clock.now()));
        }
    }
}

void Run::answerInterruptedToolCalls() {
    if (const auto pending = std::exchange(pendingToolCalls_, std::nullopt)) {
        answerToolCallsInPlace(pending->assistantMessageId, pending->calls, pending->results,
                               kCallInterruptedResult);
    }
}

std::optional<QUuid> Run::conversationOfRunningCalls() const {
    return pendingToolCalls_ ? ticket_.conversationId : std::nullopt;
}

} // namespace tolva
