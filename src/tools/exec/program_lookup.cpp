#include "tools/exec/program_lookup.h"

#include "os/program_paths.h"
#include "tools/exec/program_script.h"
#include "tools/exec/tool_child.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace tolva::ProgramLookup {

QString notInstalledText(const QString& name) {
    return tolva::ProgramScript::notInstalledText(name);
}

std::expected<QString, QString> find(const QString& name) {
    const std::expected<QStringList, QString> paths = tolva::ProgramScript::locate({name});
    if (!paths) {
        return std::unexpected(paths.error());
    }
    return paths->first();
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
    QCoro::Task<QString> run = tolva::ProgramScript::run(
        runner, std::move(script.script), {*program}, std::move(script.values),
        std::move(script.workingDirectory), script.timeoutSeconds, std::move(cancellation));
    co_return co_await run;
}

std::optional<QString> startDetached(const QString& name, const QStringList& arguments) {
    const std::expected<QString, QString> program = find(name);
    if (!program) {
        return program.error();
    }
    if (!ToolChild::startDetached(*program, arguments)) {
        return QStringLiteral("Error: %1 could not be started").arg(name);
    }
    return std::nullopt;
}

} // namespace tolva::ProgramLookup
