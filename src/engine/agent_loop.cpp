#include "engine/chat_view_model.h"
#include "engine/request_fit.h"
#include "engine/request_messages.h"
#include "engine/run/xml_tool_call_parser.h"
#include "os/tolva_logger.h"
#include "tools/tool_progress_helpers.h"

#include <QScopeGuard>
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

QCoro::Task<> ChatViewModel::runAgentLoop(AgentRun run) {
    const std::weak_ptr<const bool> alive = alive_;
    if (isSuperseded(run)) {
        co_return;
    }
    // The loop detector judges this run alone, also after a run that was
    // stopped without its clean-up.
    cognitiveLoopDetector_.reset();
    // Recalled off the GUI thread: the semantic store may wait there for the
    // local model server's meaning of the request.
    QCoro::Task<std::optional<RecalledProjectMemory>> recalling = recallProjectMemory(runConversation(run));
    const std::optional<RecalledProjectMemory> memory = co_await recalling;
    if (alive.expired() || isSuperseded(run)) {
        co_return;
    }
    // The prompt is chosen for the message this run answers, even when another
    // conversation has come on screen since the send.
    RunConfiguration configuration = effectiveAgentConfig(runConversation(run), memory);
    run.prompt = std::move(configuration.prompt);
    run.tools = std::move(configuration.tools);
    run.stepLimit = configuration.maxSteps;
    const OfferedTools mcpTools = co_await loadMCPTools();
    if (alive.expired() || isSuperseded(run)) {
        co_return;
    }
    for (const QString& name : run.tools.append(mcpTools)) {
        qCWarning(TolvaLogger::ai, "Left out MCP tool \"%s\": a built-in tool has that name",
                  qUtf8Printable(name));
    }
    // Fitted once, to the model the requests go to: every turn offers the same tools.
    if (const std::optional<EnhancedAIModel>& model = aiService_.currentModel()) {
        const qint64 promptTokens =
            RequestMessages::estimateMessageTokens(Message::make(Message::Role::system, run.prompt));
        RequestFit::FittedTools fitted = RequestFit::fitTools(std::move(run.tools), promptTokens, *model);
        run.tools = std::move(fitted.tools);
        run.toolTokens = fitted.tokens;
        run.toolsNotice = std::move(fitted.notice);
    } else {
        run.toolTokens = RequestFit::toolTokens(run.tools.definitions);
    }
    setCurrentAgentStepMax(shownStep(run.stepLimit));
    if (isRunStopped(run)) {
        co_await runPostAgentCleanup(run, 0, run.stepLimit);
        co_return;
    }
    run.turnBound = std::max<qint64>(run.stepLimit, 1);
    run.turnIndex = 0;
    setCurrentAgentStep(1);

    // Counts the tries of one request, so a retry waits by how often that
    // request failed, not by how far the run has come.
    int attempt = 1;
    for (;;) {
        AgentTurn turn;
        const std::optional<StreamError> failure = co_await readTurnStream(run, turn);
        if (alive.expired() || isSuperseded(run)) {
            co_return;
        }
        TurnEnd end = TurnEnd::quiet;
        if (failure) {
            end = co_await handleStreamFailure(run, turn.text, *failure, attempt);
            ++attempt;
        } else {
            end = co_await finishTurn(run, turn);
            attempt = 1;
        }
        if (alive.expired()) {
            co_return;
        }
        switch (end) {
        case TurnEnd::quiet:
            co_return;
        case TurnEnd::cleanUp:
            co_await runPostAgentCleanup(run, run.turnNumber(), run.stepLimit);
            co_return;
        case TurnEnd::nextTurn:
            break;
        }
        ++run.turnIndex;
        setCurrentAgentStep(shownStep(run.turnNumber()));
    }
}

