#pragma once

#include "core/agent_mode.h"
#include "core/cancellation_token.h"
#include "core/conversation.h"
#include "providers/enhanced_ai_model.h"
#include "tools/offered_tools.h"
#include "tools/tool_result.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

namespace tolva {

// What a run is given at its start and keeps for every turn.
struct RunPlan {
    // The system prompt of every request.
    QString prompt;
    // Exactly what may be called: the built-in tools, then the MCP tools.
    OfferedTools tools;
    // What the definitions of `tools` take of the context, counted once: every
    // turn's request leaves them that room.
    qint64 toolTokens = 0;
    // Why `tools` are fewer than the run was configured with: the model's
    // context had no room for them all.
    std::optional<QString> toolsNotice;
    // A project's own limit may lie outside the usual range, at 0 or below too.
    qint64 stepLimit = 0;
};

// What a run asks of the place it runs in: the conversations it writes to, its
// plan and the request of each turn, the tools, and the project around it. The
// chat view model is the host of its runs; a test can be another. GUI thread
// only.
class RunHost {
public:
    virtual ~RunHost() = default;

    // ---- the conversations ----
    // The conversation with `id` as it stands now; null when there is none.
    virtual const Conversation* conversationWithId(const QUuid& id) const = 0;
    // Changes the conversation with `id` wherever it is kept; `change` says
    // whether it changed anything.
    virtual void changeConversation(const QUuid& id, const std::function<bool(Conversation&)>& change) = 0;
    // The conversation with `id` is the one on screen.
    virtual bool isOnScreen(const QUuid& id) const = 0;
    // Resumes once what the conversations hold now is stored, or storing
    // failed: what a request carries is stored before it leaves.
    virtual QCoro::Task<> storeBeforeSending() = 0;
    // A change waits for its debounced save; the flush writes it now.
    virtual bool hasPendingConversationSave() const = 0;
    virtual void flushPendingConversationSave() = 0;

    // ---- the runs ----
    // A newer run has been started since run `runId`, which must now leave
    // everything alone.
    virtual bool isSuperseded(quint64 runId) const = 0;
    // The plan of run `runId` for the conversation with `conversationId` (none:
    // the run has none); none when the run was superseded meanwhile, or the
    // host has gone.
    virtual QCoro::Task<std::optional<RunPlan>> planRun(quint64 runId,
                                                        std::optional<QUuid> conversationId) = 0;
    // The messages of a turn's request for `history` (none: no conversation)
    // under `prompt`, leaving `toolTokens` of the context to the tools.
    virtual QList<Message> requestMessages(const QString& prompt, std::optional<QList<Message>> history,
                                           qint64 toolTokens) const = 0;
    // Tells the user, before it is sent, when `request` will not fit the
    // model, else why the run offers fewer tools than it was given (at the
    // run's first request, and while that word is still shown).
    virtual void noteRequestFit(const QList<Message>& request, const RunPlan& plan, bool firstTurn) = 0;
    // The provider has answered a request whole.
    virtual void noteProviderAnswered() = 0;
    // A turn's calls, run together through the dispatcher: one result per
    // call, in call order. Only the `offered` tools may run; `cancellation` is
    // the run's.
    virtual QCoro::Task<QList<ToolResult>> executeToolCallsParallel(QList<ToolCall> calls,
                                                                    OfferedTools offered,
                                                                    CancellationToken cancellation,
                                                                    std::optional<QUuid> conversationId) = 0;

    // ---- the project and the model ----
    // The project folder; empty when there is none.
    virtual const QString& workingDirectory() const = 0;
    virtual AgentMode agentMode() const = 0;
    virtual EnhancedAIModel effectiveModel() const = 0;
    // The lessons the last plan's prompt was given; the run's outcome takes them once.
    virtual QStringList takeInjectedLessonIds() = 0;
    // The conversation's last exchange into the project's memory, where that is on.
    virtual void saveToProjectMemoryIfEnabled(const Conversation& conversation) = 0;
};

} // namespace tolva
