/*
 * Runs Apple developer command-line tools for the model and returns their text. Each execute
 * method checks its required arguments first and answers with an error text before any program is
 * started. XcodebuildExecutor looks up its program and passes an argument vector straight to the
 * runner; the other four fill a ProgramScript and give it to runProgramScript. In those scripts
 * "$1" is the program and the entries of values follow from "$2", so the order of values and the
 * numbers in the script must change together.
 */
#include "tools/exec/toolchain_tools.h"

#include "tools/exec/program_lookup.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QRegularExpression>
#include <array>

namespace tolva {

namespace {

using ProgramLookup::ProgramScript;

const QString kMissingAction = QStringLiteral("Error: missing action");
const QString kMissingPath = QStringLiteral("Error: missing path");

// The shell runner's text for a run that printed nothing.
bool isEmptyOutputText(const QString& text) {
    // The pattern is anchored at both ends, so output that merely contains such a phrase does not
    // match. The sign is optional: "(no output, exit code: -1)" matches as well.
    static const QRegularExpression pattern(QStringLiteral(R"(^\(no output, exit code: -?\d+\)$)"));
    return pattern.match(text).hasMatch();
}

// One simulator action: the keys it needs after device_id, its script (xcrun is
// "$1", device_id "$2", the needed values "$3"...), its time-out.
struct SimctlAction {
    QStringView name;
    // False only for list, which names no simulator and therefore leaves values empty.
    bool needsDevice = true;
    // Read after device_id; "path" when resolved like a path argument.
    QStringView secondKey;
    bool secondIsPath = false;
    // One text serves both checks, so for an action with two keys it names both, whichever is
    // missing. It stays empty for list, which has no key to miss.
    QStringView missingText;
    // Every value sits in double quotes as a numbered parameter, so spaces or shell characters in
    // it are not interpreted by the shell.
    QStringView script;
    int timeoutSeconds = 10;
};

// Rows are filled by position, in the order of the struct's fields. The keys in a row do not cover
// everything for two actions: app_log's "$3" and "$4" and screenshot's "$3" are put together in
// XcrunSimctlExecutor::execute, so changing those scripts means changing that code too. An array
// size above the number of rows would leave blank entries with an empty name.
constexpr std::array<SimctlAction, 10> kSimctlActions{{
    {u"list",
     false,
     {},
     false,
     {},
     uR"("$1" simctl list devices available --json 2>/dev/null | head -100)",
     10},
    {u"boot", true, {}, false, u"Error: missing device_id", uR"("$1" simctl boot "$2" 2>&1)", 15},
    {u"bootstatus",
     true,
     {},
     false,
     u"Error: missing device_id",
     uR"("$1" simctl bootstatus "$2" -b 2>&1)",
     60},
    {u"shutdown", true, {}, false, u"Error: missing device_id", uR"("$1" simctl shutdown "$2" 2>&1)", 10},
    {u"install", true, u"app_path", true, u"Error: missing device_id or app_path",
     uR"("$1" simctl install "$2" "$3" 2>&1)", 30},
    {u"launch", true, u"bundle_id", false, u"Error: missing device_id or bundle_id",
     uR"("$1" simctl launch --terminate-running-process "$2" "$3" 2>&1)", 30},
    {u"terminate", true, u"bundle_id", false, u"Error: missing device_id or bundle_id",
     uR"("$1" simctl terminate "$2" "$3" 2>&1)", 10},
    {u"app_log", true, u"process_name", false, u"Error: missing device_id or process_name",
     uR"("$1" simctl spawn "$2" log show --last "$3" --style compact --predicate "$4" 2>&1 | tail -200)", 30},
    {u"screenshot",
     true,
     {},
     false,
     u"Error: missing device_id",
     uR"("$1" simctl io "$2" screenshot "$3" 2>&1 && printf 'Screenshot saved to %s\n' "$3")",
     10},
    {u"delete", true, {}, false, u"Error: missing device_id", uR"("$1" simctl delete "$2" 2>&1)", 10},
}};

// Names are compared exactly, including case. The pointer leads into the constant table, so it
// stays valid while the calling coroutine is suspended. An unknown name gives nullptr.
const SimctlAction* simctlAction(const QString& name) {
    for (const SimctlAction& action : kSimctlActions) {
        if (action.name == name) {
            return &action;
        }
    }
    return nullptr;
}

} // namespace

// No shell is involved: every option and value is its own element. Action "build" with scheme "My
// App" gives build, -scheme, My App, -configuration, Debug, and the space needs no quoting.
QCoro::Task<QString> XcodebuildExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> action = read.text(u"action");
    if (!action) {
        co_return kMissingAction;
    }
    static const QStringList kActions{QStringLiteral("build"), QStringLiteral("test"),
                                      QStringLiteral("clean"), QStringLiteral("archive")};
    // The action becomes the first argument as it stands, so this list is what keeps other words
    // and options out of that place.
    if (!kActions.contains(*action)) {
        co_return QStringLiteral("Error: unknown action '%1'. Use 'build', 'test', 'clean', or 'archive'.")
            .arg(*action);
    }
    QStringList vector{*action};
    if (const std::optional<QString> project = read.text(u"project")) {
        vector << QStringLiteral("-project") << ToolPaths::resolvePath(*project, context.workingDirectory);
    }
    if (const std::optional<QString> workspace = read.text(u"workspace")) {
        vector << QStringLiteral("-workspace")
               << ToolPaths::resolvePath(*workspace, context.workingDirectory);
    }
    if (const std::optional<QString> scheme = read.text(u"scheme")) {
        vector << QStringLiteral("-scheme") << *scheme;
    }
    if (const std::optional<QString> destination = read.text(u"destination")) {
        vector << QStringLiteral("-destination") << *destination;
    }
    // Always passed, so a call that names no configuration uses Debug and not the project's own
    // default.
    vector << QStringLiteral("-configuration")
           << read.text(u"configuration").value_or(QStringLiteral("Debug"));

