#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"
#include "tools/exec/tool_arguments.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>

namespace tolva {

// One git tool: git runs once, directly (no shell), with the vector its arguments
// make, so the model gets git's standard output. Every value is an argument of its
// own; a remote, branch, ref or target that git would read as an option is
// refused before git runs, and paths come after "--". A tool that only reads
// passes GitOptions::readOnly(), so no monitor, hook or program a repository's
// configuration names runs; one that changes the repository runs its hooks only
// where the dispatcher's gate judged them (GitOptions::changing()).
class GitCommandExecutor final : public ToolExecutor {
public:
    // git's arguments for a call, or the answer that refuses it.
    using Vector = std::function<std::expected<QStringList, QString>(const ToolArguments&)>;

    struct Command {
        Vector vector;
        int timeoutSeconds;
        // git_remote and git_tag run in the folder "path" names, when given.
        bool folderFromPath = false;
        // The repository stays as it is: read-only options.
        bool readsOnly = false;
    };

    GitCommandExecutor(std::shared_ptr<const ProcessRunner> runner, Command command)
        : runner_(std::move(runner)), command_(std::move(command)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
    std::optional<Starts> plannedStarts(const QJsonObject& arguments,
                                        const ToolContext& context) const override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
    Command command_;
};

// git_status: "git status", then, unless "include_diff_stat" is false, the
// "git diff --stat" summary below a heading ("(no changes)" when it is blank).
class GitStatusExecutor final : public ToolExecutor {
public:
    static constexpr int kTimeoutSeconds = 10;
    explicit GitStatusExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
    std::optional<Starts> plannedStarts(const QJsonObject& arguments,
                                        const ToolContext& context) const override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// Serves the fourteen git tools (git_status, git_log, git_diff, git_branch,
// git_show, git_add, git_commit, git_stash, git_checkout, git_push, git_pull,
// git_remote, git_tag, git_reset) in `table`. Gives the names that were already
// served and so kept their executors.
QStringList registerGitTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
