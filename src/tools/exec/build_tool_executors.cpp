/*
 * Turns a build, test, lint or format request into programs to start, either from a command line
 * in the call or from a fixed table matched against what the folder holds. Four Kind tables carry
 * the differences between the tools, and one executor class reads them. plannedStarts works out
 * the starts with their programs resolved; executeForResult runs the given line through
 * commandLines_ or the chain of starts it gets from startsToRun. Both take the command and folders
 * from the same helpers, so planning and running have to be changed together.
 */
#include "tools/exec/build_tool_executors.h"

#include "os/program_paths.h"
#include "tools/exec/program_script.h"
#include "tools/exec/project_decides.h"
#include "tools/exec/project_folder.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <algorithm>
#include <expected>
#include <utility>

namespace tolva {

namespace {

// The program of a node package as npx --no-install would run it from `folder`:
// node_modules/.bin/<name> there or in the nearest folder above that has it.
std::optional<QString> localTool(QString folder, const QString& tool) {
    // The climb ends at the root, whose parent path is itself: from /a/b it looks in /a/b, /a and
    // /, then gives up. A file that is present but not executable does not stop the search.
    while (true) {
        const QFileInfo candidate(folder + QStringLiteral("/node_modules/.bin/") + tool);
        if (candidate.isFile() && candidate.isExecutable()) {
            return candidate.absoluteFilePath();
        }
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) {
            return std::nullopt;
        }
        folder = parent;
    }
}

// A node package's program is looked for in node_modules alone, so a globally installed eslint
// does not stand in for one the project lacks.
std::optional<QString> stepProgram(const ProjectCommandStep& step, const QString& folder) {
    return step.fromNodeModules ? localTool(folder, step.program)
                                : ProgramPaths::shared().resolve(step.program);
}

// What the project decides of a step run from `folder`.
QString decidedBy(const ProjectCommandStep& step, const QString& program, const QString& folder) {
    // Up to three remarks are joined, an empty string standing for a part with nothing to say. The
    // cargo test looks at the file name of the resolved program, so the folder it was found in
    // does not matter.
    return ProjectDecides::joined(
        {step.decidedBy ? step.decidedBy(folder) : QString(), ProjectDecides::nodePackageProgram(program),
         QFileInfo(program).fileName() == u"cargo" ? ProjectDecides::rustToolchain(folder) : QString()});
}

// The starts of the steps that can run, in order; the not-installed answer when
// none can.
ToolExecutor::Starts startsFor(const ProjectCommand& command, const QString& folder) {
    QList<ProgramStart> starts;
    QStringList missing;
    // A missing program costs only its own step. For steps ruff and black with just black
    // installed, the result is one start, for black; with neither, the error reads "none of ruff,
    // black is installed".
    for (const ProjectCommandStep& step : command.steps) {
        const std::optional<QString> program = stepProgram(step, folder);
        if (!program) {
            missing.append(step.program);
            continue;
        }
        // canonicalFilePath follows symbolic links and gives an empty string when the target does
        // not exist; the unresolved path is then kept so that the field is not left empty.
        const QString canonical = QFileInfo(*program).canonicalFilePath();
        starts.append(ProgramStart{
            .program = *program,
            .arguments = step.arguments,
            .workingDirectory = folder,
            .decidedBy = decidedBy(step, *program, folder),
            .coveredPath = *program,
            .canonicalPath = canonical.isEmpty() ? *program : canonical,
            // What a build, test, lint or format run does is the project's to say.
            .decidingProject = folder,
        });
    }
    if (starts.isEmpty()) {
        return std::unexpected(
            missing.size() == 1 ? ProgramScript::notInstalledText(missing.first())
                                : QStringLiteral("Error: none of %1 is installed").arg(missing.join(u", ")));
    }
    return starts;
}

// The folder "path" names, or the project folder; the parent of anything that is
// not a folder.
QString targetFolder(const ToolArguments& arguments, const ToolContext& context, const QString& base) {
    // A relative "path" is resolved against the call's working directory; base serves only when no
    // path is given. For src/main.rs the result is src, and a path that does not exist yields its
    // parent too.
    const std::optional<QString> path = arguments.text(u"path");
    const QString target =
        path ? ProjectFolder::standard(ToolPaths::resolvePath(*path, context.workingDirectory)) : base;
    return QFileInfo(target).isDir() ? target : QFileInfo(target).path();
}

// There is no quoting, so an argument that holds a space has to be given as a list instead. An
// empty string gives an empty list, which is how make and pytest run without arguments.
QStringList words(const QString& fixed) {
    return fixed.split(u' ', Qt::SkipEmptyParts);
}

ProjectCommand plain(QString marker, QString program, QString arguments,
                     QString (*decided)(const QString&) = nullptr) {
    return {std::move(marker), {{std::move(program), words(arguments), false, decided}}, false};
}

ProjectCommand tolerant(QString marker, QList<ProjectCommandStep> steps) {
    return {std::move(marker), std::move(steps), true};
}

// Steps hold these as plain function pointers, which can carry no captured state, so the folder
// has to arrive as the argument, even for the functions below that ignore it.
QString buildScript(const QString& folder) {
    return ProjectDecides::packageScript(folder, QStringLiteral("build"));
}
QString testScript(const QString& folder) {
    return ProjectDecides::packageScript(folder, QStringLiteral("test"));
}
QString swiftManifest(const QString&) {
    return ProjectDecides::swiftManifest();
}
QString cargoBuildScripts(const QString&) {
    return ProjectDecides::cargoBuildScripts();
}
QString makefile(const QString&) {
    return QStringLiteral("runs this project's Makefile");
}
QString pytestFiles(const QString&) {
    return ProjectDecides::pytestFiles();
}

// A Makefile larger than this is not searched for its targets.
constexpr qint64 kMakefileBytes = 1024 * 1024;

// Whether the folder's Makefile has a rule for `target` itself: a line, not a
// recipe's, whose targets before the colon name it (an assignment such as
// "test := ..." is none). Read as text; nothing of it runs.
bool makefileHasTarget(const QString& folder, QStringView target) {
    QFile makefile(folder + QStringLiteral("/Makefile"));
    // The size is checked before anything is read, so a huge file is not loaded. A missing
    // Makefile has size 0, passes that check and then fails to open.
    if (makefile.size() > kMakefileBytes || !makefile.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QString text = QString::fromUtf8(makefile.readAll());
    for (const QStringView line : QStringView(text).tokenize(u'\n')) {
        if (line.startsWith(u'\t') || line.trimmed().startsWith(u'#')) {
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        // Assignments are told from rules by what surrounds the first colon: "test := a" and "test
        // ::= a" are dropped for the text that starts there, "PAIR = a:b" for the equals sign
        // before it.
        if (colon < 0 || line.sliced(colon).startsWith(u":=") || line.sliced(colon).startsWith(u"::=") ||
            line.first(colon).contains(u'=')) {
            continue;
        }
        // One rule can name several targets: "build test: deps" matches test. ".PHONY: test" does
        // not, since only the part before the colon is read.
        for (const QStringView name : line.first(colon).tokenize(u' ', Qt::SkipEmptyParts)) {
            if (name.trimmed() == target) {
                return true;
            }
        }
    }
    return false;
}

bool hasTestTarget(const QString& folder) {
    return makefileHasTarget(folder, u"test");
}
// "make check" only where there is no test target to prefer.
bool hasOnlyCheckTarget(const QString& folder) {
    return !hasTestTarget(folder) && makefileHasTarget(folder, u"check");
}

ProjectCommand when(ProjectCommand command, bool (*applies)(const QString&)) {
    command.applies = applies;
    return command;
}

} // namespace

// The order is the priority: a folder with package.json and a Makefile gets npm run build. Only
// the first match counts, so if npm is missing the answer is the not-installed error and make is
// not tried.
ProjectCommandExecutor::Kind ProjectCommandExecutor::build() {
    return {
        .commands = {plain(QStringLiteral("package.json"), QStringLiteral("npm"), QStringLiteral("run build"),
                           buildScript),
                     plain(QStringLiteral("Package.swift"), QStringLiteral("swift"), QStringLiteral("build"),
                           swiftManifest),
                     plain(QStringLiteral("Cargo.toml"), QStringLiteral("cargo"), QStringLiteral("build"),
                           cargoBuildScripts),
                     plain(QStringLiteral("Makefile"), QStringLiteral("make"), QString(), makefile)},
        .timeoutSeconds = 300,
        .noProjectText =
            QStringLiteral("No supported project (package.json, Package.swift, Cargo.toml, Makefile). "
                           "Pass 'command' to run a custom build."),
    };
}

// Unlike in build(), a Makefile counts only when it has a test or check rule; with neither, the
// answer is noProjectText. The two make entries exclude each other through their conditions, so a
// Makefile with both rules gets make test.
ProjectCommandExecutor::Kind ProjectCommandExecutor::tests() {
    return {
        .commands =
            {plain(QStringLiteral("package.json"), QStringLiteral("npm"), QStringLiteral("test"), testScript),
             plain(QStringLiteral("Package.swift"), QStringLiteral("swift"), QStringLiteral("test"),
                   swiftManifest),
             plain(QStringLiteral("pyproject.toml"), QStringLiteral("pytest"), QString(), pytestFiles),
             plain(QStringLiteral("Cargo.toml"), QStringLiteral("cargo"), QStringLiteral("test"),
                   cargoBuildScripts),
             when(plain(QStringLiteral("Makefile"), QStringLiteral("make"), QStringLiteral("test"), makefile),
                  hasTestTarget),
             when(
                 plain(QStringLiteral("Makefile"), QStringLiteral("make"), QStringLiteral("check"), makefile),
                 hasOnlyCheckTarget)},
        .timeoutSeconds = 120,
        .noProjectText =
            QStringLiteral("No supported project file found (package.json, Package.swift, "
                           "pyproject.toml, Cargo.toml, or a Makefile with a test or check target). Pass a "
                           "'command' argument to run a custom test command."),
    };
}

// With examinesTarget and commandInTarget both set, a given command runs in the same folder whose
// markers would otherwise be examined.
ProjectCommandExecutor::Kind ProjectCommandExecutor::linter() {
    return {
        .commands = {tolerant(QStringLiteral("package.json"),
                              {{QStringLiteral("eslint"), {QStringLiteral(".")}, true}}),
                     tolerant(QStringLiteral("Package.swift"), {{QStringLiteral("swiftlint"), {}}}),
                     tolerant(QStringLiteral("pyproject.toml"),
                              {{QStringLiteral("ruff"), words(QStringLiteral("check ."))}}),
                     tolerant(QStringLiteral("Cargo.toml"),
                              {{QStringLiteral("cargo"), words(QStringLiteral("clippy --no-deps")), false,
                                cargoBuildScripts}})},
        .timeoutSeconds = 120,
        .noProjectText = QStringLiteral(
            "No linter detected (eslint, swiftlint, ruff, clippy). Pass 'command' to run a custom linter."),
        .examinesTarget = true,
        .commandInTarget = true,
    };
}

// The swiftformat entry has no marker and so matches each folder. It has to stay last, or the
// entries after it could never be picked, and it is why noProjectText can be left unset. cargo fmt
// is the one command here that is not tolerant.
ProjectCommandExecutor::Kind ProjectCommandExecutor::formatter() {
    return {
        .commands = {tolerant(QStringLiteral("package.json"),
                              {{QStringLiteral("prettier"), words(QStringLiteral("--write .")), true}}),
                     tolerant(QStringLiteral("pyproject.toml"),
                              {{QStringLiteral("ruff"), words(QStringLiteral("format ."))},
                               {QStringLiteral("black"), {QStringLiteral(".")}}}),
                     plain(QStringLiteral("Cargo.toml"), QStringLiteral("cargo"), QStringLiteral("fmt")),
                     tolerant(QString(), {{QStringLiteral("swiftformat"), {QStringLiteral(".")}}})},
        .timeoutSeconds = 60,
        .examinesTarget = true,
        .blankCommandCounts = true,
    };
}

// An empty command counts as none for each kind. One of only blanks counts as given for
// run_format; for the other tools it is ignored and the project's own command is used.
std::optional<QString> ProjectCommandExecutor::givenCommand(const ToolArguments& arguments) const {
    std::optional<QString> command = arguments.text(u"command");
    if (command && !command->isEmpty() &&
        (kind_.blankCommandCounts || !GuardedCommandExecutor::isBlank(*command))) {
        return command;
    }
    return std::nullopt;
}

QString ProjectCommandExecutor::examinedFolder(const ToolArguments& arguments,
                                               const ToolContext& context) const {
    const QString base = ProjectFolder::base(context.workingDirectory);
    return kind_.examinesTarget ? targetFolder(arguments, context, base) : base;
}

// plannedStarts and executeForResult both take the folder from here, so a line is judged for the
// place it runs in.
QString ProjectCommandExecutor::lineFolder(const ToolArguments& arguments, const ToolContext& context) const {
    return kind_.commandInTarget ? examinedFolder(arguments, context)
                                 : ProjectFolder::base(context.workingDirectory);
}

std::optional<ToolExecutor::Starts> ProjectCommandExecutor::plannedStarts(const QJsonObject& arguments,
                                                                          const ToolContext& context) const {
    const ToolArguments read(arguments);
    if (const std::optional<QString> command = givenCommand(read)) {
        if (GuardedCommandExecutor::isBlank(*command)) {
            // run_format hands a blank line on; nothing is judged of it here, and
            // run_command's own answer for it follows.
            return Starts(QList<ProgramStart>());
        }
        return Starts(QList<ProgramStart>{commandLines_->start(*command, lineFolder(read, context))});
    }
    const QString examined = examinedFolder(read, context);
    const ProjectCommand* command = recognised(examined);
    if (!command) {
        return Starts(std::unexpected(kind_.noProjectText));
    }
    return startsFor(*command, examined);
}

// The pointer refers into kind_.commands, so it is good only while this executor lives and the
// table is unchanged. applies is asked only once the marker is found; an entry without a marker
// matches at once and its applies is not consulted.
const ProjectCommand* ProjectCommandExecutor::recognised(const QString& folder) const {
    const auto found = std::ranges::find_if(kind_.commands, [&folder](const ProjectCommand& command) {
        return command.marker.isEmpty() || (ProjectFolder::hasEntry(folder, command.marker) &&
                                            (!command.applies || command.applies(folder)));
    });
    return found == kind_.commands.end() ? nullptr : &*found;
}

QCoro::Task<QString> ProjectCommandExecutor::execute(QJsonObject arguments, ToolContext context) {
    QCoro::Task<ToolResult> running = executeForResult(std::move(arguments), std::move(context));
    ToolResult result = co_await running;
    co_return std::move(result.text);
}

QCoro::Task<ToolResult> ProjectCommandExecutor::executeForResult(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(arguments);
    if (const std::optional<QString> command = givenCommand(read)) {
        // The line is passed on with the kind's own time limit, such as 300 seconds for a build
        // and 60 for a format; no time limit is read from the call's arguments.
        const QJsonObject line{{QStringLiteral("command"), *command},
                               {QStringLiteral("cwd"), lineFolder(read, context)},
                               {QStringLiteral("timeout_seconds"), kind_.timeoutSeconds}};
        QCoro::Task<ToolResult> running = commandLines_->executeForResult(line, context);
        co_return co_await running;
    }
    Starts starts = startsToRun(arguments, context);
    if (!starts) {
        // Nothing ran: a missing program is the tool's failure, an unrecognised
        // project an answer that asks for a command.
        co_return ToolResult(starts.error());
    }
    // The command is looked up again to learn whether it is tolerant, which the starts do not
    // carry. If the folder no longer matches an entry, the pointer is null and the run counts as
    // not tolerant.
    const QString examined = examinedFolder(read, context);
    const ProjectCommand* command = recognised(examined);
    const bool tolerant = command && command->tolerant;
    const ProcessRunner runner = runner_->confinedTo(context);
    // The error case has returned above, so starts holds a list that can be moved out. The local
    // runner stays in the coroutine frame until the chain has ended.
    QCoro::Task<ToolResult> running = ProgramScript::runChain(runner, *std::move(starts), tolerant, examined,
                                                              kind_.timeoutSeconds, context.cancellation);
    co_return co_await running;
}

QStringList registerBuildTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner,
                               std::shared_ptr<GuardedCommandExecutor> commandLines) {
    // The four executors share one runner and one command line executor; only the Kind differs.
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
