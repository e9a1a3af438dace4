/*
 * Turns a tool call whose route is already known into a call on the MCP client. The text form runs
 * the result form and keeps only its text, so the checks and the server lookup exist once. The
 * result form fetches the server list, picks the enabled entry the route names and forwards the
 * call there, with cancellation and progress attached.
 */
#include "mcp/mcp_tool_routing.h"

#include <utility>

namespace tolva {

McpToolRoutingCaller::McpToolRoutingCaller(MCPClient& client, ServerSource servers)
    : client_(client), servers_(std::move(servers)) {}

QCoro::Task<QString> McpToolRoutingCaller::callTool(McpToolRoute route, QString prefixedName,
                                                    QJsonObject arguments, ToolContext context) {
    QCoro::Task<ToolResult> calling = callToolForResult(std::move(route), std::move(prefixedName),
                                                        std::move(arguments), std::move(context));
    const ToolResult result = co_await calling;
    co_return result.text;
}

QCoro::Task<ToolResult> McpToolRoutingCaller::callToolForResult(McpToolRoute route, QString prefixedName,
                                                                QJsonObject arguments, ToolContext context) {
    if (route.serverId.isEmpty() || route.toolName.isEmpty()) {
        co_return ToolResult(QStringLiteral("Error: MCP tool name must be mcp_<serverId>_<toolName>"));
    }
    // The server is called by its own name for the tool: the offered one may be mapped.
    Q_UNUSED(prefixedName);
    // This list lives in the coroutine frame, so the `server` reference taken from it stays valid
    // while the client call below is awaited.
    const QList<MCPServerConfig> servers = servers_();
    for (const MCPServerConfig& server : servers) {
        // A disabled entry is passed over like a foreign one, so a disabled and an unknown server
        // end in the same error below.
        if (server.enabled && server.id == route.serverId) {
            MCPConnection::ProgressHandler progress;
            if (context.progress) {
                // The report function is copied into the handler, which therefore doesn't depend
                // on `context` living on.
                progress = [report = context.progress](const MCPProgress& reported) {
                    report(ToolProgress{reported.progress, reported.total, reported.message});
                };
            }
            co_return co_await client_.callToolForResult(server, route.toolName, std::move(arguments),
                                                         context.cancellation, std::move(progress));
        }
    }
    co_return ToolResult(QStringLiteral("Error: MCP server '%1' not found or disabled").arg(route.serverId));
}

} // namespace tolva
