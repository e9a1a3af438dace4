#pragma once

#include "mcp/wire/mcp_protocol.h"

#include <QJsonObject>
#include <QString>

namespace tolva {

namespace MCPService {

// "mcp_" + the server id + "_": what the names of a server's tools begin with.
QString toolPrefix(const QString& serverId);

// The tool in function-tool form, named `prefix` + its own name. The parameters
// carry only each property's type and description, and the required list.
QJsonObject convertToOpenRouter(const MCPToolDefinition& tool, const QString& prefix);

} // namespace MCPService

} // namespace tolva
