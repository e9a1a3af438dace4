#include "engine/chat_view_model.h"
#include "engine/chat_view_model_private.h"
#include "engine/project_memory.h"
#include "engine/request_fit.h"
#include "engine/request_messages.h"
#include "os/tolva_logger.h"

namespace tolva {

// ---- the host of its runs ----

bool ChatViewModel::isOnScreen(const QUuid& id) const {
    return currentConversation_ && currentConversation_->id == id;
}

bool ChatViewModel::hasPendingConversationSave() const {
    return d_->syncDirty_;
}

bool ChatViewModel::isSuperseded(quint64 runId) const {
    return runId != d_->lastRunId_;
}

// The run's configuration, recalled memory and MCP tools included, fitted to
// the model its requests go to.
QCoro::Task<std::optional<RunPlan>> ChatViewModel::planRun(quint64 runId,
                                                           std::optional<QUuid> conversationId) {
    const std::weak_ptr<const bool> alive = alive_;
    // Looked up anew after every wait: the list may have changed meanwhile.
    const auto conversation = [this, conversationId] {
        return conversationId ? conversationWithId(*conversationId) : nullptr;
    };
    // Recalled off the GUI thread: the semantic store may wait there for the
    // local model server's meaning of the request.
    const std::optional<RecalledProjectMemory> memory = co_await recallProjectMemory(conversation());
    if (alive.expired() || isSuperseded(runId)) {
        co_return std::nullopt;
    }
    // The prompt is chosen for the message this run answers, even when another
    // conversation has come on screen since the send.
    RunConfiguration configuration = effectiveAgentConfig(conversation(), memory);
    RunPlan plan{std::move(configuration.prompt), std::move(configuration.tools), 0, std::nullopt,
                 configuration.maxSteps};
    const OfferedTools mcpTools = co_await loadMCPTools();
    if (alive.expired() || isSuperseded(runId)) {
        co_return std::nullopt;
    }
    for (const QString& name : plan.tools.append(mcpTools)) {
        qCWarning(TolvaLogger::ai, "Left out MCP tool \"%s\": a built-in tool has that name",
                  qUtf8Printable(name));
    }
    // Fitted once, to the model the requests go to: every turn offers the same tools.
    if (const std::optional<EnhancedAIModel>& model = d_->aiService_.currentModel()) {
        const qint64 promptTokens =
            RequestMessages::estimateMessageTokens(Message::make(Message::Role::system, plan.prompt));
        RequestFit::FittedTools fitted = RequestFit::fitTools(std::move(plan.tools), promptTokens, *model);
        plan.tools = std::move(fitted.tools);
        plan.toolTokens = fitted.tokens;
        plan.toolsNotice = std::move(fitted.notice);
    } else {
        plan.toolTokens = RequestFit::toolTokens(plan.tools.definitions);
    }
    co_return plan;
}

// Tells the user, before the send, when the request will not fit the context
// of the model in use, else why the run offers fewer tools than it was
// given; takes back its own earlier word once neither holds.
void ChatViewModel::noteRequestFit(const QList<Message>& request, const RunPlan& plan, bool firstTurn) {
    const std::optional<EnhancedAIModel>& model = d_->aiService_.currentModel();
    // A local model's context is known once its server has told it.
    if (!model || !d_->modelRegistry_.knowsModels(model->provider)) {
        return;
    }
    std::optional<QString> notice =
        RequestFit::notice(RequestFit::measure(request, plan.toolTokens, *model), *model);
    // Why the tools are fewer is told as the run starts, and stays while it is
    // shown: once dismissed it does not come back with every turn.
    if (!notice && (firstTurn || (errorMessage_ && errorMessage_ == plan.toolsNotice))) {
        notice = plan.toolsNotice;
    }
    if (notice) {
        setErrorMessage(notice);
    } else if (d_->requestFitNotice_ && errorMessage_ == d_->requestFitNotice_) {
        setErrorMessage(std::nullopt);
    }
    d_->requestFitNotice_ = std::move(notice);
}

void ChatViewModel::noteProviderAnswered() {
    // The status bar's health follows the provider at once.
    d_->connectionMonitor_.noteAnswered();
}

QStringList ChatViewModel::takeInjectedLessonIds() {
    return std::exchange(d_->lastInjectedLessonIds_, QStringList());
}

// The conversation's last exchange into each project-memory store, unless
// the setting is off or there is no working directory.
void ChatViewModel::saveToProjectMemoryIfEnabled(const Conversation& conversation) {
    if (!ProjectMemory::isEnabled(d_->defaults_) || workingDirectory_.isEmpty()) {
        return;
    }
    ProjectMemory::save(conversation, activeMemoryStores());
}

// ---- the sink of its runs ----

quint64 ChatViewModel::showToolCalls(const QList<ToolCallStatus>& calls) {
    setActiveToolCalls(calls);
    return ++d_->toolStripGeneration_;
}

void ChatViewModel::finishToolCalls(quint64 generation, const QList<FinishedToolCall>& calls) {
    // The strip may show another turn's calls by now; those are not these results'.
    if (d_->toolStripGeneration_ != generation) {
        return;
    }
    QList<ToolCallStatus> statuses = activeToolCalls_;
    for (const FinishedToolCall& call : calls) {
        if (call.index < statuses.size() && statuses[call.index].id == call.callId) {
            statuses[call.index].finish(call.result, call.outcome, d_->clock_);
        }
    }
    // One change for the whole turn: its listeners rebuild what changed once.
    setActiveToolCalls(statuses);
}

void ChatViewModel::clearToolCallsLater() {
    // Every turn that puts its calls in the strip raises the generation, so a
    // run started during the wait keeps its own calls there.
    const quint64 generation = d_->toolStripGeneration_;
    d_->toolStripClearTask_ = d_->clock_.schedule(kToolStripClearDelay, [this, generation] {
        if (d_->toolStripGeneration_ == generation) {
            setActiveToolCalls({});
        }
    });
}

void ChatViewModel::showStreamFailure(const StreamFailureNotice& notice) {
    setStreamErrorPartialContent(notice.partialContent);
    streamErrorTitle_ = notice.title;
    setStreamErrorMessage(notice.message);
}

void ChatViewModel::runEnded(quint64 runId) {
    endRun(runId);
}

} // namespace tolva
