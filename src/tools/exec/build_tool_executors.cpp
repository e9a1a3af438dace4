#include "tools/exec/build_tool_executors.h"

#include "os/program_paths.h"
#include "tools/exec/program_script.h"
#include "tools/exec/project_folder.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>
#include <expected>
#include <utility>

namespace tolva {

namespace {

bool hasLocalTool(QString folder, const QString& tool) {
    while (true) {
        const QFileInfo candidate(folder + QStringLiteral("/node_modules/.bin/") + tool);
        if (candidate.isFile() && candidate.isExecutable()) {
            return true;
        }
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) {
            return false;
        }
        folder = parent;
    }
}

// What is missing of a step, if anything.
std::optional<QString> missingPart(const ProjectCommandStep& step, const QString& folder) {
    if (!step.localTool.isEmpty() && !hasLocalTool(folder, step.localTool)) {
        return step.localTool;
    }
    if (!ProgramPaths::shared().resolve(step.program)) {
        return step.program;
    }
    return std::nullopt;
}

struct Script {
    QString text;
    QStringList programs;
};

// The steps that can run, as one fixed script naming their programs "$1", "$2"...;
// the not-installed answer when none can.
std::expected<Script, QString> scriptFor(const ProjectCommand& command, const QString& folder) {
    Script script;
    QStringList pieces;
    QStringList missing;
    for (const ProjectCommandStep& step : command.steps) {
        if (const std::optional<QString> part = missingPart(step, folder)) {
            missing.append(*part);
            continue;
        }
        script.programs.append(*ProgramPaths::shared().resolve(step.program));
        QString piece = QStringLiteral("\"$%1\"").arg(script.programs.size());
        if (!step.arguments.isEmpty()) {
            piece += u' ' + step.arguments;
        }
        if (command.tolerant) {
            piece += QStringLiteral(" 2>/dev/null");
        }
        pieces.append(piece);
    }
    if (pieces.isEmpty()) {
        return std::unexpected(missing.size() == 1
                                   ? ProgramScript::notInstalledText(missing.first())
                                   : QStringLiteral("Error: none of %1 is installed").arg(missing.join(u", ")));
    }
    if (command.tolerant) {
        pieces.append(QStringLiteral("true"));
    }
    script.text = pieces.join(QStringLiteral(" || "));
    return script;
}

// The folder "path" names, or the project folder; the parent of anything that is
// not a folder.
QString targetFolder(const ToolArguments& arguments, const ToolContext& context, const QString& base) {
    const std::optional<QString> path = arguments.text(u"path");
    const QString target =
        path ? ProjectFolder::standard(ToolPaths::resolvePath(*path, context.workingDirectory)) : base;
    return QFileInfo(target).isDir() ? target : QFileInfo(target).path();
}

ProjectCommand plain(QString marker, QString program, QString arguments) {
    return {std::move(marker), {{std::move(program), std::move(arguments)}}, false};
}

ProjectCommand tolerant(QString marker, QList<ProjectCommandStep> steps) {
    return {std::move(marker), std::move(steps), true};
}

} // namespace

ProjectCommandExecutor::Kind ProjectCommandExecutor::build() {
    return {
        .commands = {plain(QStringLiteral("package.json"), QStringLiteral("npm"), QStringLiteral("run build")),
                     plain(QStringLiteral("Package.swift"), QStringLiteral("swift"), QStringLiteral("build")),
                     plain(QStringLiteral("Cargo.toml"), QStringLiteral("cargo"), QStringLiteral("build")),
                     plain(QStringLiteral("Makefile"), QStringLiteral("make"), QString())},
        .timeoutSeconds = 300,
        .noProjectText = QStringLiteral("No supported project (package.json, Package.swift, Cargo.toml, Makefile). "
                                        "Pass 'command' to run a custom build."),
    };
}

ProjectCommandExecutor::Kind ProjectCommandExecutor::tests() {
    return {
        .commands = {plain(QStringLiteral("package.json"), QStringLiteral("npm"), QStringLiteral("test")),
                     plain(QStringLiteral("Package.swift"), QStringLiteral("swift"), QStringLiteral("test")),
                     plain(QStringLiteral("pyproject.toml"), QStringLiteral("pytest"), QString()),
                     plain(QStringLiteral("Cargo.toml"), QStringLiteral("cargo"), QStringLiteral("test"))},
        .timeoutSeconds = 120,
        .noProjectText = QStringLiteral("No supported project file found (package.json, Package.swift, "
                                        "pyproject.toml, Cargo.toml). Pass a 'command' argument to run a custom "
                                        "test command."),
    };
}

