/*
 * Answers questions about source code by running a parser, grep or a project's own tool through a
 * short shell script, and by counting lines in-process. A call's arguments become a resolved file
 * or folder, then a program with its argument vector, and the program's cut output is the answer;
 * a failure on the way is answered as text too. Where a start is announced beforehand,
 * plannedStarts() and execute() derive it through the same helper, and execute() then takes the
 * program and arguments from startToRun(). Files and folders that a call names are reached through
 * the place found for them, not by opening the path again.
 */
#include "tools/exec/code_intelligence_tools.h"

#include "os/paths.h"
#include "os/program_paths.h"
#include "tools/exec/code_complexity.h"
#include "tools/exec/handed_place.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/program_lookup.h"
#include "tools/exec/program_script.h"
#include "tools/exec/project_decides.h"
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

// Shared by the choice of the folder and by the test in find_references for whether the call named
// one, so that both look at the same keys.
constexpr std::initializer_list<QStringView> kFolderKeys{u"directory", u"path"};

// Prints at most 3000 characters of the dump of the file named by its argument.
const QString kPythonDump =
    QStringLiteral("import ast, sys\n"
                   "with open(sys.argv[1], encoding='utf-8') as source:\n"
                   "    print(ast.dump(ast.parse(source.read()), indent=2)[:3000])\n");

} // namespace

