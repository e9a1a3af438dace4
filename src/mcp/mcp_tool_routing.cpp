#include "mcp/mcp_tool_routing.h"

#include "mcp/mcp_service.h"

#include <utility>

namespace tolva {

McpToolRoutingCaller::McpToolRoutingCaller(MCPClient& client, ServerSource servers)
    : client_(client), servers_(std::move(servers)) {}

QCoro::Task<QString> McpToolRoutingCaller::callTool(McpToolRoute route, QString prefixedName,
                                                    QJsonObject arguments, ToolContext) {
    if (route.serverId.isEmpty() || route.toolName.isEmpty()) {
        co_return QStringLiteral("Error: MCP tool name must be mcp_<serverId>_<toolName>");
    }
    // The client takes the server's tool name back out of the prefixed name, so the
    // two must agree or the server would be asked for another tool than recorded.
    if (prefixedName != MCPService::toolPrefix(route.serverId) + route.toolName) {
        co_return QStringLiteral("Error: invalid MCP tool name");
    }
    const QList<MCPServerConfig> servers = servers_();
    for (const MCPServerConfig& server : servers) {
        if (server.enabled && server.id == route.serverId) {
            co_return co_await client_.callTool(server, std::move(prefixedName), std::move(arguments));
        }
    }
    co_return QStringLiteral("Error: MCP server '%1' not found or disabled").arg(route.serverId);
}

} // namespace tolva
