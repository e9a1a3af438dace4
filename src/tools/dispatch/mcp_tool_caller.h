#pragma once

#include "tools/offered_tools.h"
#include "tools/tool_context.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

namespace tolva {

// Calls a tool of an MCP server for the dispatcher. The route is the one recorded
// when the tool was offered, so the server is never guessed from the prefixed name.
// Never throws: failures are result texts beginning "Error: ".
class McpToolCaller {
public:
    virtual ~McpToolCaller() = default;

    // `prefixedName` is the name the model called ("mcp_<server>_<tool>").
    virtual QCoro::Task<QString> callTool(McpToolRoute route, QString prefixedName, QJsonObject arguments,
                                          ToolContext context) = 0;

    // Answers every call with an error: no MCP client is installed.
    static McpToolCaller& none();
};

} // namespace tolva
