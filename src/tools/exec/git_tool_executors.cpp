/*
 * Makes git's argument lists from tool arguments, plans the program starts and runs them.
 * registerGitTools pairs each tool name with an executor, which for all but git_status holds a
 * function that builds the vector. plannedStarts calls that function and puts the program, the
 * options and the folder around its result. execute does not build the vector itself: it takes the
 * starts from startsToRun, keeps those of git and hands them to ProgramScript. A refusal travels
 * along this path as the error of a std::expected and ends up as the tool's answer.
 */
#include "tools/exec/git_tool_executors.h"

#include "sandbox/sandbox.h"
#include "tools/exec/git_options.h"
#include "tools/exec/program_script.h"
#include "tools/exec/tool_paths.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <optional>
#include <utility>

namespace tolva {

namespace {

using GitVector = std::expected<QStringList, QString>;

// git reads a value that begins with "-" as an option wherever it stands: pull and
// push even after --end-of-options, and checkout and reset take none. So such a
// remote, branch, ref or target never reaches git.
std::optional<QString> optionLike(QStringView key, const QString& value) {
    // A remote of "--force" gives "Error: invalid remote '--force'". An empty value passes, as it
    // begins with nothing.
    if (value.startsWith(u'-')) {
        return QStringLiteral("Error: invalid %1 '%2'").arg(key, value);
    }
    return std::nullopt;
}

// Treats an empty string like an absent argument, so that an optional value left blank adds
// nothing to the vector instead of an empty argument that git would have to interpret.
std::optional<QString> nonEmptyText(const ToolArguments& arguments, QStringView key) {
    std::optional<QString> value = arguments.text(key);
    return value && !value->isEmpty() ? value : std::nullopt;
}

// Without arguments this gives the last 20 commits, one line each. A limit of 5 and a path of
// "src" make: log --no-ext-diff --no-textconv -n 5 --oneline -- src.
GitVector logVector(const ToolArguments& arguments) {
    QStringList vector{QStringLiteral("log")};
    vector.append(GitOptions::noDiffPrograms());
    vector.append({QStringLiteral("-n"), QString::number(arguments.wholeNumber(u"limit").value_or(20))});
    if (arguments.flag(u"oneline").value_or(true)) {
        vector.append(QStringLiteral("--oneline"));
    }
    if (const std::optional<QString> path = nonEmptyText(arguments, u"path")) {
        vector.append({QStringLiteral("--"), *path});
    }
    return vector;
}

// The order matters to git: options first, then the ref, then "--" and the path. Staged with the
// ref "HEAD~1" and the path "src" ends in: --staged HEAD~1 -- src.
GitVector diffVector(const ToolArguments& arguments) {
    QStringList vector{QStringLiteral("diff")};
    vector.append(GitOptions::noDiffPrograms());
    if (arguments.flag(u"staged").value_or(false)) {
        vector.append(QStringLiteral("--staged"));
    }
    if (const std::optional<QString> ref = nonEmptyText(arguments, u"ref")) {
        // The ref has to stand before "--", since git would take it for a path after it, so the
        // separator cannot shield it and its first character is checked instead.
        if (std::optional<QString> refusal = optionLike(u"ref", *ref)) {
            return std::unexpected(*refusal);
        }
        vector.append(*ref);
    }
    if (const std::optional<QString> path = nonEmptyText(arguments, u"path")) {
        vector.append({QStringLiteral("--"), *path});
    }
    return vector;
}

// No text of the call reaches git here, just a fixed flag, so there is nothing to refuse.
GitVector branchVector(const ToolArguments& arguments) {
    QStringList vector{QStringLiteral("branch")};
    if (arguments.flag(u"all").value_or(false)) {
        vector.append(QStringLiteral("-a"));
    }
    return vector;
}

// Both arguments are required because they form one object name: "HEAD" and "a.txt" become
// "HEAD:a.txt". The path follows the colon, so a leading "-" in it cannot make it an option and
// only the ref is checked.
GitVector showVector(const ToolArguments& arguments) {
    const std::optional<QString> ref = arguments.text(u"ref");
    const std::optional<QString> path = arguments.text(u"path");
    if (!ref || !path) {
        return std::unexpected(QStringLiteral("Error: missing ref or path"));
    }
    if (std::optional<QString> refusal = optionLike(u"ref", *ref)) {
        return std::unexpected(*refusal);
    }
    return QStringList{QStringLiteral("show")} + GitOptions::noDiffPrograms() +
           QStringList{*ref + u':' + *path};
}

GitVector addVector(const ToolArguments& arguments) {
    const std::optional<QStringList> paths = arguments.textList(u"paths");
    if (!paths) {
        return std::unexpected(QStringLiteral("Error: missing paths"));
    }
    QStringList vector{QStringLiteral("add")};
    // An empty list leaves a bare "git add", which stages nothing. The separator keeps a file name
    // such as "-n" from being read as an option.
    if (!paths->isEmpty()) {
        vector.append(QStringLiteral("--"));
        vector.append(*paths);
    }
    return vector;
}

GitVector commitVector(const ToolArguments& arguments) {
    const std::optional<QString> message = arguments.text(u"message");
    if (!message) {
        return std::unexpected(QStringLiteral("Error: missing message"));
    }
    // The message is the value of -m, so it may begin with "-" and hold spaces or quotes: no shell
    // splits it.
    return QStringList{QStringLiteral("commit"), QStringLiteral("-m"), *message};
}

// Any action but "push" pops the latest stash.
GitVector stashVector(const ToolArguments& arguments) {
    const std::optional<QString> action = arguments.text(u"action");
    if (!action) {
        return std::unexpected(QStringLiteral("Error: missing action (push or pop)"));
    }
    // The message is read for a push only; a pop ignores it.
    if (*action != u"push") {
        return QStringList{QStringLiteral("stash"), QStringLiteral("pop")};
    }
    QStringList vector{QStringLiteral("stash"), QStringLiteral("push")};
    if (const std::optional<QString> message = nonEmptyText(arguments, u"message")) {
        vector.append({QStringLiteral("-m"), *message});
    }
    return vector;
}

GitVector checkoutVector(const ToolArguments& arguments) {
    const std::optional<QString> target = arguments.text(u"target");
    if (!target) {
        return std::unexpected(QStringLiteral("Error: missing target"));
    }
    const QString separator = QStringLiteral("--");
    // This test must come before optionLike, which would refuse "--" for its leading dash. Only
    // this form uses "paths": it restores files, while any other target is passed on alone.
    if (*target == separator) {
        QStringList vector{QStringLiteral("checkout"), separator};
        vector.append(arguments.textList(u"paths").value_or(QStringList()));
        return vector;
    }
    if (std::optional<QString> refusal = optionLike(u"target", *target)) {
        return std::unexpected(*refusal);
    }
    return QStringList{QStringLiteral("checkout"), *target};
}

// "origin" stands in for an absent remote. Without a branch git's own push settings decide what is
// sent.
GitVector pushVector(const ToolArguments& arguments) {
    const QString remote = arguments.text(u"remote").value_or(QStringLiteral("origin"));
    if (std::optional<QString> refusal = optionLike(u"remote", remote)) {
        return std::unexpected(*refusal);
    }
    QStringList vector{QStringLiteral("push"), remote};
    if (const std::optional<QString> branch = nonEmptyText(arguments, u"branch")) {
        if (std::optional<QString> refusal = optionLike(u"branch", *branch)) {
            return std::unexpected(*refusal);
        }
        vector.append(*branch);
    }
    return vector;
}

// Takes no branch, so git's configuration for the current branch decides what is merged from the
// remote.
GitVector pullVector(const ToolArguments& arguments) {
    const QString remote = arguments.text(u"remote").value_or(QStringLiteral("origin"));
    if (std::optional<QString> refusal = optionLike(u"remote", remote)) {
        return std::unexpected(*refusal);
    }
    return QStringList{QStringLiteral("pull"), remote};
}

GitVector resetVector(const ToolArguments& arguments) {
    static const QStringList modes{QStringLiteral("soft"), QStringLiteral("mixed"), QStringLiteral("hard"),
                                   QStringLiteral("merge"), QStringLiteral("keep")};
    const std::optional<QString> mode = arguments.text(u"mode");
    if (!mode) {
        return std::unexpected(QStringLiteral("Error: missing mode"));
    }
    // The mode is turned into an option by putting "--" before it, so only these five exact words
    // are let through. "Hard" is refused, since the comparison respects case.
    if (!modes.contains(*mode)) {
        return std::unexpected(
            QStringLiteral("Error: invalid mode '%1'. Use: %2").arg(*mode, modes.join(u", ")));
    }
    // With the mode "hard" and no target the vector is: reset --hard HEAD.
    const QString target = arguments.text(u"target").value_or(QStringLiteral("HEAD"));
    if (std::optional<QString> refusal = optionLike(u"target", target)) {
        return std::unexpected(*refusal);
    }
    return QStringList{QStringLiteral("reset"), QStringLiteral("--") + *mode, target};
}

// The run's project folder; none without one (the process's current folder).
std::optional<QString> projectFolder(const ToolContext& context) {
    if (context.workingDirectory.isEmpty()) {
        return std::nullopt;
    }
    // An empty path is resolved against the working directory, so the project folder goes through
    // the same function as a folder named by a call.
    return ToolPaths::resolvePath(QString(), context.workingDirectory);
}

// The shell runner's answer for a run that printed nothing.
bool isEmptyOutputText(const QString& text) {
    // Anchored at both ends, so output that merely contains such a sentence does not count as
    // empty. The exit code may be negative.
    static const QRegularExpression empty(QStringLiteral(R"(^\(no output, exit code: -?\d+\)$)"));
    return empty.match(text).hasMatch();
}

// The runner of a call's git runs. The answer is read whole when git has
// ended, so git is asked to buffer its output: writing to a pipe, it would
// flush after every commit, and each write wakes the application to read a
// line or two while git waits.
ProcessRunner gitRunner(const ProcessRunner& runner, const ToolContext& context) {
    // Gives a new runner with these settings; the shared one is const and stays as it is for other
    // calls.
    return runner.confinedTo(context).withSetting(QStringLiteral("GIT_FLUSH"), QStringLiteral("0"));
}

} // namespace

namespace {

// git's start in `folder` with `options` before the vector.
std::expected<ProgramStart, QString> gitStart(QStringList options, const QStringList& vector,
                                              std::optional<QString> folder) {
    const std::expected<QStringList, QString> git = ProgramScript::locate({QStringLiteral("git")});
    if (!git) {
        return std::unexpected(git.error());
    }
    // canonicalFilePath() follows symbolic links and gives an empty string when the file does not
    // exist; the path as located then serves for both.
    const QString canonical = QFileInfo(git->first()).canonicalFilePath();
    // The options go in front of the sub-command, because git takes its global options only there:
    // after "log", "-c" would ask for a combined diff.
    return ProgramStart{.program = git->first(),
                        .arguments = std::move(options) + vector,
                        .workingDirectory = std::move(folder),
                        .coveredPath = git->first(),
                        .canonicalPath = canonical.isEmpty() ? git->first() : canonical};
}

// The git starts of a call, in order, or the answer that refuses it: the hooks
// the gate judged beside them are git's to run.
std::expected<QList<ProgramStart>, QString>
gitStarts(const ToolExecutor& executor, const QJsonObject& arguments, const ToolContext& context) {
    const ToolExecutor::Starts starts = executor.startsToRun(arguments, context);
    if (!starts) {
        return starts;
    }
    QList<ProgramStart> git;
    // The judged starts can include hooks beside git. They are dropped here by file name, so
    // "/usr/bin/git" stays, and the order of the git starts is kept.
    for (const ProgramStart& start : *starts) {
        if (QFileInfo(start.program).fileName() == u"git") {
            git.append(start);
        }
    }
    // The executors call first() on this list without testing it, so an empty one must become an
    // error here.
    if (git.isEmpty()) {
        return std::unexpected(QStringLiteral("Error: git was not judged for this call"));
    }
    return git;
}

} // namespace

// Runs nothing. A refused argument or a git that cannot be located comes back as a Starts holding
// the error text, so the optional is filled on every path.
std::optional<ToolExecutor::Starts> GitCommandExecutor::plannedStarts(const QJsonObject& arguments,
                                                                      const ToolContext& context) const {
    const ToolArguments read(arguments);
    const GitVector vector = command_.vector(read);
    if (!vector) {
        return Starts(std::unexpected(vector.error()));
    }
    std::optional<QString> folder = projectFolder(context);
    // For tools without folderFromPath, "path" is left to the vector function, which puts it among
    // git's arguments, and git runs in the project folder.
    if (const std::optional<QString> path = read.text(u"path"); command_.folderFromPath && path) {
        folder = ToolPaths::resolvePath(*path, context.workingDirectory);
    }
    // readsOnly alone chooses between the two option sets, so a tool that changes the repository
    // must not be registered with it.
    const std::expected<ProgramStart, QString> start = gitStart(
        command_.readsOnly ? GitOptions::readOnly() : GitOptions::changing(), *vector, std::move(folder));
    if (!start) {
        return Starts(std::unexpected(start.error()));
    }
    return Starts(QList<ProgramStart>{*start});
}

// The arguments and context are taken by value because a coroutine can outlive the caller's
// objects. The starts and the runner are locals of the coroutine for the same reason: they live on
// while it is suspended.
QCoro::Task<QString> GitCommandExecutor::execute(QJsonObject arguments, ToolContext context) {
    const std::expected<QList<ProgramStart>, QString> starts = gitStarts(*this, arguments, context);
    if (!starts) {
        co_return starts.error();
    }
    // The program, arguments and folder are those of the start that came back from startsToRun,
    // not rebuilt here, so what runs is what that start says.
    const ProgramStart& git = starts->first();
    const ProcessRunner runner = gitRunner(*runner_, context);
    QCoro::Task<QString> running =
        ProgramScript::runProgram(runner, git.program, git.arguments, git.workingDirectory,
                                  command_.timeoutSeconds, context.cancellation);
    co_return co_await running;
}

std::optional<ToolExecutor::Starts> GitStatusExecutor::plannedStarts(const QJsonObject& arguments,
                                                                     const ToolContext& context) const {
    const ToolArguments read(arguments);
    const std::optional<QString> folder = projectFolder(context);
    QList<ProgramStart> starts;
    // The order is a contract with execute, which takes the first git start for the status and the
    // second, if there is one, for the diff.
    QList<QStringList> vectors{{QStringLiteral("status")}};
    // Compared with an explicit false, so an absent flag counts as true and the summary is
    // included.
    if (read.flag(u"include_diff_stat") != std::optional(false)) {
        vectors.append(QStringList{QStringLiteral("diff")} + GitOptions::noDiffPrograms() +
                       QStringList{QStringLiteral("--stat")});
    }
    for (const QStringList& vector : vectors) {
        const std::expected<ProgramStart, QString> start = gitStart(GitOptions::readOnly(), vector, folder);
        // One start that cannot be made refuses the whole call, so a plan never holds the status
        // without the diff that was asked for.
        if (!start) {
            return Starts(std::unexpected(start.error()));
        }
        starts.append(*start);
    }
    return Starts(starts);
}

QCoro::Task<QString> GitStatusExecutor::execute(QJsonObject arguments, ToolContext context) {
    const std::expected<QList<ProgramStart>, QString> starts = gitStarts(*this, arguments, context);
    if (!starts) {
        co_return starts.error();
    }
    const ProgramStart& status = starts->first();
    const ProcessRunner runner = gitRunner(*runner_, context);
    // Both only read (GitOptions::readOnly() takes no lock and writes no
    // index), so they run side by side: the call waits for the slower one, not
    // for both in turn.
    QCoro::Task<QString> statusRun =
        ProgramScript::runProgram(runner, status.program, status.arguments, status.workingDirectory,
                                  kTimeoutSeconds, context.cancellation);
    std::optional<QCoro::Task<QString>> summary;
    // The number of starts tells whether a diff was planned, so the flag is not read a second time
    // and cannot disagree with the plan.
    if (starts->size() >= 2) {
        const ProgramStart& diff = starts->at(1);
        summary.emplace(ProgramScript::runProgram(runner, diff.program, diff.arguments, diff.workingDirectory,
                                                  kTimeoutSeconds, context.cancellation));
    }
    // Awaiting the status first fixes the order of the answer, whichever run ends first.
    QString statusText = co_await statusRun;
    // With a single run there is nothing to merge, so the text goes back as it came, before any
    // note is handled.
    if (!summary) {
        co_return statusText;
    }
    QString diffText = co_await *summary;
    // One note for both runs, at the end of the answer.
    const bool confined = CommandConfinement::takeNote(statusText);
    // Taken in a statement of its own: inside the "||" below, a true `confined` would skip this
    // call and leave the diff's text unhandled.
    const bool diffConfined = CommandConfinement::takeNote(diffText);
    const QString heading = QStringLiteral("\n\n--- git diff --stat ---\n");
    // Two kinds of blank count as no changes: the runner's sentence for a run without output, such
    // as "(no output, exit code: 0)", and text of white space alone.
    if (isEmptyOutputText(diffText) || diffText.trimmed().isEmpty()) {
        diffText = QStringLiteral("(no changes)");
    }
    co_return CommandConfinement::noted(statusText + heading + diffText, confined || diffConfined);
}

// The executors share `runner` through copies of the shared pointer. The two helper lambdas hold
// it by reference, which works because they are called only before this function returns.
QStringList registerGitTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    const auto git = [&runner](GitCommandExecutor::Vector vector, int timeoutSeconds,
                               bool folderFromPath = false) {
        // Command is filled by position, so these values must follow the order of its members. The
        // last one, false, marks a tool that changes the repository; `reading` passes true there.
        return std::make_shared<GitCommandExecutor>(
            runner, GitCommandExecutor::Command{std::move(vector), timeoutSeconds, folderFromPath, false});
    };
    const auto reading = [&runner](GitCommandExecutor::Vector vector, int timeoutSeconds,
                                   bool folderFromPath = false) {
        return std::make_shared<GitCommandExecutor>(
            runner, GitCommandExecutor::Command{std::move(vector), timeoutSeconds, folderFromPath, true});
    };
    // For tools whose vector does not depend on the call. The inner lambda keeps its own copy of
    // the list, since the parameter is gone by the time a call comes.
    const auto fixedVector = [](QStringList vector) {
        return [vector](const ToolArguments&) -> GitVector { return vector; };
    };
    // The numbers are time limits in seconds, with push and pull given the most at 30. The final
    // true on git_remote and git_tag makes "path" the folder git runs in. A new tool that writes
    // anything in the repository belongs with `git`, not `reading`.
    return table.addAll({
        {QStringLiteral("git_status"), std::make_shared<GitStatusExecutor>(runner)},
        {QStringLiteral("git_log"), reading(logVector, 15)},
        {QStringLiteral("git_diff"), reading(diffVector, 15)},
        {QStringLiteral("git_branch"), reading(branchVector, 10)},
        {QStringLiteral("git_show"), reading(showVector, 10)},
        {QStringLiteral("git_add"), git(addVector, 10)},
        {QStringLiteral("git_commit"), git(commitVector, 10)},
        {QStringLiteral("git_stash"), git(stashVector, 10)},
        {QStringLiteral("git_checkout"), git(checkoutVector, 10)},
        {QStringLiteral("git_push"), git(pushVector, 30)},
        {QStringLiteral("git_pull"), git(pullVector, 30)},
        {QStringLiteral("git_remote"),
         reading(fixedVector({QStringLiteral("remote"), QStringLiteral("-v")}), 5, true)},
        {QStringLiteral("git_tag"),
         reading(fixedVector({QStringLiteral("tag"), QStringLiteral("-l")}), 5, true)},
        {QStringLiteral("git_reset"), git(resetVector, 5)},
    });
}

} // namespace tolva