    // On failure the lookup's error text becomes the tool's answer, and nothing is run.
    const std::expected<QString, QString> xcodebuild = ProgramLookup::find(QStringLiteral("xcodebuild"));
    if (!xcodebuild) {
        co_return xcodebuild.error();
    }
    QCoro::Task<QString> run =
        runner_->runProcess(*xcodebuild, std::move(vector), std::nullopt, 50, context.cancellation, kTimeout);
    co_return co_await run;
}

// The table row decides which arguments are read and in what order they enter values. For launch
// with device_id D and bundle_id B, values is D, B, which the script sees as "$2" and "$3".
QCoro::Task<QString> XcrunSimctlExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> name = read.text(u"action");
    if (!name) {
        co_return kMissingAction;
    }
    const SimctlAction* const action = simctlAction(*name);
    if (!action) {
        co_return QStringLiteral("Error: unknown action '%1'. Use 'list', 'boot', 'bootstatus', 'shutdown', "
                                 "'install', 'launch', 'terminate', 'app_log', 'screenshot', or 'delete'.")
            .arg(*name);
    }
    QStringList values;
    if (action->needsDevice) {
        const std::optional<QString> device = read.text(u"device_id");
        if (!device) {
            co_return action->missingText.toString();
        }
        values.append(*device);
    }
    // An empty secondKey means the action takes nothing more from the table. For install the value
    // is a path and is resolved against the working directory; bundle and process names must go
    // through unchanged.
    if (!action->secondKey.isEmpty()) {
        const std::optional<QString> value = read.text(action->secondKey);
        if (!value) {
            co_return action->missingText.toString();
        }
        values.append(action->secondIsPath ? ToolPaths::resolvePath(*value, context.workingDirectory)
                                           : *value);
    }
    if (action->name == u"app_log") {
        const QString last = read.text(u"last").value_or(QStringLiteral("2m"));
        // Accepts digits followed by one unit, s, m, h or d: "90s" passes, "1h30m" does not.
        static const QRegularExpression window(QStringLiteral("^[0-9]+[smhd]$"));
        if (!window.match(last).hasMatch()) {
            co_return QStringLiteral("Error: 'last' must look like 30s, 2m, or 1h");
        }
        // The name stands inside the predicate's quotes, so it cannot close them.
        const QString process = values.takeLast().remove(u'"');
        // The process name was taken off the end so that the time window can become "$3" and the
        // finished predicate "$4". With device D, process Safari and no "last", values ends as D,
        // 2m, process == "Safari".
        values << last << QStringLiteral("process == \"%1\"").arg(process);
    } else if (action->name == u"screenshot") {
        // Becomes "$3", which the script uses both as the target file and in its message; the &&
        // prints that message only if the screenshot command succeeds. The default is absolute, so
        // resolving leaves it as it is.
        values.append(ToolPaths::resolvePath(
            read.text(u"output_path").value_or(QStringLiteral("/tmp/simulator_screenshot.png")),
            context.workingDirectory));
    }
    ProgramScript script{
        .program = QStringLiteral("xcrun"),
        .script = action->script.toString(),
        .values = std::move(values),
        .timeoutSeconds = action->timeoutSeconds,
    };
    QCoro::Task<QString> run =
        ProgramLookup::runProgramScript(*runner_, std::move(script), context.cancellation);
    co_return co_await run;
}

