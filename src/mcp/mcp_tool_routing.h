#pragma once

#include "mcp/mcp_connection_manager.h"
#include "mcp/mcp_server_config.h"
#include "tools/dispatch/mcp_tool_caller.h"

#include <QList>
#include <functional>

namespace tolva {

// Hands the dispatcher's MCP tool calls to an MCP client. The server and the
// server's own name for the tool come from the route recorded when the tool was
// offered, never from cutting the offered name, so a server id with an
// underscore in it, and a tool offered under a mapped name, are reached like any
// other. The servers
// are read afresh on every call, so a server disabled since the tool list was made
// is not called. Failures are "Error: " texts; the client's texts pass unchanged.
class McpToolRoutingCaller final : public McpToolCaller {
public:
    using ServerSource = std::function<QList<MCPServerConfig>()>;

    // The client and the source must outlive the caller's calls.
    explicit McpToolRoutingCaller(MCPClient& client, ServerSource servers = &MCPServerConfigStorage::load);

    QCoro::Task<QString> callTool(McpToolRoute route, QString prefixedName, QJsonObject arguments,
                                  ToolContext context) override;
    // The server's progress reports reach the context's progress report.
    QCoro::Task<ToolResult> callToolForResult(McpToolRoute route, QString prefixedName, QJsonObject arguments,
                                              ToolContext context) override;

private:
    MCPClient& client_;
    ServerSource servers_;
};

} // namespace tolva