namespace {

// The start of a program found at `program`, judged by the path it was found at.
ProgramStart startOf(const QString& program, QStringList arguments, std::optional<QString> folder,
                     QString decidedBy) {
    // Empty when nothing exists at `program`; the path as found then stands in for the canonical
    // one, so canonicalPath is not left empty.
    const QString canonical = QFileInfo(program).canonicalFilePath();
    return ProgramStart{.program = program,
                        .arguments = std::move(arguments),
                        .workingDirectory = std::move(folder),
                        .decidedBy = std::move(decidedBy),
                        .coveredPath = program,
                        .canonicalPath = canonical.isEmpty() ? program : canonical};
}

// A script that runs "$1" with each argument a parameter of its own, then `tail`.
QString scriptWith(qsizetype argumentCount, const QString& tail) {
    // The program is "$1", so argument i is parameter i + 2: two arguments and the tail `2>&1`
    // give `"$1" "${2}" "${3}" 2>&1`. The braces matter from the ninth argument on, since a shell
    // reads `$10` as `$1` followed by a 0. The quotes keep spaces and wildcards in a value from
    // being split or expanded. `tail` is pasted in as shell text, so nothing from a call may go
    // into it.
    QString script = QStringLiteral("\"$1\"");
    for (qsizetype i = 0; i < argumentCount; ++i) {
        script += QStringLiteral(" \"${%1}\"").arg(i + 2);
    }
    return tail.isEmpty() ? script : script + u' ' + tail;
}

// What one ast_parse call runs. plannedStarts() needs just the start; execute() also needs the
// shell tail, the time limit and the file, which it looks for in the argument vector.
struct AstRun {
    ProgramStart start;
    QString tail;
    int timeoutSeconds;
    // The file parsed, as the start's last argument names it.
    QString file;
};

// Picks the parser by extension and finds it before anything is started. An error is the finished
// answer to the call: a missing argument, a program that was not found or an extension without a
// parser.
std::expected<AstRun, QString> astRun(const ToolArguments& read, const ToolContext& context) {
    const std::optional<QString> path = read.text(u"path");
    if (!path) {
        return std::unexpected(kMissingPath);
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    // The part after the last dot, in lower case: `Model.PY` gives "py" and `view.test.ts` gives
    // "ts".
    const QString extension = QFileInfo(resolved).suffix().toLower();
    if (extension == u"swift") {
        const std::expected<QString, QString> xcrun = ProgramLookup::find(QStringLiteral("xcrun"));
        if (!xcrun) {
            return std::unexpected(xcrun.error());
        }
        // Standard error joins the output here, so the compiler's complaints about a file it
        // cannot parse are part of the answer and count towards the 100 lines.
        return AstRun{startOf(*xcrun, {QStringLiteral("swiftc"), QStringLiteral("-dump-parse"), resolved},
                              std::nullopt, {}),
                      QStringLiteral("2>&1 | head -100"), 30, resolved};
    }
    if (extension == u"js" || extension == u"ts" || extension == u"jsx" || extension == u"tsx") {
        // A missing acorn would fail quietly behind the cut.
        const std::optional<QString> acorn =
            ProgramLookup::findNodePackageProgram(QStringLiteral("acorn"), QDir::currentPath());
        if (!acorn) {
            return std::unexpected(ProgramLookup::notInstalledText(QStringLiteral("acorn")));
        }
        // The package lookup starts from this process's current folder, not from the file's
        // folder. What the project decides about the program found goes into the start.
        return AstRun{startOf(*acorn, {QStringLiteral("--ecma2020"), resolved}, std::nullopt,
                              ProjectDecides::nodePackageProgram(*acorn)),
                      QStringLiteral("2>/dev/null | head -100"), 15, resolved};
    }
    if (extension == u"py") {
        const std::expected<QString, QString> python = ProgramLookup::find(QStringLiteral("python3"));
        if (!python) {
            return std::unexpected(python.error());
        }
        // Isolated and away from the project, so no module of the project (an
        // ast.py beside the file) is imported in place of its own.
        const std::expected<QString, QString> folder = Paths::privateTemporary();
        if (!folder) {
            return std::unexpected(QStringLiteral("Error: ") + folder.error());
        }
        // With -c, Python puts the words after the program text into sys.argv from index 1, so
        // `resolved` is what the dump opens. It has to stay the last argument, because execute()
        // replaces that one with the handed name.
        return AstRun{startOf(*python, {QStringLiteral("-I"), QStringLiteral("-c"), kPythonDump, resolved},
                              *folder, {}),
                      QStringLiteral("2>&1"), 15, resolved};
    }
    return std::unexpected(
        QStringLiteral("AST parsing not supported for .%1 files. Supported: .swift, .js, .ts, .py")
            .arg(extension));
}

} // namespace

// The optional is filled in both cases: with the one start, or with the error that execute() would
// answer for the same arguments.
std::optional<ToolExecutor::Starts> AstParseExecutor::plannedStarts(const QJsonObject& arguments,
                                                                    const ToolContext& context) const {
    const std::expected<AstRun, QString> run = astRun(ToolArguments(arguments), context);
    if (!run) {
        return Starts(std::unexpected(run.error()));
    }
    return Starts(QList<ProgramStart>{run->start});
}

// Derives the run a second time for its tail, time limit and file, while the program, arguments
// and folder come from startToRun(). Each step that fails ends the call with its own text, before
// a process is started.
QCoro::Task<QString> AstParseExecutor::execute(QJsonObject arguments, ToolContext context) {
    const std::expected<AstRun, QString> run = astRun(ToolArguments(arguments), context);
    if (!run) {
        co_return run.error();
    }
    const std::expected<ProgramStart, QString> start = startToRun(arguments, context);
    if (!start) {
        co_return start.error();
    }
    // The parser reads the file that was judged, handed to it by descriptor
    // in place of the path it was judged at; what it prints names the path.
    const std::expected<HandedPlace, QString> handed = HandedPlace::find(context, run->file);
    if (!handed) {
        co_return handed.error();
    }
    QStringList vector = start->arguments;
    // Swapped only while the last argument still is the file, so a vector that ends otherwise is
    // passed on as it stands. The length does not change, and the script built from it below still
    // has one parameter per argument.
    if (!vector.isEmpty() && vector.last() == run->file) {
        vector.last() = handed->name();
    }
    // A local of the coroutine, and so alive until the awaited run has ended; the same goes for
    // `handed`, whose descriptor the parser reads through.
    const ProcessRunner runner = runner_->handing({handed->descriptor()});
    // For Python the vector has four elements, so the script is `"$1" "${2}" "${3}" "${4}" "${5}"
    // 2>&1`, with the interpreter as "$1" and the handed name as "${5}".
    QCoro::Task<QString> running =
        ProgramScript::run(runner, scriptWith(vector.size(), run->tail), {start->program}, vector,
                           start->workingDirectory, run->timeoutSeconds, context.cancellation);
    co_return restoredNames(co_await running, {{handed->name(), run->file}});
}

// Chooses the folder, opens it if the call named it, and runs grep over it. The symbol and the
// folder travel as script values and not as script text, so quotes or `$` in a symbol mean nothing
// to the shell.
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
    // A folder the call names is searched where it was judged, handed to grep
    // by its descriptor; the project itself, named by none, as it stands.
    const bool named =
        std::ranges::any_of(kFolderKeys, [&read](QStringView key) { return read.text(key).has_value(); });
    // Declared outside the block below so that it lasts until grep has ended and its output has
    // been given the folder's path again.
    std::optional<HandedPlace> handed;
    if (named) {
        std::expected<HandedPlace, QString> opened = HandedPlace::find(context, *folder);
        if (!opened) {
            co_return opened.error();
        }
        handed.emplace(*std::move(opened));
    }
    // "$1" is grep, "$2" the symbol and "$3" the folder. The `--` ends grep's options, so a folder
    // name that begins with "-" is still taken as a path. Complaints about files grep cannot read
    // are dropped and do not use up the 50 lines.
    ProgramLookup::ProgramScript script{
        .program = QStringLiteral("grep"),
        .script = QStringLiteral(R"("$1" -rn --include='*.swift' --include='*.py' --include='*.js' )"
                                 R"(--include='*.ts' --include='*.go' --include='*.rs' --include='*.java' )"
                                 R"(--include='*.kt' -e "$2" -- "$3" 2>/dev/null | head -50)"),
        .values = {*symbol, handed ? handed->name() : *folder},
        .timeoutSeconds = 15,
    };
    // Held here while it runs: the run refers to it.
    const ProcessRunner runner = handed ? runner_->handing({handed->descriptor()}) : *runner_;
    QCoro::Task<QString> run =
        ProgramLookup::runProgramScript(runner, std::move(script), context.cancellation);
    const QString found = co_await run;
    co_return handed ? restoredNames(found, {{handed->name(), *folder}}) : found;
}

