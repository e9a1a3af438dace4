#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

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
    virtual QCoro::Task<std::optional<QString>> refusal(QString toolName, QString argumentsText) = 0;

    // Lets every call run.
    static ConscienceCheck& approveAll();
};

// Tells whether a call would write one of the files that need the user's consent.
class ProtectedWriteCheck {
public:
    virtual ~ProtectedWriteCheck() = default;
    // The protected file the call targets, or nothing.
    virtual std::optional<QString> protectedWriteTarget(const QString& toolName, const QJsonObject& arguments,
                                                        const QString& workingDirectory) const = 0;

    // Protects nothing.
    static const ProtectedWriteCheck& none();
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
    const ProtectedWriteCheck& protectedWrites = ProtectedWriteCheck::none();
};

} // namespace tolva
