#pragma once

#include "tools/offered_tools.h"
#include "tools/tool_context.h"
#include "tools/tool_result.h"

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
    // The whole answer, with the images it holds, as the dispatcher asks for
    // it; the context's progress report hears how far the call has come. A
    // caller that knows no more answers with its text alone.
    virtual QCoro::Task<ToolResult> callToolForResult(McpToolRoute route, QString prefixedName,
                                                      QJsonObject arguments, ToolContext context) {
        QCoro::Task<QString> calling =
            callTool(std::move(route), std::move(prefixedName), std::move(arguments), std::move(context));
        QString answer = co_await calling;
        co_return ToolResult(std::move(answer));
    }

    // Answers every call with an error: no MCP client is installed.
    static McpToolCaller& none();
};

} // namespace tolva
