#include "tools/exec/guarded_command_runner.h"

#include "os/program_paths.h"
#include "tools/exec/child_process.h"
#include "tools/exec/output_cut.h"

#include <QStringList>

#include <chrono>

namespace tolva {

GuardedCommandRunner::GuardedCommandRunner(Clock& clock, ProcessRunner::Options options)
    : clock_(clock), options_(options) {}

QCoro::Task<QString> GuardedCommandRunner::runShellCommandWithEnvironment(QString command,
                                                                          std::optional<QString> workingDirectory,
                                                                          std::optional<int> timeoutSeconds,
                                                                          QProcessEnvironment environment,
                                                                          CancellationToken cancellation) const {
    const std::optional<QString> shell = ProgramPaths::shared().resolve(QStringLiteral("zsh"));
    if (!shell) {
        co_return QStringLiteral("Error: zsh is not installed");
    }
    const Clock::Duration timeout = timeoutSeconds && *timeoutSeconds > 0
                                        ? Clock::Duration(std::chrono::seconds(*timeoutSeconds))
                                        : options_.defaultTimeout;
    ChildCommand child{
        .program = *shell,
        .arguments = {QStringLiteral("-l"), QStringLiteral("-c"), std::move(command)},
        .workingDirectory = std::move(workingDirectory),
        .timeout = timeout,
        .gracePeriod = options_.gracePeriod,
        .retainedUnits = options_.retainedUnits,
        .environment = std::move(environment),
    };
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<std::expected<ChildOutcome, QString>> run = runChild(std::move(child), clock_, std::move(cancellation));
    const auto outcome = co_await run;
    if (!outcome) {
        co_return QStringLiteral("Error: ") + outcome.error();
    }
    // Cut as one text, so the marker counts every character left out, what the
    // streams dropped past the memory bound included.
    OutputCut::Pieces text;
    text.append(outcome->standardOutput);
    if (!outcome->standardError.isEmpty()) {
        text.append(QStringLiteral("\nSTDERR:\n"));
        text.append(outcome->standardError);
    }
    if (outcome->timedOut) {
        if (!text.isEmpty()) {
            text.append(QStringLiteral("\n"));
        }
        text.append(QStringLiteral("\u26A0\uFE0F Command timed out after %1 seconds.")
                        .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    }
    if (outcome->status != 0) {
        text.append(QStringLiteral("\n[Exit code: %1]").arg(outcome->status));
    }
    if (text.isEmpty()) {
        co_return QStringLiteral("(no output, exit code: %1)").arg(outcome->status);
    }
    co_return text.shellCut();
}

} // namespace tolva
