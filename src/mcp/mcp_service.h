#pragma once

#include "mcp/wire/mcp_protocol.h"

#include <QJsonObject>
#include <QString>

namespace tolva {

namespace MCPService {

// "mcp_" + the server id + "_": what the names of a server's tools begin with.
QString toolPrefix(const QString& serverId);

// The tool in function-tool form, named `prefix` + its own name, its parameters
// the server's input schema whole. A tool without a schema, or whose schema does
// not describe an object, is still offered: with the closest object schema, logged.
QJsonObject convertToOpenRouter(const MCPToolDefinition& tool, const QString& prefix);

} // namespace MCPService

} // namespace tolva
