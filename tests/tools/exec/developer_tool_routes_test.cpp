/*
 * Checks which executor the routing table holds for each developer tool name, with and without the
 * guarded command services; no tool is run.
 */
#include "tools/exec/developer_tool_harness.h"

namespace tolva {
namespace {

const QStringList kDeveloperTools{
    "create_directory",
    "move_file",
    "copy_file",
    "file_info",
    "path_exists",
    "count_lines",
    "git_status",
    "git_log",
    "git_diff",
    "git_branch",
    "git_show",
    "git_add",
    "git_commit",
    "git_stash",
    "git_checkout",
    "git_push",
    "git_pull",
    "git_remote",
    "git_tag",
    "git_reset",
    "run_build",
    "run_tests",
    "run_linter",
    "run_format",
    "get_package_deps",
    "npm_install",
    "pip_install",
    "cargo_add",
    "run_background",
    "kill_process",
    "which",
    "get_env",
    "get_cwd",
    "list_processes",
    "disk_usage",
    "get_system_info",
    "list_network_interfaces",
};

// The tools that run a command line the model writes.
const QStringList kCommandLineTools{"run_build", "run_tests", "run_linter", "run_format", "run_background"};

// A tool that cannot be served is told by the type of its executor, so nothing has to be executed
// to find out.
bool isUnavailable(const ToolRoutingTable& table, const QString& name) {
    return dynamic_cast<UnavailableToolExecutor*>(table.find(name)) != nullptr;
}

TEST(DeveloperToolRoutes, TheApplicationsRoutesServeEveryDeveloperTool) {
    const test::DeveloperToolHarness tools;
    for (const QString& name : kDeveloperTools) {
        EXPECT_FALSE(isUnavailable(tools.table(), name)) << name.toStdString();
    }
}

// Leaves `guardedCommands` unset and compares both ways: run_build must be unavailable, while
// git_status, which is not in the command-line list, must still be served. A new tool that takes a
// command line belongs in both lists.
TEST(DeveloperToolRoutes, WithoutTheCommandGatesNoModelCommandLineCanRun) {
    ToolRoutingTable table;
    installToolRoutes(table, ToolRouteServices{.runner = std::make_shared<ProcessRunner>()});
    for (const QString& name : kDeveloperTools) {
        EXPECT_EQ(isUnavailable(table, name), kCommandLineTools.contains(name)) << name.toStdString();
    }
}

} // namespace
} // namespace tolva
