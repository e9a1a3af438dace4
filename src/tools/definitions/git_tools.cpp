#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

// Provisional one-sentence descriptions; the full texts and the remaining
// parameters of these tools are still to be written.

const QJsonObject& gitStatus() {
    static const QJsonObject definition =
        tool("git_status", "Show the working tree status of the git repository.");
    return definition;
}

const QJsonObject& gitLog() {
    static const QJsonObject definition = tool("git_log", "Show the commit history of the git repository.");
    return definition;
}

const QJsonObject& gitDiff() {
    static const QJsonObject definition = tool("git_diff", "Show the exact changes in the git repository.");
    return definition;
}

const QJsonObject& gitBranch() {
    static const QJsonObject definition = tool("git_branch", "List the branches of the git repository.");
    return definition;
}

const QJsonObject& gitShow() {
    static const QJsonObject definition =
        tool("git_show", "Show a commit, or an earlier version of a file, from the git repository.");
    return definition;
}

const QJsonObject& gitAdd() {
    static const QJsonObject definition = tool("git_add", "Stage changes in the git repository.");
    return definition;
}

const QJsonObject& gitCommit() {
    static const QJsonObject definition =
        tool("git_commit", "Commit the staged changes of the git repository.");
    return definition;
}

const QJsonObject& gitStash() {
    static const QJsonObject definition =
        tool("git_stash", "Stash uncommitted changes of the git repository or restore stashed ones.");
    return definition;
}

const QJsonObject& gitCheckout() {
    static const QJsonObject definition =
        tool("git_checkout", "Switch branches or restore files in the git repository.");
    return definition;
}

const QJsonObject& gitPush() {
    static const QJsonObject definition =
        tool("git_push", "Push the commits of the git repository to its remote.");
    return definition;
}

const QJsonObject& gitPull() {
    static const QJsonObject definition =
        tool("git_pull", "Pull changes from the remote of the git repository.");
    return definition;
}

const QJsonObject& gitRemote() {
    static const QJsonObject definition = tool("git_remote", "List the remotes of the git repository.");
    return definition;
}

const QJsonObject& gitTag() {
    static const QJsonObject definition = tool("git_tag", "List the tags of the git repository.");
    return definition;
}

const QJsonObject& gitReset() {
    static const QJsonObject definition = tool("git_reset", "Reset the current state of the git repository.");
    return definition;
}

} // namespace tolva::ToolDefinitions
