/*
 * Turns the results of one turn's tool calls into conversation messages and passes the facts read
 * from them on to the tool strip, the activity log, the run's tally, loop detection, the list of
 * code changes and regression analysis. Results are handled in call order, and the loop can
 * suspend while the regression tracker works. Across that wait the turn's calls and results are
 * parked in pendingToolCalls_, from which answerInterruptedToolCalls can still answer them in
 * place.
 */
#include "engine/chat_view_model.h"
#include "engine/request_messages.h"
#include "engine/run/loop_intervention.h"
#include "engine/run/tool_result_facts.h"

#include <QDir>

namespace tolva {

QCoro::Task<> ChatViewModel::handleToolResults(AgentRun& run, TurnToolResults turn) {
    // After the co_await below this object may be gone, so this local copy is tested before any
    // member is touched again.
    const std::weak_ptr<const bool> alive = alive_;
    for (qsizetype i = 0; i < turn.calls.size(); ++i) {
        const ToolCall& call = turn.calls[i];
        // The result list may be shorter than the call list: with three calls and two results, the
        // third call gets the not-run text, so no call stays unanswered.
        const ToolResult answer =
            i < turn.results.size() ? turn.results[i] : ToolResult(RequestMessages::kCallNotRunResult);
        // Everything below sees the result cut as the model will, and only what
        // may be kept of it.
        const QString result =
            RequestMessages::truncateToolResult(answer.recordedText(), RequestMessages::kToolResultChars);
        const ToolOutcome outcome = answer.outcomeOrFromText();
        const ToolResultFacts facts = ToolResultFacts::read(call, result, answer.executed, outcome);
        Message message = Message::make(Message::Role::tool, result, call.id, std::nullopt, clock_.now());
        message.toolOutcome = outcome;
        // Both maps are keyed by the id of the message just made, so they are filled only when the
        // conversation took it.
        if (appendToRunConversation(run, message)) {
            if (answer.isForModelOnly()) {
                run.modelOnlyAnswers.insert(message.id, RequestMessages::truncateToolResult(
                                                            answer.text, RequestMessages::kToolResultChars));
            }
            if (!answer.images.isEmpty()) {
                run.toolResultImages.insert(message.id, answer.images);
            }
        }

        // The strip may show another turn's calls by now; those are not this result's.
        if (toolStripGeneration_ == turn.stripGeneration && i < activeToolCalls_.size() &&
            activeToolCalls_[i].id == call.id) {
            QList<ToolCallStatus> statuses = activeToolCalls_;
            statuses[i].finish(result, outcome, clock_);
            setActiveToolCalls(statuses);
        }

        activityStore_.append(facts.activityEntry(call.name, run.conversationId, clock_.now()));
        run.toolTally.recordResult(call.name, !facts.failed);

        if (const auto strategy =
                cognitiveLoopDetector_.recordAction(call.name, call.arguments, result, facts.failed)) {
            run.toolTally.recordLoopPivot();
            appendToRunConversation(run,
                                    Message::make(Message::Role::system, LoopIntervention::text(*strategy),
                                                  std::nullopt, std::nullopt, clock_.now()));
        }

        if (facts.codeChange) {
            currentRunCodeChanges_.append(*facts.codeChange);
        }
        for (const QString& file : facts.filesReadOrWritten) {
            // A relative path is resolved against the working directory, an absolute one is kept:
            // in /home/p, src/a.cpp becomes /home/p/src/a.cpp.
            projectFiles_->agentTouchedFile(QDir(workingDirectory_).absoluteFilePath(file));
        }

        // A stopped run starts no history reads.
        if (!facts.wantsRegressionAnalysis || isRunStopped(run)) {
            // Goes on to the next call instead of leaving the loop, so a stopped run still records
            // its remaining results.
            continue;
        }
        // Should the chat close while git runs, every call still gets its own result.
        if (turn.assistantMessageId) {
            pendingToolCalls_ =
                PendingToolCalls{*run.conversationId, *turn.assistantMessageId, turn.calls, turn.results};
        }
        QCoro::Task<std::optional<RegressionAnalysis>> analyzing =
            regressionTracker_.analyze(result, call.name, workingDirectory_, run.cancellation);
        const std::optional<RegressionAnalysis> analysis = co_await analyzing;
        if (alive.expired()) {
            co_return;
        }
        // The wait is over and the object alive: from here on this coroutine answers the remaining
        // calls itself, so nobody else may do it from the parked copy.
        pendingToolCalls_.reset();
        if (isSuperseded(run)) {
            // A new message may follow the calls by now: the remaining results
            // still go right after the calls they answer.
            if (turn.assistantMessageId) {
                answerToolCallsInPlace(*run.conversationId, *turn.assistantMessageId, turn.calls,
                                       turn.results, RequestMessages::kCallNotRunResult);
            }
            co_return;
        }
        if (analysis) {
            run.toolTally.recordRegressionAnalysis(*analysis);
            appendToRunConversation(run, Message::make(Message::Role::system,
                                                       analysis->markdownSummary(clock_.now()), std::nullopt,
                                                       std::nullopt, clock_.now()));
        }
    }
}

void ChatViewModel::answerInterruptedToolCalls() {
    // The exchange empties the member before answering, so a second call finds nothing and adds no
    // second set of results.
    if (const auto pending = std::exchange(pendingToolCalls_, std::nullopt)) {
        answerToolCallsInPlace(pending->conversationId, pending->assistantMessageId, pending->calls,
                               pending->results, kCallInterruptedResult);
    }
}

} // namespace tolva
