#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

namespace {

const QJsonObject& gitStatus() {
    static const QJsonObject definition =
        tool("git_status",
             "Run git status and optionally git diff --stat in the working directory. Use to see what files "
             "changed, branch, and staged/unstaged state before or after edits.",
             {optional("include_diff_stat",
                       booleanParam(
                           "If true, also run git diff --stat to show changed line counts. Default true."))});
    return definition;
}

const QJsonObject& gitLog() {
    static const QJsonObject definition =
        tool("git_log",
             "Show git commit log. Optional limit and path filter. Use to see recent history or who changed "
             "a file.",
             {optional("limit", integerParam("Max commits to show (default: 20)")),
              optional("path", stringParam("Optional. Limit log to this file or path.")),
              optional("oneline", booleanParam("Short one-line format (default: true)"))});
    return definition;
}

const QJsonObject& gitDiff() {
    static const QJsonObject definition =
        tool("git_diff",
             "Show git diff. Optional: staged only, or between refs, or for a specific path. Use to see "
             "exact changes before/after edits.",
             {optional("staged", booleanParam("Show staged changes only (default: false)")),
              optional("path", stringParam("Optional. Limit diff to this file or path.")),
              optional("ref", stringParam("Optional. Compare against ref (e.g. HEAD~1, main)."))});
    return definition;
}

const QJsonObject& gitBranch() {
    static const QJsonObject definition =
        tool("git_branch",
             "List git branches. Shows current branch and optionally all remotes. Use to see branch "
             "structure and current branch.",
             {optional("all", booleanParam("Include remote branches (default: false)"))});
    return definition;
}

const QJsonObject& gitShow() {
    static const QJsonObject definition =
        tool("git_show",
             "Show a file at a given git ref (commit, branch, or tag). Use to see previous version of a file "
             "or compare.",
             {required("ref", stringParam("Commit, branch, or tag (e.g. HEAD, main, abc123)")),
              required("path", stringParam("Path to the file in the repo"))});
    return definition;
}

const QJsonObject& gitAdd() {
    static const QJsonObject definition =
        tool("git_add", "Stage files for commit.",
             {required("paths", arrayOfStrings("Paths to stage. Use . for all."))});
    return definition;
}

const QJsonObject& gitCommit() {
    static const QJsonObject definition = tool("git_commit", "Create a commit with staged changes.",
                                               {required("message", stringParam("Commit message"))});
    return definition;
}

const QJsonObject& gitStash() {
    static const QJsonObject definition =
        tool("git_stash", "Stash or pop changes. Use action: push to stash, pop to restore.",
             {required("action", stringParam("push or pop")),
              optional("message", stringParam("Optional message for stash push"))});
    return definition;
}

const QJsonObject& gitCheckout() {
    static const QJsonObject definition =
        tool("git_checkout", "Checkout a branch or restore files.",
             {required("target", stringParam("Branch name, or -- for paths")),
              optional("paths", arrayOfStrings("Optional. Paths to restore (use with target: --)"))});
    return definition;
}

const QJsonObject& gitPush() {
    static const QJsonObject definition =
        tool("git_push", "Push commits to remote.",
             {optional("remote", stringParam("Remote name (default origin)")),
              optional("branch", stringParam("Branch to push (default current)"))});
    return definition;
}

const QJsonObject& gitPull() {
    static const QJsonObject definition = tool(
        "git_pull", "Pull from remote.", {optional("remote", stringParam("Remote name (default origin)"))});
    return definition;
}

const QJsonObject& gitRemote() {
    static const QJsonObject definition =
        tool("git_remote", "List or show git remotes.",
             {optional("path", stringParam("Repo path (default: working directory)"))});
    return definition;
}

const QJsonObject& gitTag() {
    static const QJsonObject definition =
        tool("git_tag", "List git tags.", {optional("path", stringParam("Repo path"))});
    return definition;
}

const QJsonObject& gitReset() {
    static const QJsonObject definition = tool("git_reset", "Reset git working tree. Use soft/mixed/hard.",
                                               {required("mode", stringParam("soft, mixed, or hard")),
                                                optional("target", stringParam("Commit or HEAD~1"))});
    return definition;
}

} // namespace

std::span<const Definition> gitTools() {
    static constexpr Definition definitions[] = {
        &gitStatus, &gitLog,      &gitDiff, &gitBranch, &gitShow,   &gitAdd, &gitCommit,
        &gitStash,  &gitCheckout, &gitPush, &gitPull,   &gitRemote, &gitTag, &gitReset,
    };
    return definitions;
}

} // namespace tolva::ToolDefinitions
