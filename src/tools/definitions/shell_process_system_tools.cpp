#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

namespace {

const QJsonObject& runCommand() {
    static const QJsonObject definition = tool(
        "run_command",
        "Execute a shell command (via zsh) and return stdout, stderr, and exit code. Use for builds, tests, "
        "git operations, package management, and any CLI task. Default timeout is 60 seconds.",
        {required("command", stringParam("The shell command to execute")),
         optional(
             "cwd",
             stringParam("Working directory for the command (defaults to project working directory if set)")),
         optional("timeout", integerParam("Timeout in seconds (default: 60)"))});
    return definition;
}

const QJsonObject& runBackground() {
    static const QJsonObject definition =
        tool("run_background",
             "Run a command in the background. Returns immediately with PID. Use kill_process to stop.",
             {required("command", stringParam("The shell command to run")),
              optional("cwd", stringParam("Working directory (optional)"))});
    return definition;
}

const QJsonObject& killProcess() {
    static const QJsonObject definition =
        tool("kill_process", "Kill a process by PID. Sends SIGTERM by default; use signal 9 for SIGKILL.",
             {required("pid", integerParam("Process ID to kill")),
              optional("signal", integerParam("Signal number (default 15=SIGTERM, 9=SIGKILL)"))});
    return definition;
}

const QJsonObject& which() {
    static const QJsonObject definition =
        tool("which", "Find the path of an executable in PATH.",
             {required("name", stringParam("Executable name (e.g. node, python)"))});
    return definition;
}

const QJsonObject& systemRun() {
    static const QJsonObject definition =
        tool("system_run",
             "Execute a shell command with system-level exec approvals. Use for running binaries outside the "
             "project (e.g. system tools, Homebrew). Subject to user allowlist and approval prompts. Prefer "
             "run_command for project-scoped builds and scripts.",
             {required("command", stringParam("The shell command to execute")),
              optional("cwd", stringParam("Working directory (optional)")),
              optional("timeout_seconds", integerParam("Timeout in seconds (default: 60)"))});
    return definition;
}

const QJsonObject& systemNotify() {
    static const QJsonObject definition = tool(
        "system_notify",
        "Show a native system notification to the user. Use for alerts, completion notices, or reminders.",
        {required("title", stringParam("Notification title")),
         required("body", stringParam("Notification body text")),
         optional("subtitle", stringParam("Optional subtitle"))});
    return definition;
}

const QJsonObject& getEnv() {
    static const QJsonObject definition =
        tool("get_env",
             "Read environment variable(s). Pass name for one variable, or omit to get all (filtered to "
             "common dev vars). Use to check PATH, HOME, LANG, or project-specific vars.",
             {optional("name", stringParam("Optional. Variable name (e.g. PATH, HOME). If omitted, returns a "
                                           "summary of common env vars."))});
    return definition;
}

const QJsonObject& getCwd() {
    static const QJsonObject definition =
        tool("get_cwd", "Get the current working directory (project root). Use to verify paths or when paths "
                        "must be resolved relative to the project.");
    return definition;
}

const QJsonObject& listEnv() {
    static const QJsonObject definition =
        tool("list_env",
             "List all environment variables as key=value pairs. Use to inspect PATH, LANG, project env, or "
             "debug environment issues.",
             {optional(
                 "prefix",
                 stringParam(
                     "Optional. Only list vars whose names start with this prefix (e.g. 'PATH', 'NODE')."))});
    return definition;
}

const QJsonObject& listProcesses() {
    static const QJsonObject definition =
        tool("list_processes",
             "List running processes. Optional filter by name substring (e.g. 'node', 'python'). Returns "
             "PID, command, and optionally CPU/memory. Useful to see what's running before starting servers "
             "or debugging.",
             {optional("filter",
                       stringParam("Optional. Substring to filter process names (e.g. 'node', 'xcode').")),
              optional("limit", integerParam("Max processes to return (default: 50)"))});
    return definition;
}

const QJsonObject& diskUsage() {
    static const QJsonObject definition =
        tool("disk_usage",
             "Get disk usage for a path or the project directory. Returns total, used, free space in "
             "human-readable form. Useful to check space before large operations.",
             {optional("path",
                       stringParam(
                           "Optional. Path to check (directory or file). Defaults to working directory."))});
    return definition;
}

const QJsonObject& getSystemInfo() {
    static const QJsonObject definition =
        tool("get_system_info", "Get system information (OS, architecture, hostname).");
    return definition;
}

const QJsonObject& listNetworkInterfaces() {
    static const QJsonObject definition =
        tool("list_network_interfaces", "List network interfaces and their status.");
    return definition;
}

const QJsonObject& pingHost() {
    static const QJsonObject definition =
        tool("ping_host", "Ping a host to check connectivity.",
             {required("host", stringParam("Hostname or IP")),
              optional("count", integerParam("Number of pings (default: 3)"))});
    return definition;
}

const QJsonObject& resolveDns() {
    static const QJsonObject definition = tool("resolve_dns", "Resolve hostname to IP address(es).",
                                               {required("hostname", stringParam("Hostname to resolve"))});
    return definition;
}

const QJsonObject& getProcessInfo() {
    static const QJsonObject definition =
        tool("get_process_info", "Get process details by PID (command, args, status). macOS/Linux.",
             {required("pid", integerParam("Process ID"))});
    return definition;
}

const QJsonObject& portScan() {
    static const QJsonObject definition =
        tool("port_scan", "Check if a TCP port is open on a host.",
             {required("host", stringParam("Hostname or IP address")),
              required("port", integerParam("Port number to check")),
              optional("timeout", integerParam("Timeout in seconds (default 5)"))});
    return definition;
}

const QJsonObject& sslCheck() {
    static const QJsonObject definition = tool(
        "ssl_check", "Check SSL/TLS certificate details for a hostname. Returns issuer, expiry, validity.",
        {required("hostname", stringParam("Domain name to check")),
         optional("port", integerParam("Port (default 443)"))});
    return definition;
}

} // namespace

std::span<const Definition> shellProcessSystemTools() {
    static constexpr Definition definitions[] = {
        &runCommand,
        &runBackground,
        &killProcess,
        &which,
        &systemRun,
        &systemNotify,
        &getEnv,
        &getCwd,
        &listEnv,
        &listProcesses,
        &diskUsage,
        &getSystemInfo,
        &listNetworkInterfaces,
        &pingHost,
        &resolveDns,
        &getProcessInfo,
        &portScan,
        &sslCheck,
    };
    return definitions;
}

} // namespace tolva::ToolDefinitions
