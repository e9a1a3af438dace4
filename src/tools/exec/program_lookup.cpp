#include "tools/exec/program_lookup.h"

#include "os/program_paths.h"

#include <QDir>
#include <QFileInfo>

namespace tolva::ProgramLookup {

QString notInstalledText(const QString& name) {
    return QStringLiteral("Error: %1 is not installed").arg(name);
}

std::expected<QString, QString> find(const QString& name) {
    if (std::optional<QString> path = ProgramPaths::shared().resolve(name)) {
        return *path;
    }
    return std::unexpected(notInstalledText(name));
}

std::optional<QString> findNodePackageProgram(const QString& name, const QString& folder) {
    QDir at(QFileInfo(folder).absoluteFilePath());
    for (;;) {
        const QFileInfo program(at.filePath(QStringLiteral("node_modules/.bin/") + name));
        if (program.isFile() && program.isExecutable()) {
            return program.absoluteFilePath();
        }
        if (!at.cdUp()) {
            break;
        }
    }
    return ProgramPaths::shared().resolve(name);
}

QCoro::Task<QString> runProgramScript(const ProcessRunner& runner, ProgramScript script,
                                      CancellationToken cancellation) {
    const std::expected<QString, QString> program = find(script.program);
    if (!program) {
        co_return program.error();
    }
    script.values.prepend(*program);
    QCoro::Task<QString> run = runner.runShellCommand(std::move(script.script), std::move(script.workingDirectory),
                                                      script.timeoutSeconds, std::move(script.values),
                                                      std::move(cancellation));
    co_return co_await run;
}

} // namespace tolva::ProgramLookup
