#include "tools/exec/git_tool_executors.h"

#include "tools/exec/program_script.h"
#include "tools/exec/tool_paths.h"

#include <QRegularExpression>

#include <utility>

namespace tolva {

namespace {

using GitVector = std::expected<QStringList, QString>;

// git reads a value that begins with "-" as an option wherever it stands: pull and
// push even after --end-of-options, and checkout and reset take none. So such a
// remote, branch, ref or target never reaches git.
std::optional<QString> optionLike(QStringView key, const QString& value) {
    if (value.startsWith(u'-')) {
        return QStringLiteral("Error: invalid %1 '%2'").arg(key, value);
    }
    return std::nullopt;
}

std::optional<QString> nonEmptyText(const ToolArguments& arguments, QStringView key) {
    std::optional<QString> value = arguments.text(key);
    return value && !value->isEmpty() ? value : std::nullopt;
}

GitVector logVector(const ToolArguments& arguments) {
    QStringList vector{QStringLiteral("log"), QStringLiteral("-n"),
                       QString::number(arguments.wholeNumber(u"limit").value_or(20))};
    if (arguments.flag(u"oneline").value_or(true)) {
        vector.append(QStringLiteral("--oneline"));
    }
    if (const std::optional<QString> path = nonEmptyText(arguments, u"path")) {
        vector.append({QStringLiteral("--"), *path});
    }
    return vector;
}

GitVector diffVector(const ToolArguments& arguments) {
    QStringList vector{QStringLiteral("diff")};
    if (arguments.flag(u"staged").value_or(false)) {
        vector.append(QStringLiteral("--staged"));
    }
    if (const std::optional<QString> ref = nonEmptyText(arguments, u"ref")) {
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

GitVector branchVector(const ToolArguments& arguments) {
    QStringList vector{QStringLiteral("branch")};
    if (arguments.flag(u"all").value_or(false)) {
        vector.append(QStringLiteral("-a"));
    }
    return vector;
}

GitVector showVector(const ToolArguments& arguments) {
    const std::optional<QString> ref = arguments.text(u"ref");
    const std::optional<QString> path = arguments.text(u"path");
    if (!ref || !path) {
        return std::unexpected(QStringLiteral("Error: missing ref or path"));
    }
    if (std::optional<QString> refusal = optionLike(u"ref", *ref)) {
        return std::unexpected(*refusal);
    }
    return QStringList{QStringLiteral("show"), *ref + u':' + *path};
}

GitVector addVector(const ToolArguments& arguments) {
    const std::optional<QStringList> paths = arguments.textList(u"paths");
    if (!paths) {
        return std::unexpected(QStringLiteral("Error: missing paths"));
    }
    QStringList vector{QStringLiteral("add")};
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
    return QStringList{QStringLiteral("commit"), QStringLiteral("-m"), *message};
}

// Any action but "push" pops the latest stash.
GitVector stashVector(const ToolArguments& arguments) {
    const std::optional<QString> action = arguments.text(u"action");
    if (!action) {
        return std::unexpected(QStringLiteral("Error: missing action (push or pop)"));
    }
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
    if (!modes.contains(*mode)) {
        return std::unexpected(QStringLiteral("Error: invalid mode '%1'. Use: %2").arg(*mode, modes.join(u", ")));
    }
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
    return ToolPaths::resolvePath(QString(), context.workingDirectory);
}

// The shell runner's answer for a run that printed nothing.
bool isEmptyOutputText(const QString& text) {
    static const QRegularExpression empty(QStringLiteral(R"(^\(no output, exit code: -?\d+\)$)"));
    return empty.match(text).hasMatch();
}

} // namespace

QCoro::Task<QString> GitCommandExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const GitVector vector = command_.vector(read);
    if (!vector) {
        co_return vector.error();
    }
    const std::expected<QStringList, QString> git = ProgramScript::locate({QStringLiteral("git")});
    if (!git) {
        co_return git.error();
    }
    std::optional<QString> folder = projectFolder(context);
    if (const std::optional<QString> path = read.text(u"path"); command_.folderFromPath && path) {
        folder = ToolPaths::resolvePath(*path, context.workingDirectory);
    }
    QCoro::Task<QString> running = ProgramScript::runProgram(*runner_, git->first(), *vector, std::move(folder),
                                                             command_.timeoutSeconds, context.cancellation);
    co_return co_await running;
}

QCoro::Task<QString> GitStatusExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::expected<QStringList, QString> git = ProgramScript::locate({QStringLiteral("git")});
    if (!git) {
        co_return git.error();
    }
    const std::optional<QString> folder = projectFolder(context);
    QCoro::Task<QString> status = ProgramScript::runProgram(*runner_, git->first(), {QStringLiteral("status")},
                                                            folder, kTimeoutSeconds, context.cancellation);
    const QString statusText = co_await status;
    if (read.flag(u"include_diff_stat") == std::optional(false)) {
        co_return statusText;
    }
    QCoro::Task<QString> summary =
        ProgramScript::runProgram(*runner_, git->first(), {QStringLiteral("diff"), QStringLiteral("--stat")}, folder,
                                  kTimeoutSeconds, context.cancellation);
    const QString diffText = co_await summary;
    const QString heading = QStringLiteral("\n\n--- git diff --stat ---\n");
    if (isEmptyOutputText(diffText) || diffText.trimmed().isEmpty()) {
        co_return statusText + heading + QStringLiteral("(no changes)");
    }
    co_return statusText + heading + diffText;
}

QStringList registerGitTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    const auto git = [&runner](GitCommandExecutor::Vector vector, int timeoutSeconds, bool folderFromPath = false) {
        return std::make_shared<GitCommandExecutor>(
            runner, GitCommandExecutor::Command{std::move(vector), timeoutSeconds, folderFromPath});
    };
    const auto fixedVector = [](QStringList vector) {
        return [vector](const ToolArguments&) -> GitVector { return vector; };
    };
    return table.addAll({
        {QStringLiteral("git_status"), std::make_shared<GitStatusExecutor>(runner)},
        {QStringLiteral("git_log"), git(logVector, 15)},
        {QStringLiteral("git_diff"), git(diffVector, 15)},
        {QStringLiteral("git_branch"), git(branchVector, 10)},
        {QStringLiteral("git_show"), git(showVector, 10)},
        {QStringLiteral("git_add"), git(addVector, 10)},
        {QStringLiteral("git_commit"), git(commitVector, 10)},
        {QStringLiteral("git_stash"), git(stashVector, 10)},
        {QStringLiteral("git_checkout"), git(checkoutVector, 10)},
        {QStringLiteral("git_push"), git(pushVector, 30)},
        {QStringLiteral("git_pull"), git(pullVector, 30)},
        {QStringLiteral("git_remote"), git(fixedVector({QStringLiteral("remote"), QStringLiteral("-v")}), 5, true)},
        {QStringLiteral("git_tag"), git(fixedVector({QStringLiteral("tag"), QStringLiteral("-l")}), 5, true)},
        {QStringLiteral("git_reset"), git(resetVector, 5)},
    });
}

} // namespace tolva
