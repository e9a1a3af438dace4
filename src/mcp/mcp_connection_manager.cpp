/*
 * Keeps one live link per configured server, keyed by server id, and runs tool listings and tool
 * calls over it. A request goes through `connected`, which takes a usable connection from the
 * registry or makes a new one and waits for its handshake, and then asks that connection for the
 * tools or the call. The public operations count themselves for as long as they run, and
 * `closeAll` waits for that count to reach zero. Error output of closed connections is kept apart,
 * so it can still be read after the connection has left the registry.
 */
#include "mcp/mcp_connection_manager.h"

#include "mcp/mcp_logger.h"
#include "mcp/mcp_service.h"
#include "mcp/unless_cancelled.h"

#include <vector>

namespace tolva {

namespace {

// A connection still on its way up counts too: `connect()` lets a second caller wait for the
// attempt under way. One that is disconnected or in error gets replaced.
bool isUsable(const MCPConnection& connection) {
    using Kind = MCPConnectionState::Kind;
    const Kind kind = connection.state().kind;
    return kind == Kind::ready || kind == Kind::connecting || kind == Kind::initializing;
}

} // namespace

// Works from `fetchTools` alone, so each tool's own name has to be cut back out of the offered
// one. An enabled server that yields no definitions still gets an entry, with an empty list.
QCoro::Task<QList<MCPServerTools>> MCPClient::availableTools(QList<MCPServerConfig> servers) {
    QList<MCPServerTools> available;
    for (const MCPServerConfig& server : servers) {
        if (!server.enabled) {
            continue;
        }
        const QString prefix = MCPService::toolPrefix(server.id);
        MCPServerTools listed{server.id, {}};
        const QList<QJsonObject> definitions = co_await fetchTools(server);
        for (const QJsonObject& definition : definitions) {
            const QString name = definition.value(QStringLiteral("function"))
                                     .toObject()
                                     .value(QStringLiteral("name"))
                                     .toString();
            // With a prefix of 4 characters, a name of 10 gives its last 6 as the tool's name. A
            // name equal to the prefix would leave an empty one, hence the size check.
            if (name.startsWith(prefix) && name.size() > prefix.size()) {
                listed.tools.append({name.mid(prefix.size()), definition});
            } else {
                qCWarning(mcpLogger,
                          "Left out tool \"%s\" of MCP server %s: its name lacks the server's prefix",
                          qUtf8Printable(name), qUtf8Printable(server.id));
            }
        }
        available.append(std::move(listed));
    }
    co_return available;
}

MCPConnectionManager::MCPConnectionManager(Clock& clock, KeychainBackend& keychain)
    : clock_(clock), vault_(keychain) {}

MCPConnectionManager::~MCPConnectionManager() = default;

// Counts one running operation for the life of the object. It lives in the coroutine's frame, so
// the count holds across every suspension and falls on each way out. The manager must outlive it.
MCPConnectionManager::Operation::Operation(MCPConnectionManager& manager) : manager_(manager) {
    ++manager_.operations_;
}

MCPConnectionManager::Operation::~Operation() {
    if (--manager_.operations_ == 0 && manager_.idle_) {
        // Copied out and cleared before it is set, so that a waiter which finds new operations
        // running makes a fresh signal instead of waiting on a used one.
        OneShot<bool> idle = *manager_.idle_;
        manager_.idle_.reset();
        idle.set(true);
    }
}

MCPConnectionManager& MCPConnectionManager::shared() {
    static MCPConnectionManager manager;
    return manager;
}

// Gives the registered connection or a new one that is not yet connected; `connected` does the
// handshake. Only the transport settings are compared, so a change elsewhere in the configuration
// keeps the existing connection, along with the configuration it was made with.
QCoro::Task<std::shared_ptr<MCPConnection>> MCPConnectionManager::connection(MCPServerConfig config) {
    std::shared_ptr<MCPConnection> existing = connections_.value(config.id);
    if (existing && isUsable(*existing) && existing->config().transport == config.transport) {
        co_return existing;
    }
    auto fresh = std::make_shared<MCPConnection>(config, clock_, vault_);
    fresh->setRoots(roots_);
    // Holds the handler weakly: a change reported after `toolsChanged_` is gone is dropped, and
    // the lock keeps the handler alive while it runs.
    fresh->setToolsChangedHandler([told = std::weak_ptr(toolsChanged_), id = config.id] {
        const auto handler = told.lock();
        if (handler && *handler) {
            (*handler)(id);
        }
    });
    // In the registry before the old one is closed, so a caller that comes during
    // the close finds the new one. What an earlier connection wrote is not this
    // one's to show.
    connections_.insert(config.id, fresh);
    closedErrorOutput_.remove(config.id);
    if (existing) {
        co_await existing->disconnect();
    }
    co_return fresh;
}

// Takes no `Operation` itself; its callers hold one. After a failed connect the connection stays
// registered, so `errorOutput` can still show what the server wrote.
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

QCoro::Task<MCPShared<MCPConnection>> MCPConnectionManager::readyConnection(MCPServerConfig config) {
    const Operation operation(*this);
    co_return co_await connected(std::move(config));
}

QCoro::Task<MCPResult<QList<MCPOfferedTool>>> MCPConnectionManager::offeredTools(MCPServerConfig config) {
    const Operation operation(*this);
    // Copied first, because `config` is moved from on the next line and the id is needed to the
    // end.
    const QString id = config.id;
    const MCPShared<MCPConnection> connection = co_await connected(std::move(config));
    if (!connection) {
        co_return std::unexpected(connection.error);
    }
    const MCPResult<QList<MCPToolDefinition>> tools = co_await connection.value->listTools();
    if (!tools) {
        co_return std::unexpected(tools.error());
    }
    QList<MCPOfferedTool> offered;
    for (const MCPToolDefinition& tool : *tools) {
        if (tool.name.isEmpty()) {
            qCWarning(mcpLogger, "Left out a tool of MCP server %s that has no name", qUtf8Printable(id));
            continue;
        }
        const QString name = MCPService::offeredName(id, tool.name);
        if (name != MCPService::toolPrefix(id) + tool.name) {
            qCInfo(mcpLogger, "Tool \"%s\" of MCP server %s is offered as %s", qUtf8Printable(tool.name),
                   qUtf8Printable(id), qUtf8Printable(name));
        }
        // The server's own name travels beside the definition, since the offered name may be
        // something other than prefix plus name and then cannot be cut back to it.
        offered.append({tool.name, MCPService::convertToOpenRouter(tool, name)});
    }
    co_return offered;
}

// A failure is logged and becomes an empty list, which a caller cannot tell from a server without
// tools; `offeredTools` keeps the error.
QCoro::Task<QList<QJsonObject>> MCPConnectionManager::fetchTools(MCPServerConfig config) {
    const QString id = config.id;
    const MCPResult<QList<MCPOfferedTool>> tools = co_await offeredTools(std::move(config));
    if (!tools) {
        qCCritical(mcpLogger, "fetchTools failed for %s: %s", qUtf8Printable(id),
                   qUtf8Printable(tools.error().description()));
        co_return QList<QJsonObject>{};
    }
    QList<QJsonObject> functions;
    for (const MCPOfferedTool& tool : *tools) {
        functions.append(tool.definition);
    }
    co_return functions;
}

// Servers are asked one after another, in the given order. One that fails is left out altogether,
// while one that merely has no tools appears with an empty list.
QCoro::Task<QList<MCPServerTools>> MCPConnectionManager::availableTools(QList<MCPServerConfig> servers) {
    QList<MCPServerTools> available;
    for (const MCPServerConfig& server : servers) {
        if (!server.enabled) {
            continue;
        }
        MCPResult<QList<MCPOfferedTool>> tools = co_await offeredTools(server);
        if (!tools) {
            qCCritical(mcpLogger, "Could not list the tools of MCP server %s: %s", qUtf8Printable(server.id),
                       qUtf8Printable(tools.error().description()));
            continue;
        }
        available.append({server.id, std::move(*tools)});
    }
    co_return available;
}

// Passes on the text alone: images are dropped, and a failure arrives as text starting with
// "Error: ".
QCoro::Task<QString> MCPConnectionManager::callTool(MCPServerConfig config, QString toolName,
                                                    QJsonObject arguments, CancellationToken cancellation) {
    QCoro::Task<ToolResult> calling = callToolForResult(std::move(config), std::move(toolName),
                                                        std::move(arguments), std::move(cancellation), {});
    const ToolResult result = co_await calling;
    co_return result.text;
}

// Failure to connect, failure of the call and cancellation all come back as an ordinary result
// whose text starts with "Error: ", so callers have no separate error to check. The token is
// copied for the connecting phase and moved into the call, which makes it cover both.
QCoro::Task<ToolResult> MCPConnectionManager::callToolForResult(MCPServerConfig config, QString toolName,
                                                                QJsonObject arguments,
                                                                CancellationToken cancellation,
                                                                MCPConnection::ProgressHandler progress) {
    const Operation operation(*this);
    // A stop while the server is still (re)connecting ends the call as well;
    // the connection goes on for the next caller.
    QCoro::Task<MCPShared<MCPConnection>> connecting = unlessCancelled(
        connected(std::move(config)), cancellation, MCPShared<MCPConnection>::failure(MCPError::cancelled()));
    const MCPShared<MCPConnection> connection = co_await connecting;
    if (!connection) {
        co_return ToolResult(QStringLiteral("Error: ") + connection.error.description());
    }
    const MCPResult<MCPToolResult> result = co_await connection.value->callTool(
        toolName, std::move(arguments), std::move(cancellation), std::move(progress));
    if (!result) {
        co_return ToolResult(QStringLiteral("Error: ") + result.error().description());
    }
    ToolResult answer(result->modelText());
    answer.images = result->images();
    co_return answer;
}

bool MCPConnectionManager::isReady(const QString& id) const {
    const std::shared_ptr<MCPConnection> connection = connections_.value(id);
    return connection && connection->isReady();
}

void MCPConnectionManager::setRoots(QStringList folders) {
    // Stored as well as passed on, because connections made later take their roots from here.
    roots_ = std::move(folders);
    for (const std::shared_ptr<MCPConnection>& connection : std::as_const(connections_)) {
        connection->setRoots(roots_);
    }
}

QStringList MCPConnectionManager::errorOutput(const QString& id) const {
    const std::shared_ptr<MCPConnection> connection = connections_.value(id);
    const QStringList current = connection ? connection->errorOutput() : QStringList();
    // A connection that has written nothing, or an id with none registered, falls back to the
    // lines kept at the last close.
    return current.isEmpty() ? closedErrorOutput_.value(id) : current;
}

void MCPConnectionManager::keepErrorOutput(const QString& id, const MCPConnection& connection) {
    const QStringList output = connection.errorOutput();
    // Empty output is not stored, so closing a silent connection leaves earlier kept lines in
    // place.
    if (!output.isEmpty()) {
        closedErrorOutput_.insert(id, output);
    }
}

QCoro::Task<> MCPConnectionManager::close(QString id) {
    // Out of the registry before the wait, so a caller that comes during the disconnect is not
    // handed the connection being closed.
    const std::shared_ptr<MCPConnection> connection = connections_.take(id);
    if (connection) {
        // Read before `disconnect()`, which drops the transport.
        keepErrorOutput(id, *connection);
        co_await connection->disconnect();
    }
}

QCoro::Task<> MCPConnectionManager::closeAll() {
    const QList<std::shared_ptr<MCPConnection>> connections = connections_.values();
    connections_.clear();
    // All at once: a child that takes its grace period holds up no other.
    std::vector<QCoro::Task<>> closing;
    // A QCoro task runs from the call up to its first suspension, so this loop starts every close
    // and the next one only collects them. Three closes of 2 s each take about 2 s, not 6.
    for (const auto& connection : connections) {
        keepErrorOutput(connection->config().id, *connection);
        closing.push_back(connection->disconnect());
    }
    for (QCoro::Task<>& task : closing) {
        co_await std::move(task);
    }
    // Each fails at once now that its connection is closed.
    while (operations_ > 0) {
        // Overlapping calls of `closeAll` share one signal.
        if (!idle_) {
            idle_ = OneShot<bool>();
        }
        // A local copy, because the last `Operation` resets `idle_` before it sets the signal.
        // With two operations running, the first to end lowers the count to 1 and wakes nobody;
        // the second brings it to 0 and sets the signal. The loop then reads the count again, as
        // another operation may have begun meanwhile.
        const OneShot<bool> idle = *idle_;
        co_await idle.wait();
    }
}

} // namespace tolva
