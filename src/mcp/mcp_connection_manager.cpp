#include "mcp/mcp_connection_manager.h"

#include "mcp/mcp_logger.h"

namespace tolva {

namespace {

const QString kTransportUnavailable = QStringLiteral("MCP transport not available");

} // namespace

MCPConnectionManager& MCPConnectionManager::shared() {
    static MCPConnectionManager manager;
    return manager;
}

QCoro::Task<QList<QJsonObject>> MCPConnectionManager::fetchTools(MCPServerConfig config) {
    qCCritical(mcpLogger, "fetchTools failed for %s: %s", qUtf8Printable(config.id),
               qUtf8Printable(kTransportUnavailable));
    co_return QList<QJsonObject>{};
}

QCoro::Task<QString> MCPConnectionManager::callTool(MCPServerConfig, QString, QJsonObject) {
    co_return QStringLiteral("Error: ") + kTransportUnavailable;
}

} // namespace tolva