// The order is a ranking, since rowFor() takes the first marker present: a folder with both
// tsconfig.json and Package.swift is checked with tsc. The swift row filters for errors and
// warnings before its cut, so progress lines do not use up the 50. The mypy row's "." relies on
// the run starting in the chosen folder.
QList<ProjectMarkerCommandExecutor::Row> ProjectMarkerCommandExecutor::typeCheckRows() {
    return {
        {QStringLiteral("tsconfig.json"),
         true,
         QStringLiteral("tsc"),
         {QStringLiteral("--noEmit")},
         QStringLiteral("2>&1 | head -80"),
         30},
        {QStringLiteral("Package.swift"),
         false,
         QStringLiteral("swift"),
         {QStringLiteral("build"), QStringLiteral("--skip-update")},
         QStringLiteral("2>&1 | grep -E '(error|warning):' | head -50"),
         60,
         QStringLiteral("runs this project's Package.swift and its build plugins")},
        {QStringLiteral("pyproject.toml"),
         false,
         QStringLiteral("mypy"),
         {QStringLiteral(".")},
         QStringLiteral("2>&1 | head -50"),
         30,
         QStringLiteral("loads the plugins that this project's mypy configuration names")},
    };
}

// Ranked like the rows above: a folder with Package.swift and package.json shows the Swift
// packages. Rows without a last element leave decidedBy empty.
QList<ProjectMarkerCommandExecutor::Row> ProjectMarkerCommandExecutor::dependencyGraphRows() {
    return {
        {QStringLiteral("Package.swift"),
         false,
         QStringLiteral("swift"),
         {QStringLiteral("package"), QStringLiteral("show-dependencies"), QStringLiteral("--format"),
          QStringLiteral("text")},
         QStringLiteral("2>&1 | head -60"),
         30,
         QStringLiteral("runs this project's Package.swift")},
        {QStringLiteral("package.json"),
         false,
         QStringLiteral("npm"),
         {QStringLiteral("ls"), QStringLiteral("--all"), QStringLiteral("--depth=2")},
         QStringLiteral("2>&1 | head -60"),
         15},
        {QStringLiteral("Cargo.toml"),
         false,
         QStringLiteral("cargo"),
         {QStringLiteral("tree"), QStringLiteral("--depth"), QStringLiteral("2")},
         QStringLiteral("2>&1 | head -60"),
         15},
    };
}

// The pointer leads into rows_, so it holds while this executor lives and rows_ is not changed. A
// folder that has none of the markers gives the text set at construction, which names the files
// looked for.
std::expected<std::pair<const ProjectMarkerCommandExecutor::Row*, QString>, QString>
ProjectMarkerCommandExecutor::rowFor(const QJsonObject& arguments, const ToolContext& context) const {
    const std::expected<QString, QString> folder =
        ProjectFolder::choose(ToolArguments(arguments), context.workingDirectory, kFolderKeys);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    for (const Row& row : rows_) {
        if (ProjectFolder::hasEntry(*folder, row.marker)) {
            return std::pair(&row, *folder);
        }
    }
    return std::unexpected(noMarkerText_);
}

