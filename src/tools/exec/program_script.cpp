/*
 * Builds and runs fixed shell scripts whose programs and arguments travel as positional
 * parameters, and runs single programs with no shell at all. A caller first turns names into paths
 * with locate(), then hands those paths to run() or, for judged starts, to runChain(), which lets
 * chain() write the script. Both of these end in runForResult(), whose parameter order the
 * numbering in a script relies on. The coroutines hold the runner by reference, so it has to
 * outlive the task they return.
 */
#include "tools/exec/program_script.h"

#include "os/program_paths.h"

namespace tolva::ProgramScript {

QString notInstalledText(const QString& name) {
    return QStringLiteral("Error: %1 is not installed").arg(name);
}

std::expected<QStringList, QString> locate(const QStringList& names) {
    QStringList paths;
    paths.reserve(names.size());
    // Stops at the first missing name and drops the paths found so far, so a caller gets either
    // one path per name or an error. An empty list of names gives an empty list of paths.
    for (const QString& name : names) {
        const std::optional<QString> path = ProgramPaths::shared().resolve(name);
        if (!path) {
            return std::unexpected(notInstalledText(name));
        }
        paths.append(*path);
    }
    return paths;
}

QCoro::Task<QString> run(const ProcessRunner& runner, QString script, QStringList programs,
                         QStringList values, std::optional<QString> workingDirectory, int timeoutSeconds,
                         CancellationToken cancellation) {
    QCoro::Task<ToolResult> running =
        runForResult(runner, std::move(script), std::move(programs), std::move(values),
                     std::move(workingDirectory), timeoutSeconds, std::move(cancellation));
    ToolResult result = co_await running;
    co_return std::move(result.text);
}

QCoro::Task<ToolResult> runForResult(const ProcessRunner& runner, QString script, QStringList programs,
                                     QStringList values, std::optional<QString> workingDirectory,
                                     int timeoutSeconds, CancellationToken cancellation) {
    // Programs go first and values after them. chain() numbers its arguments from the count of
    // programs on, so swapping the two would make "$1" name an argument.
    QStringList parameters = std::move(programs);
    parameters.append(std::move(values));
    QCoro::Task<ToolResult> running =
        runner.runShellCommandForResult(std::move(script), std::move(workingDirectory), timeoutSeconds,
                                        std::move(parameters), std::move(cancellation));
    co_return co_await running;
}

QCoro::Task<QString> runProgram(const ProcessRunner& runner, QString program, QStringList arguments,
                                std::optional<QString> workingDirectory, int timeoutSeconds,
                                CancellationToken cancellation) {
    QCoro::Task<QString> running =
        runner.runProgramPlainly(std::move(program), std::move(arguments), std::move(workingDirectory),
                                 timeoutSeconds, std::move(cancellation));
    co_return co_await running;
}

// With starts A(x, y) and B(z), the programs are $1 and $2 and the values $3 to $5, which gives:
// "$1" "${3}" "${4}" || "$2" "${5}".
Chain chain(const QList<ProgramStart>& starts, bool quiet) {
    Chain chain;
    for (const ProgramStart& start : starts) {
        chain.programs.append(start.program);
    }
    QStringList pieces;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        QString piece = QStringLiteral("\"$%1\"").arg(i + 1);
        for (const QString& argument : starts.at(i).arguments) {
            chain.values.append(argument);
            // The value is appended before its number is taken, so the first argument of two
            // programs gets 2 + 1 = 3. The braces matter from 10 on, as a shell reads $10 as $1
            // followed by a 0.
            piece += QStringLiteral(" \"${%1}\"").arg(starts.size() + chain.values.size());
        }
        if (quiet) {
            piece += QStringLiteral(" 2>/dev/null");
        }
        pieces.append(piece);
    }
    if (quiet) {
        // Joined as the last alternative, so it is reached only when each start failed. With no
        // starts at all, a quiet chain is just "true".
        pieces.append(QStringLiteral("true"));
    }
    chain.script = pieces.join(QStringLiteral(" || "));
    return chain;
}

QCoro::Task<ToolResult> runChain(const ProcessRunner& runner, QList<ProgramStart> starts, bool quiet,
                                 std::optional<QString> workingDirectory, int timeoutSeconds,
                                 CancellationToken cancellation) {
    Chain joined = chain(starts, quiet);
    QCoro::Task<ToolResult> running =
        runForResult(runner, std::move(joined.script), std::move(joined.programs), std::move(joined.values),
                     std::move(workingDirectory), timeoutSeconds, std::move(cancellation));
    co_return co_await running;
}

} // namespace tolva::ProgramScript
