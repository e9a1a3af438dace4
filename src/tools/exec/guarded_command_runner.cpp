#include "tools/exec/guarded_command_runner.h"

#include "os/program_paths.h"
#include "tools/exec/child_process.h"
#include "tools/exec/output_cut.h"
#include "tools/exec/tool_child.h"

#include <QStringList>
#include <chrono>

namespace tolva {

GuardedCommandRunner::GuardedCommandRunner(Clock& clock, ProcessRunner::Options options)
    : clock_(clock), options_(options) {}

GuardedCommandRunner GuardedCommandRunner::confinedTo(const QString& projectFolder) const {
    return confinedTo(ToolContext{.workingDirectory = projectFolder});
}

GuardedCommandRunner GuardedCommandRunner::confinedTo(const ToolContext& context) const {
    GuardedCommandRunner confined = *this;
    confined.confinedTo_ = ToolChild::scopeOf(context);
    return confined;
}

QCoro::Task<QString> GuardedCommandRunner::runShellCommandWithEnvironment(
    QString command, std::optional<QString> workingDirectory, std::optional<int> timeoutSeconds,
    QProcessEnvironment environment, CancellationToken cancellation) const {
    QCoro::Task<ToolResult> running =
        runShellCommandForResult(std::move(command), std::move(workingDirectory), timeoutSeconds,
                                 std::move(environment), std::move(cancellation));
    ToolResult result = co_await running;
    co_return std::move(result.text);
}

QCoro::Task<ToolResult> GuardedCommandRunner::runShellCommandForResult(
    QString command, std::optional<QString> workingDirectory, std::optional<int> timeoutSeconds,
    QProcessEnvironment environment, CancellationToken cancellation) const {
    const std::optional<QString> shell = ProgramPaths::shared().resolve(QStringLiteral("zsh"));
    if (!shell) {
        co_return ToolResult::ended(QStringLiteral("Error: zsh is not installed"), ToolOutcome::failed);
    }
    const Clock::Duration timeout = timeoutSeconds && *timeoutSeconds > 0
                                        ? Clock::Duration(std::chrono::seconds(*timeoutSeconds))
                                        : options_.defaultTimeout;
    ChildCommand child{
        .program = *shell,
        // No start-up file runs: one could reorder PATH, define a function named
        // like the judged program or run code of its own before the line.
        .arguments = {QStringLiteral("-f"), QStringLiteral("-c"), std::move(command)},
        .workingDirectory = std::move(workingDirectory),
        .timeout = timeout,
        .gracePeriod = options_.gracePeriod,
        .retainedUnits = options_.retainedUnits,
        .environment = std::move(environment),
        .invalidUtf8 = InvalidUtf8::becomesEscapes,
        .confinedTo = confinedTo_,
    };
    QCoro::Task<std::expected<ChildOutcome, QString>> run =
        ToolChild::run(std::move(child), clock_, std::move(cancellation));
    const auto outcome = co_await run;
    if (!outcome) {
        co_return ToolResult::ended(QStringLiteral("Error: ") + outcome.error(), ToolOutcome::failed);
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
    const ToolOutcome ended = ProcessRunner::outcomeOf(*outcome);
    if (text.isEmpty()) {
        co_return ToolResult::ended(
            CommandConfinement::noted(QStringLiteral("(no output, exit code: %1)").arg(outcome->status),
                                      outcome->confinement),
            ended);
    }
    // After the cut, so the one line that says so is never cut away.
    const QString answer = OutputCut::withEscapedBytesNote(
        text.shellCut(), outcome->standardOutput.escapedBytes() + outcome->standardError.escapedBytes());
    co_return ToolResult::ended(CommandConfinement::noted(answer, outcome->confinement), ended);
}

} // namespace tolva
