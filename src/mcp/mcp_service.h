#pragma once

#include "mcp/wire/mcp_protocol.h"

#include <QJsonObject>
#include <QString>

namespace tolva {

namespace MCPService {

// "mcp_" + the server id + "_": what the names of a server's tools begin with.
QString toolPrefix(const QString& serverId);

// What every provider takes as a function name.
inline constexpr qsizetype kMaxFunctionNameLength = 64;
bool isFunctionName(const QString& name);

// The name a tool is offered to the providers under: toolPrefix(serverId) and
// its own name where that is a function name; otherwise (dots, slashes, spaces,
// a name too long) the same with every other character made "_", cut to fit
// and ended by "_" and eight hex digits of a hash of the whole, so that no two
// tools of a request share a mapped name and none takes a plain one's. Calls
// reach the server under its own name, never this one.
QString offeredName(const QString& serverId, const QString& toolName);

// The tool in function-tool form, named `name`, its parameters
// the server's input schema whole. A tool without a schema, or whose schema does
// not describe an object, is still offered: with the closest object schema, logged.
QJsonObject convertToOpenRouter(const MCPToolDefinition& tool, const QString& name);

} // namespace MCPService

} // namespace tolva