QCoro::Task<QString> SwiftFormatExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> path = read.text(u"path");
    if (!path) {
        co_return kMissingPath;
    }
    // Kept in a variable because the path is needed twice: as "$2" and in the message after an
    // in-place run.
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    // Without this flag the file is left alone and the formatted source is the answer.
    const bool inPlace = read.flag(u"in_place").value_or(false);
    ProgramScript script{
        .program = QStringLiteral("swift-format"),
        .script = inPlace ? QStringLiteral(R"("$1" --in-place "$2")") : QStringLiteral(R"("$1" "$2")"),
        .values = {resolved},
        .timeoutSeconds = 30,
    };
    // The path is already "$2", so the appended configuration is "$3". Text and value are added in
    // the same branch, so a script without a configuration never refers to a parameter that was
    // not given.
    if (const std::optional<QString> config = read.text(u"config")) {
        script.script += QStringLiteral(R"( --configuration "$3")");
        script.values.append(ToolPaths::resolvePath(*config, context.workingDirectory));
    }
    script.script += QStringLiteral(" 2>&1");
    QCoro::Task<QString> run =
        ProgramLookup::runProgramScript(*runner_, std::move(script), context.cancellation);
    const QString output = co_await run;
    if (inPlace && (isEmptyOutputText(output) || output.trimmed().isEmpty())) {
        co_return QStringLiteral("Formatted '%1' in place").arg(resolved);
    }
    if (!inPlace && isEmptyOutputText(output)) {
        co_return QStringLiteral("No output (file may already be formatted)");
    }
    co_return output;
}

QCoro::Task<QString> SwiftLintExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> path = read.text(u"path");
    if (!path) {
        co_return kMissingPath;
    }
    // The fix flag picks between a run that rewrites files and one that only reports. Both forms
    // put the path at "$2", so the optional configuration below can be "$3" in either case.
    ProgramScript script{
        .program = QStringLiteral("swiftlint"),
        .script = read.flag(u"fix").value_or(false) ? QStringLiteral(R"("$1" --fix --path "$2")")
                                                    : QStringLiteral(R"("$1" lint --path "$2")"),
        .values = {ToolPaths::resolvePath(*path, context.workingDirectory)},
        .timeoutSeconds = 30,
    };
    if (const std::optional<QString> config = read.text(u"config")) {
        script.script += QStringLiteral(R"( --config "$3")");
        script.values.append(ToolPaths::resolvePath(*config, context.workingDirectory));
    }
    // Has to be appended after the configuration option: text added behind the pipe would go to
    // head and not to the linter. Errors are merged in first, so they count towards the 50 lines.
    script.script += QStringLiteral(" 2>&1 | head -50");
    QCoro::Task<QString> run =
        ProgramLookup::runProgramScript(*runner_, std::move(script), context.cancellation);
    co_return co_await run;
}

// Serves both as the set of accepted actions and as the list shown in the error text, so a name
// added here is accepted and advertised at once.
const QStringList& SwiftPackageExecutor::actions() {
    static const QStringList names{
        QStringLiteral("resolve"),
        QStringLiteral("update"),
        QStringLiteral("show-dependencies"),
        QStringLiteral("generate-xcodeproj"),
        QStringLiteral("dump-package"),
        QStringLiteral("init"),
        QStringLiteral("reset"),
    };
    return names;
}

QCoro::Task<QString> SwiftPackageExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> action = read.text(u"action");
    if (!action) {
        co_return kMissingAction;
    }
    const std::optional<QString> directory = read.text(u"directory");
    // A given directory comes first, then the working directory, then ".". The last keeps "$2"
    // from being empty when there is no working directory.
    const QString folder = directory ? ToolPaths::resolvePath(*directory, context.workingDirectory)
                           : context.workingDirectory.isEmpty() ? QStringLiteral(".")
                                                                : context.workingDirectory;
    if (!actions().contains(*action)) {
        // Both texts go into one arg call, so a "%2" inside the model's action is not taken for
        // the second placeholder.
        co_return QStringLiteral("Error: unknown action '%1'. Use: %2").arg(*action, actions().join(u", "));
    }
    // The -- lets cd take a folder whose name starts with a dash, and && stops swift from running
    // when the folder cannot be entered. The pipe binds more tightly than &&, so tail trims only
    // what swift prints.
    ProgramScript script{
        .program = QStringLiteral("swift"),
        .script = QStringLiteral(R"(cd -- "$2" && "$1" package "$3" 2>&1 | tail -40)"),
        .values = {folder, *action},
        .workingDirectory = folder,
        .timeoutSeconds = 120,
    };
    QCoro::Task<QString> run =
        ProgramLookup::runProgramScript(*runner_, std::move(script), context.cancellation);
    co_return co_await run;
}

// The five executors share ownership of the one runner, so it lives as long as any of them does.
QStringList registerToolchainTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    return table.addAll({
        {QStringLiteral("xcodebuild"), std::make_shared<XcodebuildExecutor>(runner)},
        {QStringLiteral("xcrun_simctl"), std::make_shared<XcrunSimctlExecutor>(runner)},
        {QStringLiteral("swift_format"), std::make_shared<SwiftFormatExecutor>(runner)},
        {QStringLiteral("swift_lint"), std::make_shared<SwiftLintExecutor>(runner)},
        {QStringLiteral("swift_package"), std::make_shared<SwiftPackageExecutor>(runner)},
    });
}

} // namespace tolva