void ChatViewModel::noteRequestFit(const QList<Message>& request, const AgentRun& run) {
    const std::optional<EnhancedAIModel>& model = aiService_.currentModel();
    // A local model's context is known once its server has told it.
    if (!model || !modelRegistry_.knowsModels(model->provider)) {
        return;
    }
    std::optional<QString> notice =
        RequestFit::notice(RequestFit::measure(request, run.toolTokens, *model), *model);
    // Why the tools are fewer is told as the run starts, and stays while it is
    // shown: once dismissed it does not come back with every turn.
    if (!notice && (run.turnIndex == 0 || (errorMessage_ && errorMessage_ == run.toolsNotice))) {
        notice = run.toolsNotice;
    }
    if (notice) {
        setErrorMessage(notice);
    } else if (requestFitNotice_ && errorMessage_ == requestFitNotice_) {
        setErrorMessage(std::nullopt);
    }
    requestFitNotice_ = std::move(notice);
}

QCoro::Task<std::optional<StreamError>> ChatViewModel::readTurnStream(AgentRun& run, AgentTurn& turn) {
    const std::weak_ptr<const bool> alive = alive_;
    const QList<Message> request = requestMessages(run.prompt, modelHistory(run), run.toolTokens);
    noteRequestFit(request, run);
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<> stored = storeBeforeSending();
    co_await stored;
    if (alive.expired() || isSuperseded(run) || isRunStopped(run)) {
        co_return std::nullopt;
    }
    // The run's tool list as it is: an empty one offers no tools, never all.
    const EventStream stream = aiService_.streamMessage(request, run.tools.definitions);
    // A stopped run need not wait for the provider's next piece; finishing the
    // stream also closes its connection. So does leaving the stream unread for
    // any other reason.
    const CancellationRegistration stopWaiting = run.cancellation.onCancel([stream] { stream.finish(); });
    const auto stopListening = qScopeGuard([stream] { stream.finish(); });
    turn.lastDisplayTime = clock_.monotonicNow();
    turn.lastDisplayedLength = 0;
    if (run.turnIndex == 0) {
        streamMetrics_.startStream();
    }
    streamMetrics_.startAnswer();
    streamMetrics_.setPhase(StreamMetrics::StreamPhase::waiting());
    setIsThinking(true);
    setLiveAnswerCut(false);
    liveTurn_ = LiveTurn{.run = &run, .turn = &turn};
    const auto notLive = qScopeGuard([this, alive] {
        if (!alive.expired()) {
            liveTurn_.reset();
            // The stored answer, all of it, takes the live one's place.
            setLiveAnswerCut(false);
        }
    });

    for (;;) {
        auto item = co_await stream.next();
        if (alive.expired() || isSuperseded(run)) {
            co_return std::nullopt;
        }
        // What arrives after the run was stopped is dropped, failures included:
        // the turn ends with what it has.
        if (isRunStopped(run)) {
            co_return std::nullopt;
        }
        if (!item) {
            co_return item.error();
        }
        if (!*item) {
            // The provider answered: the status bar's health follows it at once.
            connectionMonitor_.noteAnswered();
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
            streamMetrics_.recordUsage(usage->usage);
        } else if (const auto* signature = event.asTextSignature()) {
            turn.textSignature = signature->signature;
        }
    }
}

