#pragma once

#include "mcp/mcp_server_config.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace tolva {

// What the chat engine and the tool dispatcher ask of the MCP servers. Never
// throws: failures are an empty tool list or a result text beginning "Error: ".
class MCPClient {
public:
    virtual ~MCPClient() = default;

    // The server's tools in function-tool form, each named
    // MCPService::toolPrefix(config.id) + the tool's own name, in the server's
    // order. Empty, after logging, when the server cannot be reached or listed.
    virtual QCoro::Task<QList<QJsonObject>> fetchTools(MCPServerConfig config) = 0;

    // The text of the tool's result, or "Error: " and why the call failed.
    virtual QCoro::Task<QString> callTool(MCPServerConfig config, QString toolNameWithPrefix,
                                          QJsonObject arguments) = 0;
};

// The application's connections to its MCP servers, one per server id.
// GUI thread only.
class MCPConnectionManager final : public MCPClient {
public:
    static MCPConnectionManager& shared();

    // No transport can be opened yet, so every server is unreachable.
    QCoro::Task<QList<QJsonObject>> fetchTools(MCPServerConfig config) override;
    QCoro::Task<QString> callTool(MCPServerConfig config, QString toolNameWithPrefix, QJsonObject arguments) override;
};

} // namespace tolva
