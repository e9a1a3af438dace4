#include "tools/exec/code_intelligence_tools.h"

#include "tools/exec/code_complexity.h"
#include "tools/exec/program_lookup.h"
#include "tools/exec/project_folder.h"
#include "tools/exec/text_file.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"
#include "tools/exec/worker_task.h"

#include <QDir>
#include <QFileInfo>

namespace tolva {

namespace {

const QString kMissingPath = QStringLiteral("Error: missing 'path' parameter");

constexpr std::initializer_list<QStringView> kFolderKeys{u"directory", u"path"};

// Prints at most 3000 characters of the dump of the file named by its argument.
const QString kPythonDump = QStringLiteral(
    "import ast, sys\n"
    "with open(sys.argv[1], encoding='utf-8') as source:\n"
    "    print(ast.dump(ast.parse(source.read()), indent=2)[:3000])\n");

} // namespace

QCoro::Task<QString> AstParseExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> path = read.text(u"path");
    if (!path) {
        co_return kMissingPath;
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    const QString extension = QFileInfo(resolved).suffix().toLower();

    ProgramLookup::ProgramScript script{.values = {resolved}};
    if (extension == u"swift") {
        script.program = QStringLiteral("xcrun");
        script.script = QStringLiteral(R"("$1" swiftc -dump-parse "$2" 2>&1 | head -100)");
        script.timeoutSeconds = 30;
    } else if (extension == u"js" || extension == u"ts" || extension == u"jsx" || extension == u"tsx") {
        // npx without a local or global acorn would fail quietly behind the cut.
        if (!ProgramLookup::findNodePackageProgram(QStringLiteral("acorn"), QDir::currentPath())) {
            co_return ProgramLookup::notInstalledText(QStringLiteral("acorn"));
        }
        script.program = QStringLiteral("npx");
        script.script = QStringLiteral(R"("$1" --no-install acorn --ecma2020 "$2" 2>/dev/null | head -100)");
        script.timeoutSeconds = 15;
    } else if (extension == u"py") {
        script.program = QStringLiteral("python3");
        script.script = QStringLiteral(R"("$1" -c "$2" "$3" 2>&1)");
        script.values.prepend(kPythonDump);
        script.timeoutSeconds = 15;
    } else {
        co_return QStringLiteral("AST parsing not supported for .%1 files. Supported: .swift, .js, .ts, .py")
            .arg(extension);
    }
    QCoro::Task<QString> run = ProgramLookup::runProgramScript(*runner_, std::move(script), context.cancellation);
    co_return co_await run;
}

QCoro::Task<QString> FindReferencesExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> symbol = read.text(u"symbol");
    if (!symbol) {
        co_return QStringLiteral("Error: missing 'symbol' parameter");
    }
    const std::expected<QString, QString> folder =
        ProjectFolder::choose(read, context.workingDirectory, kFolderKeys);
    if (!folder) {
        co_return folder.error();
    }
    ProgramLookup::ProgramScript script{
        .program = QStringLiteral("grep"),
        .script = QStringLiteral(R"("$1" -rn --include='*.swift' --include='*.py' --include='*.js' )"
                                 R"(--include='*.ts' --include='*.go' --include='*.rs' --include='*.java' )"
                                 R"(--include='*.kt' -e "$2" -- "$3" 2>/dev/null | head -50)"),
        .values = {*symbol, *folder},
        .timeoutSeconds = 15,
    };
    QCoro::Task<QString> run = ProgramLookup::runProgramScript(*runner_, std::move(script), context.cancellation);
    co_return co_await run;
}

QList<ProjectMarkerCommandExecutor::Row> ProjectMarkerCommandExecutor::typeCheckRows() {
    return {
        {QStringLiteral("tsconfig.json"), true, QStringLiteral("tsc"),
         QStringLiteral(R"("$1" --no-install tsc --noEmit 2>&1 | head -80)"), 30},
        {QStringLiteral("Package.swift"), false, QStringLiteral("swift"),
         QStringLiteral(R"("$1" build --skip-update 2>&1 | grep -E '(error|warning):' | head -50)"), 60},
        {QStringLiteral("pyproject.toml"), false, QStringLiteral("mypy"), QStringLiteral(R"("$1" . 2>&1 | head -50)"),
         30},
    };
}

QList<ProjectMarkerCommandExecutor::Row> ProjectMarkerCommandExecutor::dependencyGraphRows() {
    return {
        {QStringLiteral("Package.swift"), false, QStringLiteral("swift"),
         QStringLiteral(R"("$1" package show-dependencies --format text 2>&1 | head -60)"), 30},
        {QStringLiteral("package.json"), false, QStringLiteral("npm"),
         QStringLiteral(R"("$1" ls --all --depth=2 2>&1 | head -60)"), 15},
        {QStringLiteral("Cargo.toml"), false, QStringLiteral("cargo"),
         QStringLiteral(R"("$1" tree --depth 2 2>&1 | head -60)"), 15},
    };
}

QCoro::Task<QString> ProjectMarkerCommandExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::expected<QString, QString> folder =
        ProjectFolder::choose(read, context.workingDirectory, kFolderKeys);
    if (!folder) {
        co_return folder.error();
    }
    for (const Row& row : std::as_const(rows_)) {
        if (!ProjectFolder::hasEntry(*folder, row.marker)) {
            continue;
        }
        ProgramLookup::ProgramScript script{
            .program = row.throughNpx ? QStringLiteral("npx") : row.program,
            .script = row.script,
            .workingDirectory = *folder,
            .timeoutSeconds = row.timeoutSeconds,
        };
        if (row.throughNpx && !ProgramLookup::findNodePackageProgram(row.program, *folder)) {
            co_return ProgramLookup::notInstalledText(row.program);
        }
        QCoro::Task<QString> run = ProgramLookup::runProgramScript(*runner_, std::move(script), context.cancellation);
        co_return co_await run;
    }
    co_return noMarkerText_;
}

QCoro::Task<QString> CodeComplexityExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> path = read.text(u"path");
    if (!path) {
        co_return kMissingPath;
    }
    // A large file is read and counted away from the GUI thread.
    QCoro::Task<QString> report = runOnWorker([resolved = ToolPaths::resolvePath(*path, context.workingDirectory)] {
        const std::expected<QString, QString> text = TextFile::read(resolved);
        if (!text) {
            return QStringLiteral("Error: ") + text.error();
        }
        return CodeComplexity::measure(*text).report(resolved);
    });
    co_return co_await report;
}

QStringList registerCodeIntelligenceTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    return table.addAll({
        {QStringLiteral("ast_parse"), std::make_shared<AstParseExecutor>(runner)},
        {QStringLiteral("find_references"), std::make_shared<FindReferencesExecutor>(runner)},
        {QStringLiteral("type_check"),
         std::make_shared<ProjectMarkerCommandExecutor>(
             runner, ProjectMarkerCommandExecutor::typeCheckRows(),
             QStringLiteral("No supported project type detected (tsconfig.json, Package.swift, or pyproject.toml)"))},
        {QStringLiteral("dependency_graph"),
         std::make_shared<ProjectMarkerCommandExecutor>(
             runner, ProjectMarkerCommandExecutor::dependencyGraphRows(),
             QStringLiteral("No supported dependency file found (Package.swift, package.json, or Cargo.toml)"))},
        {QStringLiteral("code_complexity"), std::make_shared<CodeComplexityExecutor>()},
    });
}

} // namespace tolva