std::optional<ToolExecutor::Starts>
ProjectMarkerCommandExecutor::plannedStarts(const QJsonObject& arguments, const ToolContext& context) const {
    const auto found = rowFor(arguments, context);
    if (!found) {
        return Starts(std::unexpected(found.error()));
    }
    const auto& [row, folder] = *found;
    // A node package's program is looked up from the chosen folder, so the project's own
    // installation can be found; the others come from the program-path table whatever the folder.
    const std::optional<QString> program = row->fromNodeModules
                                               ? ProgramLookup::findNodePackageProgram(row->program, folder)
                                               : ProgramPaths::shared().resolve(row->program);
    if (!program) {
        return Starts(std::unexpected(ProgramLookup::notInstalledText(row->program)));
    }
    // Gathers the row's fixed words, what the project decides about a node program, and the
    // toolchain for cargo alone; other rows pass an empty string in that place.
    const QString decidedBy = ProjectDecides::joined(
        {row->decidedBy, ProjectDecides::nodePackageProgram(*program),
         row->program == u"cargo" ? ProjectDecides::rustToolchain(folder) : QString()});
    ProgramStart start = startOf(*program, row->arguments, folder, decidedBy);
    // startOf() does not set this, so the starts of ast_parse go without it; here the folder
    // itself shapes what the program does.
    start.decidingProject = folder;
    return Starts(QList<ProgramStart>{std::move(start)});
}

// Looks the row up again for its tail and time limit; the program, arguments and folder come from
// startToRun().
QCoro::Task<QString> ProjectMarkerCommandExecutor::execute(QJsonObject arguments, ToolContext context) {
    const auto found = rowFor(arguments, context);
    if (!found) {
        co_return found.error();
    }
    const Row& row = *found->first;
    const std::expected<ProgramStart, QString> start = startToRun(arguments, context);
    if (!start) {
        co_return start.error();
    }
    // Bound to the call's context for confinement. No descriptor is handed over here, as a
    // confined child would not keep it; the command gets its folder as working directory instead.
    const ProcessRunner runner = runner_->confinedTo(context);
    // For the tsc row with its one argument the script is `"$1" "${2}" 2>&1 | head -80`.
    QCoro::Task<QString> run = ProgramScript::run(runner, scriptWith(start->arguments.size(), row.tail),
                                                  {start->program}, start->arguments, start->workingDirectory,
                                                  row.timeoutSeconds, context.cancellation);
    co_return co_await run;
}

// Starts no program, so it needs no runner. The file is read through the place found for it, while
// the resolved path serves as the report's title.
QCoro::Task<QString> CodeComplexityExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> path = read.text(u"path");
    if (!path) {
        co_return kMissingPath;
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    const auto place = JudgedPlaces::find(context, resolved);
    if (!place) {
        co_return place.error();
    }
    // A large file is read and counted away from the GUI thread.
    QCoro::Task<QString> report = runOnWorker([resolved, place = *place] {
        const std::expected<QString, QString> text = TextFile::read(place);
        if (!text) {
            return QStringLiteral("Error: ") + text.error();
        }
        return CodeComplexity::measure(*text).report(resolved);
    });
    co_return co_await report;
}

// The four executors that start programs share one runner. type_check and dependency_graph are the
// same class, told apart by their rows and by the text for a folder without a marker.
QStringList registerCodeIntelligenceTools(ToolRoutingTable& table,
                                          std::shared_ptr<const ProcessRunner> runner) {
    return table.addAll({
        {QStringLiteral("ast_parse"), std::make_shared<AstParseExecutor>(runner)},
        {QStringLiteral("find_references"), std::make_shared<FindReferencesExecutor>(runner)},
        {QStringLiteral("type_check"),
         std::make_shared<ProjectMarkerCommandExecutor>(
             runner, ProjectMarkerCommandExecutor::typeCheckRows(),
             QStringLiteral(
                 "No supported project type detected (tsconfig.json, Package.swift, or pyproject.toml)"))},
        {QStringLiteral("dependency_graph"),
         std::make_shared<ProjectMarkerCommandExecutor>(
             runner, ProjectMarkerCommandExecutor::dependencyGraphRows(),
             QStringLiteral(
                 "No supported dependency file found (Package.swift, package.json, or Cargo.toml)"))},
        {QStringLiteral("code_complexity"), std::make_shared<CodeComplexityExecutor>()},
    });
}

} // namespace tolva
