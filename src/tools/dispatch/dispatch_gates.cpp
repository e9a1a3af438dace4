#include "tools/dispatch/dispatch_gates.h"

#include "tools/tool_executor.h"

namespace tolva {

namespace {

class NoToolUseRecorder final : public ToolUseRecorder {
public:
    void record(const QString&) override {}
};

class ApproveAllConscience final : public ConscienceCheck {
public:
    QCoro::Task<std::optional<QString>> refusal(QString, QString, QStringList, QStringList) override {
        co_return std::nullopt;
    }
};

class OpenGate final : public CallGate {
public:
    QCoro::Task<std::expected<JudgedCall, QString>> effects(const QString& toolName,
                                                            const QJsonObject& arguments,
                                                            const ToolExecutor* executor,
                                                            const ToolContext& context) override {
        JudgedCall call;
        // The at-once form settles on both of its paths, so stop alone decides here.
        if (GateStep<QString> step =
                effectsAtOnce(toolName, ToolEffects::entry(toolName), arguments, executor, context, call);
            step.stop) {
            co_return std::unexpected(*std::move(step.stop));
        }
        co_return call;
    }
    QCoro::Task<std::expected<JudgedCall, ToolResult>> judge(const QString&, JudgedCall effects,
                                                             const ToolContext&, bool) override {
        co_return effects;
    }
    GateStep<QString> effectsAtOnce(const QString&, const ToolEffects::Entry*, const QJsonObject& arguments,
                                    const ToolExecutor* executor, const ToolContext& context,
                                    JudgedCall& call) override {
        // A null executor (an MCP tool) and one that returns no plan both pass with programs
        // empty; a failed plan stops the call with its error text. No places are filled in, so the
        // dispatcher hands the conscience empty lists.
        if (const auto starts = executor ? executor->plannedStarts(arguments, context) : std::nullopt) {
            if (!*starts) {
                return GateStep<QString>::stopped(starts->error());
            }
            call.programs = **starts;
        }
        return GateStep<QString>::passed();
    }
    GateStep<ToolResult> judgeAtOnce(const QString&, const ToolEffects::Entry*, JudgedCall&,
                                     const ToolContext&, bool) override {
        return GateStep<ToolResult>::passed();
    }
};

class DenyAllApprover final : public ActionApprover {
public:
    // Answers without waiting for the time-out; in a daemon run the dispatcher turns this false
    // into a denied result.
    QCoro::Task<bool> requestApproval(QString, Clock::Duration, CancellationToken) override {
        co_return false;
    }
};

} // namespace

ToolUseRecorder& ToolUseRecorder::none() {
    static NoToolUseRecorder recorder;
    return recorder;
}

ConscienceCheck& ConscienceCheck::approveAll() {
    static ApproveAllConscience check;
    return check;
}

CallGate& CallGate::none() {
    static OpenGate gate;
    return gate;
}

ActionApprover& ActionApprover::denyAll() {
    static DenyAllApprover approver;
    return approver;
}

} // namespace tolva
