/*
 * Connects the view model to the tool dispatcher. The execute methods turn the view model's state
 * into a ToolRun through toolRun() and forward the call, while progress comes back through the
 * run's callback to showToolProgress(), which updates the matching row. The dispatcher reaches
 * approvals and awareness through two small adapters stored beside it. The execute methods use
 * toolDispatch_ unchecked, so a dispatch object must exist before the first call.
 */
#include "engine/chat_view_model.h"
#include "engine/chat_view_model_private.h"

#include <algorithm>

namespace tolva {

namespace {

// The daemon's approvals as the dispatcher asks for them.
class CoordinatorApprover final : public ActionApprover {
public:
    explicit CoordinatorApprover(DaemonApprovalCoordinator& coordinator) : coordinator_(coordinator) {}

    QCoro::Task<bool> requestApproval(QString action, Clock::Duration timeout,
                                      CancellationToken cancellation) override {
        // Returns the coordinator's own task instead of awaiting it, so timeout and cancellation
        // are handled there alone.
        return coordinator_.requestApproval(std::move(action), timeout, std::move(cancellation));
    }

private:
    DaemonApprovalCoordinator& coordinator_;
};

class AwarenessRecorder final : public ToolUseRecorder {
public:
    explicit AwarenessRecorder(AwarenessMonitor& monitor) : monitor_(monitor) {}
    void record(const QString& toolName) override { monitor_.record(toolName); }

private:
    AwarenessMonitor& monitor_;
};

} // namespace

// The adapters live beside the dispatcher that holds references to them.
struct ChatViewModel::Private::ToolDispatch {
    ToolDispatch(Clock& clock, const ToolDispatchServices& services)
        : approver(services.approvals), recorder(services.awareness),
          dispatcher(services.routes, services.mcp,
                     DispatchGates{recorder, services.conscience, approver, services.gate}, clock) {}

    // Member order matters: the adapters are built before the dispatcher that receives them and
    // destroyed after it. Declared below it, they would be handed over before their construction.
    CoordinatorApprover approver;
    AwarenessRecorder recorder;
    ToolDispatcher dispatcher;
};

// ToolDispatch is complete only in this source file. The custom deleter keeps the delete here, so
// code that sees just the declaration can still own the pointer.
void ChatViewModel::Private::ToolDispatchDeleter::operator()(ToolDispatch* dispatch) const {
    delete dispatch;
}

std::unique_ptr<ChatViewModel::Private::ToolDispatch, ChatViewModel::Private::ToolDispatchDeleter>
ChatViewModel::Private::makeToolDispatch(Clock& clock, const ToolDispatchServices& services) {
    return std::unique_ptr<ToolDispatch, ToolDispatchDeleter>(new ToolDispatch(clock, services));
}

void ChatViewModel::setToolDispatchServices(const ToolDispatchServices& services) {
    // The new dispatcher and adapters are fully built before the assignment destroys the old set.
    // Nothing may go on using the old dispatcher after this line.
    d_->toolDispatch_ = Private::makeToolDispatch(d_->clock_, services);
}

// The run's view for the dispatcher: the working folder and conversation now,
// the daemon flag whenever a gate asks.
ToolRun ChatViewModel::toolRun(OfferedTools offered, CancellationToken cancellation,
                               std::optional<QUuid> conversationId) {
    ToolRun run;
    run.offered = std::move(offered);
    run.context.workingDirectory = workingDirectory_;
    // The run's own conversation, which need not be the one on screen by now.
    run.context.conversationId = std::move(conversationId);
    run.context.cancellation = std::move(cancellation);
    run.isDaemonRunActive = [this] { return d_->isDaemonRunActive_; };
    // Reports reach the strip of the turn that made the calls, never a later one.
    run.showProgress = [this, alive = std::weak_ptr<const bool>(alive_),
                        generation = d_->toolStripGeneration_](const QString& callId,
                                                               const ToolProgress& progress) {
        // The weak pointer does not keep the view model alive. Once alive_ is released, a late
        // report ends here, before any member is touched.
        if (!alive.expired()) {
            showToolProgress(generation, callId, progress);
        }
    };
    return run;
}

// A running call's report on its row of the strip `stripGeneration` put up.
void ChatViewModel::showToolProgress(quint64 stripGeneration, const QString& callId,
                                     const ToolProgress& progress) {
    // The generation was copied when the run was made. A run started under strip 4 that reports
    // while strip 5 is up compares 4 with 5 and is dropped, even if a call id matches.
    if (stripGeneration != d_->toolStripGeneration_) {
        return;
    }
    // The change is made on a copy and handed to setActiveToolCalls(); editing activeToolCalls_ in
    // place would bypass that setter.
    QList<ToolCallStatus> statuses = activeToolCalls_;
    const auto found = std::ranges::find(statuses, callId, &ToolCallStatus::id);
    // A report whose call id has no row is ignored; no row is added for it.
    if (found == statuses.end()) {
        return;
    }
    found->showProgress(progress.progress, progress.total, progress.message);
    setActiveToolCalls(statuses);
}

QCoro::Task<QList<ToolResult>> ChatViewModel::executeToolCallsParallel(QList<ToolCall> calls,
                                                                       OfferedTools offered,
                                                                       CancellationToken cancellation,
                                                                       std::optional<QUuid> conversationId) {
    // This is a plain function, not a coroutine, so toolRun() runs at the call itself: the folder
    // and strip generation are those of this moment, however late the task is awaited. One ToolRun
    // serves the whole list, so its calls share one cancellation token and conversation.
    return d_->toolDispatch_->dispatcher.executeToolCallsParallel(
        std::move(calls), toolRun(std::move(offered), std::move(cancellation), std::move(conversationId)));
}

QCoro::Task<QString> ChatViewModel::executeToolCallWithRetry(QString name, QString arguments,
                                                             OfferedTools offered,
                                                             CancellationToken cancellation,
                                                             std::optional<QUuid> conversationId) {
    // The dispatcher's text is passed back unaltered; this layer adds no handling of its own to a
    // failed call.
    return d_->toolDispatch_->dispatcher.executeToolCallWithRetry(
        std::move(name), std::move(arguments),
        toolRun(std::move(offered), std::move(cancellation), std::move(conversationId)));
}

QCoro::Task<QString> ChatViewModel::executeToolCall(QString name, QString arguments, OfferedTools offered,
                                                    CancellationToken cancellation,
                                                    std::optional<QUuid> conversationId) {
    // If the strip is replaced while this call runs, the call still completes and returns its
    // text; only its later progress reports are dropped.
    return d_->toolDispatch_->dispatcher.executeToolCall(
        std::move(name), std::move(arguments),
        toolRun(std::move(offered), std::move(cancellation), std::move(conversationId)));
}

} // namespace tolva
