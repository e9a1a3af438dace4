#include "engine/run/run.h"

#include "engine/run/xml_tool_call_parser.h"
#include "tools/tool_progress_helpers.h"

#include <QScopeGuard>
#include <algorithm>
#include <limits>

namespace tolva {

namespace {

// The step counters show whole numbers; a project may configure any limit.
int shownStep(qint64 step) {
    return int(std::clamp<qint64>(step, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

ToolCallStatus::Steps progressSteps(const QString& toolName) {
    return {ToolProgressHelpers::initialStep(toolName), ToolProgressHelpers::estimatedSteps(toolName)};
}

} // namespace

Run::Run(RunTicket ticket, RunHost& host, RunSink& sink, RunServices services,
         std::weak_ptr<const bool> hostAlive)
    : ticket_(std::move(ticket)), host_(host), sink_(sink), services_(services),
      hostAlive_(std::move(hostAlive)) {}

QCoro::Task<> Run::execute() {
    co_await runAgentLoop();
    if (!isGone()) {
        sink_.runEnded(ticket_.id);
    }
}

QCoro::Task<> Run::runAgentLoop() {
    if (isGone() || isSuperseded()) {
        co_return;
    }
    // The loop detector judges this run alone, also after a run that was
    // stopped without its clean-up.
    services_.helpers.cognitiveLoopDetector.reset();
    std::optional<RunPlan> plan = co_await host_.planRun(ticket_.id, ticket_.conversationId);
    if (isGone() || !plan || isSuperseded()) {
        co_return;
    }
    plan_ = std::move(*plan);
    sink_.setCurrentAgentStepMax(shownStep(plan_.stepLimit));
    if (isRunStopped()) {
        co_await runPostAgentCleanup(0);
        co_return;
    }
    turnBound_ = std::max<qint64>(plan_.stepLimit, 1);
    turnIndex_ = 0;
    sink_.setCurrentAgentStep(1);

    // Counts the tries of one request, so a retry waits by how often that
    // request failed, not by how far the run has come.
    int attempt = 1;
    for (;;) {
        AgentTurn turn;
        const std::optional<StreamError> failure = co_await readTurnStream(turn);
        if (isGone() || isSuperseded()) {
            co_return;
        }
        TurnEnd end = TurnEnd::quiet;
        if (failure) {
            end = co_await handleStreamFailure(turn.text, *failure, attempt);
            ++attempt;
        } else {
            end = co_await finishTurn(turn);
            attempt = 1;
        }
        if (isGone()) {
            co_return;
        }
        switch (end) {
        case TurnEnd::quiet:
            co_return;
        case TurnEnd::cleanUp:
            co_await runPostAgentCleanup(turnNumber());
            co_return;
        case TurnEnd::nextTurn:
            break;
        }
        ++turnIndex_;
        sink_.setCurrentAgentStep(shownStep(turnNumber()));
    }
}

QCoro::Task<std::optional<StreamError>> Run::readTurnStream(AgentTurn& turn) {
    const QList<Message> request = host_.requestMessages(plan_.prompt, modelHistory(), plan_.toolTokens);
    host_.noteRequestFit(request, plan_, turnIndex_ == 0);
    co_await host_.storeBeforeSending();
    if (isGone() || isSuperseded() || isRunStopped()) {
        co_return std::nullopt;
    }
    // The run's tool list as it is: an empty one offers no tools, never all.
    const EventStream stream = services_.provider.streamMessage(request, plan_.tools.definitions);
    // A stopped run need not wait for the provider's next piece; finishing the
    // stream also closes its connection. So does leaving the stream unread for
    // any other reason.
    const CancellationRegistration stopWaiting = ticket_.cancellation.onCancel([stream] { stream.finish(); });
    const auto stopListening = qScopeGuard([stream] { stream.finish(); });
    StreamMetrics& metrics = services_.helpers.streamMetrics;
    turn.lastDisplayTime = services_.clock.monotonicNow();
    turn.lastDisplayedLength = 0;
    if (turnIndex_ == 0) {
        metrics.startStream();
    }
    metrics.startAnswer();
    metrics.setPhase(StreamMetrics::StreamPhase::waiting());
    turn.showsThinking = true;
    sink_.setIsThinking(true);
    sink_.setLiveAnswerCut(false);
    liveTurn_ = &turn;
    const auto notLive = qScopeGuard([this] {
        liveTurn_ = nullptr;
        if (!isGone()) {
            // The stored answer, all of it, takes the live one's place.
            sink_.setLiveAnswerCut(false);
        }
    });

    for (;;) {
        auto item = co_await stream.next();
        if (isGone() || isSuperseded()) {
            co_return std::nullopt;
        }
        // What arrives after the run was stopped is dropped, failures included:
        // the turn ends with what it has.
        if (isRunStopped()) {
            co_return std::nullopt;
        }
        if (!item) {
            co_return item.error();
        }
        if (!*item) {
            // The provider answered: its health follows it at once.
            host_.noteProviderAnswered();
            co_return std::nullopt;
        }
        const StreamEvent& event = **item;
        if (const auto* text = event.asText()) {
            handleStreamedText(turn, text->text);
        } else if (const auto* thinking = event.asThinking()) {
            handleStreamedThinking(turn, thinking->text);
        } else if (const auto* pieces = event.asToolCallDeltas()) {
            turn.calls.add(pieces->deltas);
        } else if (const auto* done = event.asDone()) {
            turn.finishReason = done->finishReason;
        } else if (const auto* usage = event.asUsage()) {
            metrics.recordUsage(usage->usage);
        } else if (const auto* signature = event.asTextSignature()) {
            turn.textSignature = signature->signature;
        }
    }
}

QCoro::Task<Run::TurnEnd> Run::finishTurn(AgentTurn& turn) {
    QString saved = turn.text;
    if (XMLToolCallParser::containsXMLToolCalls(saved)) {
        const QList<ParsedXMLToolCall> markupCalls = XMLToolCallParser::takeToolCalls(saved);
        turn.calls.addMarkupCalls(markupCalls);
        // Every provider ends a plain answer with "stop", and an answer that
        // writes its calls as markup is one: the calls are what it asks for.
        if ((turn.finishReason.isEmpty() || turn.finishReason == u"stop") && !markupCalls.isEmpty()) {
            turn.finishReason = QStringLiteral("tool_calls");
        }
    }
    applyFinalThinkingSplit(turn, saved);
    const QList<ToolCall> calls = turn.calls.toolCalls();
    if (isRunStopped()) {
        endCancelledTurn(turn, saved, calls);
        co_return TurnEnd::quiet;
    }

    std::optional<QUuid> assistantMessageId;
    if (!saved.isEmpty() || !calls.isEmpty()) {
        dropRetriedPartial();
        const Message message = assistantMessage(saved, calls, turn.textSignature);
        if (appendToRunConversation(message)) {
            assistantMessageId = message.id;
        }
        sink_.setStreamingContent(QString());
    }
    if (calls.isEmpty() || turn.finishReason == u"stop") {
        answerCallsNotRun(calls);
        co_return TurnEnd::cleanUp;
    }

    services_.helpers.streamMetrics.setPhase(StreamMetrics::StreamPhase::toolUse());
    const quint64 stripGeneration =
        sink_.showToolCalls(ToolCallStatus::startTurn(calls, progressSteps, services_.clock));
    if (assistantMessageId) {
        pendingToolCalls_ = PendingToolCalls{*assistantMessageId, calls, {}};
    }
    const QList<ToolResult> results = co_await runTurnToolCalls(calls);
    if (isGone()) {
        co_return TurnEnd::quiet;
    }
    pendingToolCalls_.reset();
    if (isSuperseded()) {
        // The conversation may have moved on (a new message was sent): the
        // results still go right after the calls they answer.
        if (assistantMessageId) {
            answerToolCallsInPlace(*assistantMessageId, calls, results,
                                   ConversationToolCalls::kCallNotRunResult);
        }
        co_return TurnEnd::quiet;
    }
    co_await handleToolResults(TurnToolResults{calls, results, assistantMessageId, stripGeneration});
    if (isGone() || isSuperseded()) {
        co_return TurnEnd::quiet;
    }
    if (turnNumber() == turnBound_ || isRunStopped()) {
        co_return TurnEnd::cleanUp;
    }
    co_return TurnEnd::nextTurn;
}

QCoro::Task<QList<ToolResult>> Run::runTurnToolCalls(QList<ToolCall> calls) {
    QList<ToolCall> named;
    for (const ToolCall& call : calls) {
        if (!TurnToolCalls::namesNoTool(call)) {
            named.append(call);
        }
    }
    const QList<ToolResult> namedResults = co_await host_.executeToolCallsParallel(
        named, plan_.tools, ticket_.cancellation, ticket_.conversationId);
    QList<ToolResult> results;
    qsizetype next = 0;
    for (const ToolCall& call : calls) {
        results.append(TurnToolCalls::namesNoTool(call) ? ToolResult(TurnToolCalls::kNamelessCallResult)
                                                        : namedResults.value(next++));
    }
    co_return results;
}

void Run::endCancelledTurn(const AgentTurn& turn, const QString& savedText, const QList<ToolCall>& calls) {
    sink_.setCurrentAgentStep(std::nullopt);
    sink_.setCurrentAgentStepMax(std::nullopt);
    if (!savedText.isEmpty()) {
        dropRetriedPartial();
        appendToRunConversation(assistantMessage(savedText, calls, turn.textSignature));
        answerCallsNotRun(calls);
    }
    sink_.setStreamingContent(QString());
    // The stopped turn thinks no more; its thinking is kept in the stored answer.
    sink_.setIsThinking(false);
    sink_.setThinkingContent(QString());
    // Nothing streams any more; the metrics' timer would otherwise run on until the next run.
    services_.helpers.streamMetrics.endStream();
}

void Run::answerCallsNotRun(const QList<ToolCall>& calls) {
    const Date now = services_.clock.now();
    for (const ToolCall& call : calls) {
        appendToRunConversation(Message::make(Message::Role::tool, ConversationToolCalls::kCallNotRunResult,
                                              call.id, std::nullopt, now));
    }
}

Message Run::assistantMessage(const QString& content, const QList<ToolCall>& calls,
                              std::optional<QString> thoughtSignature) const {
    Message message =
        Message::make(Message::Role::assistant, content, std::nullopt,
                      calls.isEmpty() ? std::nullopt : std::optional(calls), services_.clock.now());
    message.thoughtSignature = std::move(thoughtSignature);
    return message;
}

} // namespace tolva
