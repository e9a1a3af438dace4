#include "mcp/mcp_connection_manager.h"

#include "mcp/mcp_logger.h"
#include "mcp/mcp_service.h"

#include <QRegularExpression>

#include <vector>

namespace tolva {

namespace {

// What every provider accepts as a function name.
bool isFunctionName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

bool isUsable(const MCPConnection& connection) {
    using Kind = MCPConnectionState::Kind;
    const Kind kind = connection.state().kind;
    return kind == Kind::ready || kind == Kind::connecting || kind == Kind::initializing;
}

} // namespace

MCPConnectionManager::MCPConnectionManager(Clock& clock, KeychainBackend& keychain) : clock_(clock), vault_(keychain) {}

MCPConnectionManager::~MCPConnectionManager() = default;

MCPConnectionManager& MCPConnectionManager::shared() {
    static MCPConnectionManager manager;
    return manager;
}

QCoro::Task<std::shared_ptr<MCPConnection>> MCPConnectionManager::connection(MCPServerConfig config) {
    std::shared_ptr<MCPConnection> existing = connections_.value(config.id);
    if (existing && isUsable(*existing) && existing->config().transport == config.transport) {
        co_return existing;
    }
    auto fresh = std::make_shared<MCPConnection>(config, clock_, vault_);
    // In the registry before the old one is closed, so a caller that comes during
    // the close finds the new one.
    connections_.insert(config.id, fresh);
    if (existing) {
        keepErrorOutput(config.id, *existing);
        co_await existing->disconnect();
    }
    co_return fresh;
}

QCoro::Task<MCPShared<MCPConnection>> MCPConnectionManager::connected(MCPServerConfig config) {
    std::shared_ptr<MCPConnection> connection = co_await this->connection(std::move(config));
    if (!connection->isReady()) {
        const MCPResult<void> connect = co_await connection->connect();
        if (!connect) {
            co_return MCPShared<MCPConnection>::failure(connect.error());
        }
    }
    co_return MCPShared<MCPConnection>{connection, {}};
}

QCoro::Task<QList<QJsonObject>> MCPConnectionManager::fetchTools(MCPServerConfig config) {
    const QString id = config.id;
    const MCPShared<MCPConnection> connection = co_await connected(config);
    MCPResult<QList<MCPToolDefinition>> tools = std::unexpected(MCPError::notConnected());
    if (connection) {
        tools = co_await connection.value->listTools();
    } else {
        tools = std::unexpected(connection.error);
    }
    if (!tools) {
        qCCritical(mcpLogger, "fetchTools failed for %s: %s", qUtf8Printable(id),
                   qUtf8Printable(tools.error().description()));
        co_return QList<QJsonObject>{};
    }
    const QString prefix = MCPService::toolPrefix(id);
    QList<QJsonObject> functions;
    for (const MCPToolDefinition& tool : *tools) {
        if (!isFunctionName(prefix + tool.name)) {
            qCWarning(mcpLogger, "Left out tool \"%s\" of MCP server %s: \"%s\" is not a valid function name",
                      qUtf8Printable(tool.name), qUtf8Printable(id), qUtf8Printable(prefix + tool.name));
            continue;
        }
        functions.append(MCPService::convertToOpenRouter(tool, prefix));
    }
    co_return functions;
}

QCoro::Task<QString> MCPConnectionManager::callTool(MCPServerConfig config, QString toolNameWithPrefix,
                                                    QJsonObject arguments, CancellationToken cancellation) {
    QCoro::Task<ToolResult> calling = callToolForResult(std::move(config), std::move(toolNameWithPrefix),
                                                        std::move(arguments), std::move(cancellation), {});
    const ToolResult result = co_await calling;
    co_return result.text;
}

QCoro::Task<ToolResult> MCPConnectionManager::callToolForResult(MCPServerConfig config,
                                                                QString toolNameWithPrefix,
                                                                QJsonObject arguments,
                                                                CancellationToken cancellation,
                                                                MCPConnection::ProgressHandler progress) {
    const QString prefix = MCPService::toolPrefix(config.id);
    const QString name = toolNameWithPrefix.startsWith(prefix) ? toolNameWithPrefix.mid(prefix.size()) : toolNameWithPrefix;
    const MCPShared<MCPConnection> connection = co_await connected(std::move(config));
    if (!connection) {
        co_return ToolResult(QStringLiteral("Error: ") + connection.error.description());
    }
    const MCPResult<MCPToolResult> result = co_await connection.value->callTool(
        name, std::move(arguments), std::move(cancellation), std::move(progress));
    if (!result) {
        co_return ToolResult(QStringLiteral("Error: ") + result.error().description());
    }
    ToolResult answer(result->modelText());
    answer.images = result->images();
    co_return answer;
}

QStringList MCPConnectionManager::errorOutput(const QString& id) const {
    const std::shared_ptr<MCPConnection> connection = connections_.value(id);
    const QStringList current = connection ? connection->errorOutput() : QStringList();
    return current.isEmpty() ? closedErrorOutput_.value(id) : current;
}

void MCPConnectionManager::keepErrorOutput(const QString& id, const MCPConnection& connection) {
    const QStringList output = connection.errorOutput();
    if (!output.isEmpty()) {
        closedErrorOutput_.insert(id, output);
    }
}

QCoro::Task<> MCPConnectionManager::close(QString id) {
    const std::shared_ptr<MCPConnection> connection = connections_.take(id);
    if (connection) {
        keepErrorOutput(id, *connection);
        co_await connection->disconnect();
    }
}

QCoro::Task<> MCPConnectionManager::closeAll() {
    const QList<std::shared_ptr<MCPConnection>> connections = connections_.values();
    connections_.clear();
    // All at once: a child that takes its grace period holds up no other.
    std::vector<QCoro::Task<>> closing;
    for (const auto& connection : connections) {
        keepErrorOutput(connection->config().id, *connection);
        closing.push_back(connection->disconnect());
    }
    for (QCoro::Task<>& task : closing) {
        co_await std::move(task);
    }
}

} // namespace tolva