ProjectCommandExecutor::Kind ProjectCommandExecutor::linter() {
    return {
        .commands = {tolerant(QStringLiteral("package.json"),
                              {{QStringLiteral("npx"), QStringLiteral("--no-install eslint ."), QStringLiteral("eslint")}}),
                     tolerant(QStringLiteral("Package.swift"), {{QStringLiteral("swiftlint"), QString()}}),
                     tolerant(QStringLiteral("pyproject.toml"), {{QStringLiteral("ruff"), QStringLiteral("check .")}}),
                     tolerant(QStringLiteral("Cargo.toml"),
                              {{QStringLiteral("cargo"), QStringLiteral("clippy --no-deps")}})},
        .timeoutSeconds = 120,
        .noProjectText = QStringLiteral(
            "No linter detected (eslint, swiftlint, ruff, clippy). Pass 'command' to run a custom linter."),
        .examinesTarget = true,
        .commandInTarget = true,
    };
}

ProjectCommandExecutor::Kind ProjectCommandExecutor::formatter() {
    return {
        .commands = {tolerant(QStringLiteral("package.json"), {{QStringLiteral("npx"),
                                                                 QStringLiteral("--no-install prettier --write ."),
                                                                 QStringLiteral("prettier")}}),
                     tolerant(QStringLiteral("pyproject.toml"), {{QStringLiteral("ruff"), QStringLiteral("format .")},
                                                                 {QStringLiteral("black"), QStringLiteral(".")}}),
                     plain(QStringLiteral("Cargo.toml"), QStringLiteral("cargo"), QStringLiteral("fmt")),
                     tolerant(QString(), {{QStringLiteral("swiftformat"), QStringLiteral(".")}})},
        .timeoutSeconds = 60,
        .examinesTarget = true,
        .blankCommandCounts = true,
    };
}

QCoro::Task<QString> ProjectCommandExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(arguments);
    const QString base = ProjectFolder::base(context.workingDirectory);
    const QString examined = kind_.examinesTarget ? targetFolder(read, context, base) : base;

    if (const std::optional<QString> command = read.text(u"command");
        command && !command->isEmpty() && (kind_.blankCommandCounts || !GuardedCommandExecutor::isBlank(*command))) {
        const QJsonObject line{{QStringLiteral("command"), *command},
                               {QStringLiteral("cwd"), kind_.commandInTarget ? examined : base},
                               {QStringLiteral("timeout_seconds"), kind_.timeoutSeconds}};
        QCoro::Task<QString> running = commandLines_->execute(line, context);
        co_return co_await running;
    }

    const auto recognised = std::ranges::find_if(kind_.commands, [&examined](const ProjectCommand& command) {
        return command.marker.isEmpty() || ProjectFolder::hasEntry(examined, command.marker);
    });
    if (recognised == kind_.commands.end()) {
        co_return kind_.noProjectText;
    }
    const std::expected<Script, QString> script = scriptFor(*recognised, examined);
    if (!script) {
        co_return script.error();
    }
    QCoro::Task<QString> running = ProgramScript::run(*runner_, script->text, script->programs, {}, examined,
                                                      kind_.timeoutSeconds, context.cancellation);
    co_return co_await running;
}

QStringList registerBuildTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner,
                               std::shared_ptr<GuardedCommandExecutor> commandLines) {
    const auto tool = [&](ProjectCommandExecutor::Kind kind) {
        return std::make_shared<ProjectCommandExecutor>(runner, commandLines, std::move(kind));
    };
    return table.addAll({
        {QStringLiteral("run_build"), tool(ProjectCommandExecutor::build())},
        {QStringLiteral("run_tests"), tool(ProjectCommandExecutor::tests())},
        {QStringLiteral("run_linter"), tool(ProjectCommandExecutor::linter())},
        {QStringLiteral("run_format"), tool(ProjectCommandExecutor::formatter())},
    });
}

} // namespace tolva
