#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"
#include "tools/judged_call.h"
#include "tools/tool_context.h"
#include "tools/tool_effects.h"
#include "tools/tool_result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace tolva {

// The services the dispatcher consults before a call runs. Each is a small
// interface so the layers that own them (guards, learning, autonomy) plug in from
// above, and tests hand in fakes.

// Hears of every call whose arguments parsed, refused calls included.
class ToolUseRecorder {
public:
    virtual ~ToolUseRecorder() = default;
    virtual void record(const QString& toolName) = 0;

    // Records nothing.
    static ToolUseRecorder& none();
};

// Judges a changing call before it runs.
class ConscienceCheck {
public:
    virtual ~ConscienceCheck() = default;
    // Nothing when the call may run; otherwise the text the call answers with.
    // `written` and `read` are the places the call writes and those it only
    // reads, absolute and with their links resolved, so a relative path or a
    // link cannot hide one.
    virtual QCoro::Task<std::optional<QString>> refusal(QString toolName, QString argumentsText,
                                                        QStringList written, QStringList read) = 0;

    // Lets every call run.
    static ConscienceCheck& approveAll();
};

class ToolExecutor;

// A step of the gate taken without waiting: it passed, it stopped the call with
// `stop`, or it could not be settled at once, and the caller awaits the step's
// coroutine instead.
template<typename Answer> struct GateStep {
    bool settled = false;
    std::optional<Answer> stop;

    static GateStep waits() { return {}; }
    static GateStep passed() { return {.settled = true}; }
    static GateStep stopped(Answer answer) { return {.settled = true, .stop = std::move(answer)}; }
};

// The one judgement of what a built-in tool call does, before any executor runs:
// the programs it starts, the places it writes and reads and where it sends
// requests, from the effect table and the call's arguments, judged under the
// user's policy.
class CallGate {
public:
    virtual ~CallGate() = default;
    // What the call would do, worked out without asking anyone or changing
    // anything (looks that need a program are fixed, read-only ones). `executor`
    // is the built-in tool's, or null for an MCP tool, which is judged by the
    // other gates alone. The text refuses a call whose effects cannot be known.
    // The caller awaits each of these at once, and holds what it hands in by
    // reference until then.
    virtual QCoro::Task<std::expected<JudgedCall, QString>> effects(const QString& toolName,
                                                                    const QJsonObject& arguments,
                                                                    const ToolExecutor* executor,
                                                                    const ToolContext& context) = 0;
    // Those effects judged, asking the user where the policy says so: what the
    // executor may then do, or the answer that stops the call, refused or denied
    // by the user. Requests to the machine's own or private addresses are refused
    // when `daemonRun`.
    virtual QCoro::Task<std::expected<JudgedCall, ToolResult>>
    judge(const QString& toolName, JudgedCall effects, const ToolContext& context, bool daemonRun) = 0;
    // What judge() would refuse whatever anyone answered, known from the effects
    // alone: the dispatcher stops the call before it asks anyone anything. None
    // by default; judge() refuses it all the same.
    virtual std::optional<ToolResult> refusal(const JudgedCall&, bool /*daemonRun*/) const {
        return std::nullopt;
    }

    // Most calls are worked out and judged without a wait: these take the same
    // steps as effects() and judge() when they can, in `call`, and spare the
    // caller a coroutine each. Where a step would wait they settle nothing, and
    // the caller takes the coroutine form from the start. Nothing settles at
    // once by default.
    // `entry` is the tool's in the effect table (null for a name it lacks), looked
    // up once by the caller for both steps.
    // `call` is empty on entry; on passing it holds what effects() gives, and
    // when nothing settled, anything.
    virtual GateStep<QString> effectsAtOnce(const QString& /*toolName*/, const ToolEffects::Entry* /*entry*/,
                                            const QJsonObject& /*arguments*/,
                                            const ToolExecutor* /*executor*/, const ToolContext& /*context*/,
                                            JudgedCall& /*call*/) {
        return GateStep<QString>::waits();
    }
    // `call` holds the effects on entry; on passing, what judge() gives, and
    // when nothing settled, the effects as they came.
    virtual GateStep<ToolResult> judgeAtOnce(const QString& /*toolName*/, const ToolEffects::Entry* /*entry*/,
                                             JudgedCall& /*call*/, const ToolContext& /*context*/,
                                             bool /*daemonRun*/) {
        return GateStep<ToolResult>::waits();
    }

    // Sees only the program starts an executor names, and lets everything through.
    static CallGate& none();
};

// Asks the user to approve one action. Every request gets its own answer, once;
// a request whose run is cancelled, or that sees no answer within the time-out,
// is denied.
class ActionApprover {
public:
    virtual ~ActionApprover() = default;
    virtual QCoro::Task<bool> requestApproval(QString action, Clock::Duration timeout,
                                              CancellationToken cancellation) = 0;

    // Nobody can be asked: every request is denied at once.
    static ActionApprover& denyAll();
};

struct DispatchGates {
    ToolUseRecorder& toolUse = ToolUseRecorder::none();
    ConscienceCheck& conscience = ConscienceCheck::approveAll();
    ActionApprover& approvals = ActionApprover::denyAll();
    CallGate& gate = CallGate::none();
};

} // namespace tolva