QCoro::Task<ChatViewModel::TurnEnd> ChatViewModel::finishTurn(AgentRun& run, AgentTurn& turn) {
    const std::weak_ptr<const bool> alive = alive_;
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
    if (isRunStopped(run)) {
        endCancelledTurn(run, turn, saved, calls);
        co_return TurnEnd::quiet;
    }

    std::optional<QUuid> assistantMessageId;
    if (!saved.isEmpty() || !calls.isEmpty()) {
        dropRetriedPartial(run);
        const Message message = assistantMessage(saved, calls, turn.textSignature);
        if (appendToRunConversation(run, message)) {
            assistantMessageId = message.id;
        }
        setStreamingContent(QString());
    }
    if (calls.isEmpty() || turn.finishReason == u"stop") {
        answerCallsNotRun(run, calls);
        co_return TurnEnd::cleanUp;
    }

    streamMetrics_.setPhase(StreamMetrics::StreamPhase::toolUse());
    setActiveToolCalls(ToolCallStatus::startTurn(calls, progressSteps, clock_));
    const quint64 stripGeneration = ++toolStripGeneration_;
    if (assistantMessageId) {
        pendingToolCalls_ = PendingToolCalls{*run.conversationId, *assistantMessageId, calls};
    }
    const QList<ToolResult> results =
        co_await runTurnToolCalls(calls, run.tools, run.cancellation, run.conversationId);
    if (alive.expired()) {
        co_return TurnEnd::quiet;
    }
    pendingToolCalls_.reset();
    if (isSuperseded(run)) {
        // The conversation may have moved on (a new message was sent): the
        // results still go right after the calls they answer.
        if (assistantMessageId) {
            answerToolCallsInPlace(*run.conversationId, *assistantMessageId, calls, results,
                                   RequestMessages::kCallNotRunResult);
        }
        co_return TurnEnd::quiet;
    }
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<> handling =
        handleToolResults(run, TurnToolResults{calls, results, assistantMessageId, stripGeneration});
    co_await handling;
    if (alive.expired() || isSuperseded(run)) {
        co_return TurnEnd::quiet;
    }
    if (run.turnNumber() == run.turnBound || isRunStopped(run)) {
        co_return TurnEnd::cleanUp;
    }
    co_return TurnEnd::nextTurn;
}

QCoro::Task<QList<ToolResult>> ChatViewModel::runTurnToolCalls(QList<ToolCall> calls, OfferedTools offered,
                                                               CancellationToken cancellation,
                                                               std::optional<QUuid> conversationId) {
    QList<ToolCall> named;
    for (const ToolCall& call : calls) {
        if (!TurnToolCalls::namesNoTool(call)) {
            named.append(call);
        }
    }
    const QList<ToolResult> namedResults = co_await executeToolCallsParallel(
        named, std::move(offered), std::move(cancellation), std::move(conversationId));
    QList<ToolResult> results;
    qsizetype next = 0;
    for (const ToolCall& call : calls) {
        results.append(TurnToolCalls::namesNoTool(call) ? ToolResult(TurnToolCalls::kNamelessCallResult)
                                                        : namedResults.value(next++));
    }
    co_return results;
}

void ChatViewModel::endCancelledTurn(AgentRun& run, const AgentTurn& turn, const QString& savedText,
                                     const QList<ToolCall>& calls) {
    setCurrentAgentStep(std::nullopt);
    setCurrentAgentStepMax(std::nullopt);
    if (!savedText.isEmpty()) {
        dropRetriedPartial(run);
        appendToRunConversation(run, assistantMessage(savedText, calls, turn.textSignature));
        answerCallsNotRun(run, calls);
    }
    setStreamingContent(QString());
    // The stopped turn thinks no more; its thinking is kept in the stored answer.
    setIsThinking(false);
    setThinkingContent(QString());
    // Nothing streams any more; the metrics' timer would otherwise run on until the next run.
    streamMetrics_.endStream();
}

void ChatViewModel::answerCallsNotRun(const AgentRun& run, const QList<ToolCall>& calls) {
    const Date now = clock_.now();
    for (const ToolCall& call : calls) {
        appendToRunConversation(run, Message::make(Message::Role::tool, RequestMessages::kCallNotRunResult,
                                                   call.id, std::nullopt, now));
    }
}

Message ChatViewModel::assistantMessage(const QString& content, const QList<ToolCall>& calls,
                                        std::optional<QString> thoughtSignature) const {
    Message message = Message::make(Message::Role::assistant, content, std::nullopt,
                                    calls.isEmpty() ? std::nullopt : std::optional(calls), clock_.now());
    message.thoughtSignature = std::move(thoughtSignature);
    return message;
}

} // namespace tolva
