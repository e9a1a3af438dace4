/*
 * Answers MCP calls without a client: callTool gives an error text naming the route's server,
 * which the inherited callToolForResult wraps as a ToolResult.
 */
#include "tools/dispatch/mcp_tool_caller.h"

namespace tolva {

namespace {

class NoMcpToolCaller final : public McpToolCaller {
public:
    QCoro::Task<QString> callTool(McpToolRoute route, QString, QJsonObject, ToolContext) override {
        co_return QStringLiteral("Error: MCP server '%1' cannot be reached: no MCP client is available")
            .arg(route.serverId);
    }
};

} // namespace

McpToolCaller& McpToolCaller::none() {
    static NoMcpToolCaller caller;
    return caller;
}

} // namespace tolva
