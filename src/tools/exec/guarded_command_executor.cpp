/*
 * Turns a tool call's JSON arguments into one shell command line and runs it through the shared
 * runner, narrowed to the call's context. The planning step and the execution step build their
 * start with the same helpers, so both reject a blank command with the same message and resolve
 * the folder alike. Execution prefers a start already judged in the context and works one out from
 * the arguments when there is none.
 */
#include "tools/exec/guarded_command_executor.h"

#include "tools/exec/guarded_command_line.h"
#include "tools/exec/shell_environment.h"
#include "tools/exec/tool_paths.h"

#include <QDir>
#include <QJsonObject>
#include <algorithm>
#include <limits>
#include <utility>

namespace tolva {

namespace {

constexpr int kDefaultTimeoutSeconds = 60;

// "timeout_seconds" wins over "timeout" when both are whole numbers; with neither, the default
// applies.
int timeoutSeconds(const ToolArguments& arguments) {
    std::optional<qint64> seconds = arguments.wholeNumber(u"timeout_seconds");
    if (!seconds) {
        seconds = arguments.wholeNumber(u"timeout");
    }
    if (!seconds) {
        return kDefaultTimeoutSeconds;
    }
    // Clamping comes before the narrowing cast, so 5000000000 becomes 2147483647 instead of
    // wrapping. Zero and negative values within the range of int pass through unchanged.
    return static_cast<int>(
        std::clamp<qint64>(*seconds, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString missingCommand() {
    return QStringLiteral("Error: missing or empty command");
}

} // namespace

GuardedCommandExecutor::GuardedCommandExecutor(GuardedCommandServices services)
    : services_(std::move(services)) {}

// An empty command counts as blank too, since all_of holds for an empty range. A line break does
// not.
bool GuardedCommandExecutor::isBlank(const QString& command) {
    return std::ranges::all_of(command, [](QChar c) { return c == u' ' || c == u'\t'; });
}

std::optional<QString> GuardedCommandExecutor::workingDirectory(const ToolArguments& arguments,
                                                                const ToolContext& context) {
    // A folder given is taken like every path argument; without one the line runs
    // in the run's project folder, as the tools' descriptions promise.
    if (const std::optional<QString> cwd = arguments.text(u"cwd")) {
        return ToolPaths::resolvePath(*cwd, context.workingDirectory);
    }
    if (!context.workingDirectory.isEmpty()) {
        return ToolPaths::resolvePath(QString(), context.workingDirectory);
    }
    return std::nullopt;
}

// Yields a copy of the first judged program that carries a command line; programs without one are
// passed over.
std::optional<ProgramStart> GuardedCommandExecutor::judgedStart(const ToolContext& context) {
    if (!context.judged) {
        return std::nullopt;
    }
    const auto found = std::ranges::find_if(
        context.judged->programs, [](const ProgramStart& start) { return start.commandLine.has_value(); });
    return found == context.judged->programs.end() ? std::nullopt : std::optional(*found);
}

QProcessEnvironment GuardedCommandExecutor::lineEnvironment() const {
    return ShellEnvironment::forGuardedShell(services_.environment);
}

ProgramStart GuardedCommandExecutor::start(const QString& command,
                                           const std::optional<QString>& workingDirectory) const {
    // The fallback folder serves the judgement only: the returned start keeps its working
    // directory empty when none was given.
    const QString folder = workingDirectory ? *workingDirectory : QDir::currentPath();
    const GuardedProgram program =
        GuardedCommandLine::judge(command, ShellEnvironment::searchPath(services_.environment), folder);
    // When an entry could cover the line, `program` equals `coveredPath`, which is what
    // judgedLine() relies on when it swaps in the first word.
    return ProgramStart{
        .program = program.coveredPath.value_or(program.resolvedPath),
        .workingDirectory = workingDirectory,
        .commandLine = command,
        .coveredPath = program.coveredPath,
        .canonicalPath = program.canonicalPath,
    };
}

QString GuardedCommandExecutor::judgedLine(const ProgramStart& start) {
    const QString& line = start.commandLine.value_or(QString());
    // Only a line an entry could cover is one simple command whose first word
    // the program stands for; any other runs as the user or the policy let it.
    return start.coveredPath ? GuardedCommandLine::withProgram(line, start.program) : line;
}

std::optional<ToolExecutor::Starts> GuardedCommandExecutor::plannedStarts(const QJsonObject& arguments,
                                                                          const ToolContext& context) const {
    const ToolArguments args(arguments);
    const std::optional<QString> command = args.text(u"command");
    if (!command || isBlank(*command)) {
        // The optional is filled with an error rather than left empty, so the caller receives the
        // message.
        return Starts(std::unexpected(missingCommand()));
    }
    return Starts(QList<ProgramStart>{start(*command, workingDirectory(args, context))});
}

QCoro::Task<QString> GuardedCommandExecutor::execute(QJsonObject arguments, ToolContext context) {
    QCoro::Task<ToolResult> running = executeForResult(std::move(arguments), std::move(context));
    ToolResult result = co_await running;
    co_return std::move(result.text);
}

QCoro::Task<ToolResult> GuardedCommandExecutor::executeForResult(QJsonObject arguments, ToolContext context) {
    const ToolArguments args(std::move(arguments));
    const std::optional<QString> command = args.text(u"command");
    if (!command || isBlank(*command)) {
        co_return ToolResult::ended(missingCommand(), ToolOutcome::failed);
    }
    // A judged start supplies the line, program and folder together, ahead of what the arguments
    // say; the timeout still comes from the arguments.
    const ProgramStart judged =
        judgedStart(context).value_or(start(*command, workingDirectory(args, context)));
    // Held as a local of the coroutine, the confined runner stays alive until the awaited run has
    // finished.
    const GuardedCommandRunner runner = services_.runner->confinedTo(context);
    QCoro::Task<ToolResult> running =
        runner.runShellCommandForResult(judgedLine(judged), judged.workingDirectory, timeoutSeconds(args),
                                        lineEnvironment(), context.cancellation);
    co_return co_await running;
}

} // namespace tolva
