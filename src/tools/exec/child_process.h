#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"
#include "sandbox/sandbox.h"
#include "tools/exec/captured_output.h"

#include <QCoroTask>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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
    // Variables that ask the program to work differently (to buffer its
    // output, say), set once the environment has lost its secrets
    // (ToolChild::run()) and before a confinement adjusts it, whose own
    // variables win.
    QList<std::pair<QString, QString>> settings;
    // What bytes that are not UTF-8 do to each output stream.
    InvalidUtf8 invalidUtf8 = InvalidUtf8::invalidatesStream;
    // Whom the child works for when it is to run confined: its confinement is
    // made from this at its start (CommandConfinement::shared()), unless the
    // scope lets it run unconfined once. Absent for a child that runs as the
    // user's own.
    std::optional<ConfinementScope> confinedTo;
    // Descriptors of this process the child keeps open across its exec, at the
    // same numbers, so that the name "/proc/self/fd/N" reaches in the child
    // what it reaches here (HandedPlace). A confined child is handed none: its
    // confinement closes every descriptor but its standard streams.
    std::vector<int> handedDescriptors = {};
};

struct ChildOutcome {
    // The exit status, or the number of the signal that ended the child.
    int status = 0;
    bool signalled = false;
    bool timedOut = false;
    bool cancelled = false;
    // Whether the child ran under its confinement, or unconfined at the user's request.
    RunConfinement confinement = RunConfinement::none;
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
// a process it started keeps the pipes open. A child confined to a scope applies its
// confinement after all of that and right before exec; one that cannot does not
// exec, and one whose confinement cannot be made while confinement is on does not
// start. The error is the description of a launch that failed (or of a run
// cancelled before it started, or of a confinement that could not be made or
// applied).
QCoro::Task<std::expected<ChildOutcome, QString>> runChild(ChildCommand command, Clock& clock,
                                                           CancellationToken cancellation);

} // namespace tolva
