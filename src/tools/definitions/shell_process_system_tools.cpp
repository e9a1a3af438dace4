#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

// Provisional one-sentence descriptions; the full texts and the remaining
// parameters of these tools are still to be written.

const QJsonObject& runCommand() {
    static const QJsonObject definition =
        tool("run_command",
             "Run a shell command through zsh and return its standard output, standard error and exit code.");
    return definition;
}

const QJsonObject& runBackground() {
    static const QJsonObject definition = tool(
        "run_background", "Start a command in the background and return its process identifier at once.");
    return definition;
}

const QJsonObject& killProcess() {
    static const QJsonObject definition = tool("kill_process", "Stop a process started in the background.");
    return definition;
}

const QJsonObject& which() {
    static const QJsonObject definition = tool("which", "Find an executable on the search path.");
    return definition;
}

const QJsonObject& systemRun() {
    static const QJsonObject definition =
        tool("system_run", "Run a binary outside the project, subject to the user's allowlist and approval; "
                           "prefer run_command for project builds and scripts.");
    return definition;
}

const QJsonObject& systemNotify() {
    static const QJsonObject definition = tool("system_notify", "Show a system notification.");
    return definition;
}

const QJsonObject& getEnv() {
    static const QJsonObject definition = tool("get_env", "Read an environment variable.");
    return definition;
}

const QJsonObject& getCwd() {
    static const QJsonObject definition = tool("get_cwd", "Show the current working directory.");
    return definition;
}

const QJsonObject& listEnv() {
    static const QJsonObject definition = tool("list_env", "List the environment variables.");
    return definition;
}

const QJsonObject& listProcesses() {
    static const QJsonObject definition = tool("list_processes", "List the running processes.");
    return definition;
}

const QJsonObject& diskUsage() {
    static const QJsonObject definition = tool("disk_usage", "Show the disk usage.");
    return definition;
}

const QJsonObject& getSystemInfo() {
    static const QJsonObject definition =
        tool("get_system_info", "Show facts about the machine and its operating system.");
    return definition;
}

const QJsonObject& listNetworkInterfaces() {
    static const QJsonObject definition =
        tool("list_network_interfaces", "List the machine's network interfaces.");
    return definition;
}

const QJsonObject& pingHost() {
    static const QJsonObject definition = tool("ping_host", "Check whether another host answers a ping.");
    return definition;
}

const QJsonObject& resolveDns() {
    static const QJsonObject definition = tool("resolve_dns", "Resolve a host name through DNS.");
    return definition;
}

const QJsonObject& getProcessInfo() {
    static const QJsonObject definition =
        tool("get_process_info", "Show information about a running process.");
    return definition;
}

const QJsonObject& portScan() {
    static const QJsonObject definition = tool("port_scan", "Check which ports of another host are open.");
    return definition;
}

const QJsonObject& sslCheck() {
    static const QJsonObject definition = tool("ssl_check", "Check the TLS certificate of another host.");
    return definition;
}

} // namespace tolva::ToolDefinitions
