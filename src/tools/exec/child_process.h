#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"
#include "tools/exec/captured_output.h"

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace tolva {

// One program to run, with no shell in between.
struct ChildCommand {
    // Absolute; PATH is not searched.
    QString program;
    // The argument vector as given, one element per argument.
    QStringList arguments;
    // The process's current folder when absent.
    std::optional<QString> workingDirectory;
    Clock::Duration timeout;
    // Between the termination request and the forced kill.
    Clock::Duration gracePeriod;
    qsizetype retainedUnits = CapturedOutput::kDefaultRetainedUnits;
    // Only the first lines of standard output will be shown (CapturedOutput).
    std::optional<qsizetype> stdoutLineLimit;
    // The child's whole environment; the process's own when absent.
    std::optional<QProcessEnvironment> environment;
    // What bytes that are not UTF-8 do to each output stream.
    InvalidUtf8 invalidUtf8 = InvalidUtf8::invalidatesStream;
};

struct ChildOutcome {
    // The exit status, or the number of the signal that ended the child.
    int status = 0;
    bool signalled = false;
    bool timedOut = false;
    bool cancelled = false;
    CapturedOutput standardOutput;
    CapturedOutput standardError;
};

// Why `command` could not be started, in the runners' words (a missing working
// folder, program or permission).
QString describeLaunchFailure(const ChildCommand& command);

// Runs `command` to its end without blocking the caller's thread (which needs an
// event loop). The child reads the null device, leads a session (and so a process
// group) of its own, and has both output streams read at once, so one full pipe
// never stalls it. On time-out or cancellation its whole group gets SIGTERM, then
// SIGKILL after the grace period, and whatever is left of the group once the child
// has ended gets SIGKILL too; the call returns when the child has ended, even while
// a process it started keeps the pipes open. The error is the description of a
// launch that failed (or of a run cancelled before it started).
QCoro::Task<std::expected<ChildOutcome, QString>> runChild(ChildCommand command, Clock& clock,
                                                           CancellationToken cancellation);

} // namespace tolva
