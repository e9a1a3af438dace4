#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"
#include "tools/exec/child_process.h"
#include "tools/exec/child_process_streaming.h"
#include "tools/tool_context.h"

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace tolva {

// The one place where every process a tool starts is made, so that what holds
// for all of them holds in one place: none inherits a secret-named variable of
// the application's environment (SecretVariableNames: keys, tokens, passwords),
// whether it runs to its end or is left running on its own.
namespace ToolChild {

// The scope of the children one tool call makes: its project, unconfined only
// where the gate's judgement of the call says the user answered so, and shown
// what the gate judged the call to read and the programs it judged it to start
// (the one a command line's first word names among them).
ConfinementScope scopeOf(const ToolContext& context);

// `environment` without its secret-named variables and without the variables
// whose values hold a credential whatever their names (SecretVariableNames::
// holdsCredential: DATABASE_URL with a password, a webhook address...). The
// desktop session's own addresses (its bus, display authority, agent sockets)
// stay: without them a child cannot open a window or reach the session, and
// they hold no secret. A confined child loses them as its confinement is made
// (ChildConfinement::adjust()).
QProcessEnvironment
environment(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// runChild() with the command's environment (the process's own when it names
// none) passed through environment(). A command confined to a scope runs under
// CommandConfinement::shared(), with the environment its confinement makes;
// one that cannot be confined while confinement is on does not start, the error
// saying why ("could not confine the command: "...). A scope the user let run
// unconfined once is the one exception: its child runs as the user's own, and
// its outcome says so (RunConfinement::unconfinedOnce).
QCoro::Task<std::expected<ChildOutcome, QString>> run(ChildCommand command, Clock& clock,
                                                      CancellationToken cancellation);
// The same, handing each piece of output to `pieces` as it is read.
QCoro::Task<std::expected<ChildOutcome, QString>>
run(ChildCommand command, Clock& clock, CancellationToken cancellation, ChildOutputPieces pieces);

struct DetachedChild {
    qint64 pid = 0;
    RunConfinement confinement = RunConfinement::none;
    // What a confined program needs while it runs (its own temporary folder):
    // whoever keeps track of the run holds it until the run has ended.
    std::shared_ptr<const ChildConfinement> held;
};

// Starts `program` (absolute) without waiting for it: reading the null device,
// writing to it, leading a session of its own, with the filtered environment (or
// `environment`, filtered too), confined as run() confines when `confinedTo` is
// given. Gives its process id and how it was confined, or the description of
// the failure.
std::expected<DetachedChild, QString>
startDetached(const QString& program, const QStringList& arguments,
              const std::optional<QString>& workingDirectory = std::nullopt,
              const std::optional<QProcessEnvironment>& environment = std::nullopt,
              const std::optional<ConfinementScope>& confinedTo = std::nullopt);

} // namespace ToolChild

} // namespace tolva
