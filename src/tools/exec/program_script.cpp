#include "tools/exec/program_script.h"

#include "os/program_paths.h"

namespace tolva::ProgramScript {

QString notInstalledText(const QString& name) {
    return QStringLiteral("Error: %1 is not installed").arg(name);
}

std::expected<QStringList, QString> locate(const QStringList& names) {
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names) {
        const std::optional<QString> path = ProgramPaths::shared().resolve(name);
        if (!path) {
            return std::unexpected(notInstalledText(name));
        }
        paths.append(*path);
    }
    return paths;
}

QCoro::Task<QString> run(const ProcessRunner& runner, QString script, QStringList programs, QStringList values,
                         std::optional<QString> workingDirectory, int timeoutSeconds,
                         CancellationToken cancellation) {
    QStringList parameters = std::move(programs);
    parameters.append(std::move(values));
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<QString> running = runner.runShellCommand(std::move(script), std::move(workingDirectory),
                                                          timeoutSeconds, std::move(parameters),
                                                          std::move(cancellation));
    co_return co_await running;
}

QCoro::Task<QString> runProgram(const ProcessRunner& runner, QString program, QStringList arguments,
                                std::optional<QString> workingDirectory, int timeoutSeconds,
                                CancellationToken cancellation) {
    QCoro::Task<QString> running = run(runner, QStringLiteral("\"$@\""), {std::move(program)}, std::move(arguments),
                                       std::move(workingDirectory), timeoutSeconds, std::move(cancellation));
    co_return co_await running;
}

} // namespace tolva::ProgramScript
