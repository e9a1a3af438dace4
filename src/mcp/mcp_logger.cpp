#include "mcp/mcp_logger.h"

namespace tolva {

Q_LOGGING_CATEGORY(mcpLogger, "com.tolva.mcp", QtInfoMsg)

} // namespace tolva
