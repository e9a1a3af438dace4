/*
 * Builds the text for an MCPError from its kind, adding the message or code where that kind uses
 * one.
 */
#include "mcp/mcp_error.h"

namespace tolva {

QString MCPError::description() const {
    switch (kind) {
    case Kind::invalidResponse:
        return QStringLiteral("Invalid MCP response: ") + message;
    case Kind::transportError:
        return QStringLiteral("Transport error: ") + message;
    case Kind::unsupportedPlatform:
        return message;
    case Kind::serverError:
        // The code goes in first, so a "%1" within the server's message stays as written. Code
        // -32601 gives "MCP server error (-32601): " and the message.
        return QStringLiteral("MCP server error (%1): %2").arg(code).arg(message);
    case Kind::notConnected:
        return QStringLiteral("Not connected to MCP server");
    case Kind::timeout:
        return QStringLiteral("MCP request timed out");
    case Kind::cancelled:
        return QStringLiteral("MCP request cancelled");
    case Kind::sessionExpired:
        return QStringLiteral("The MCP server ended the session");
    }
    return message;
}

} // namespace tolva
