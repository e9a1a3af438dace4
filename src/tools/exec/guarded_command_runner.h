#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"
#include "tools/exec/process_runner.h"
#include "tools/tool_result.h"

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

namespace tolva {

// Runs command lines that the user's policy let through: in zsh with no start-up
// file (zsh -f -c), with the environment given less its secret-named variables,
// through ToolChild::run(). Calls suspend the caller; the runner must outlive them.
class GuardedCommandRunner {
public:
    explicit GuardedCommandRunner(Clock& clock = Clock::system(), ProcessRunner::Options options = {});

    // This runner with its lines confined as ProcessRunner::confinedTo() says.
    GuardedCommandRunner confinedTo(const QString& projectFolder) const;
    GuardedCommandRunner confinedTo(const ToolContext& context) const;

    // Gives standard output, then "\nSTDERR:\n" and standard error when there is
    // any, then "⚠️ Command timed out after N seconds." on its own line when the
    // time-out stopped the line, then "\n[Exit code: N]" for a non-zero status (the
    // signal's number for a line ended by one); the whole text cut to its first
    // 15000 and last 5000 characters around a marker past 30000 that counts every
    // character left out, also what fell past the memory bound; for nothing at
    // all "(no output, exit code: 0)". A time-out that is absent, zero or below
    // counts as the options' default, so no line runs unbounded. A confined
    // line's answer ends with CommandConfinement::kConfinedNote.
    QCoro::Task<QString> runShellCommandWithEnvironment(QString command,
                                                        std::optional<QString> workingDirectory,
                                                        std::optional<int> timeoutSeconds,
                                                        QProcessEnvironment environment,
                                                        CancellationToken cancellation = {}) const;
    // The same text with how the line ended: timed out, a non-zero exit, a line
    // that could not start (failed) or succeeded.
    QCoro::Task<ToolResult> runShellCommandForResult(QString command, std::optional<QString> workingDirectory,
                                                     std::optional<int> timeoutSeconds,
                                                     QProcessEnvironment environment,
                                                     CancellationToken cancellation = {}) const;

private:
    Clock& clock_;
    ProcessRunner::Options options_;
    std::optional<ConfinementScope> confinedTo_;
};

} // namespace tolva
