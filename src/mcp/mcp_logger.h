#pragma once

#include <QLoggingCategory>

namespace tolva {

// The MCP client's log channel, "com.tolva.mcp".
Q_DECLARE_LOGGING_CATEGORY(mcpLogger)

} // namespace tolva
