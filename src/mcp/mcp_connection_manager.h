#pragma once

#include "mcp/mcp_connection.h"
#include "mcp/mcp_credential_vault.h"
#include "mcp/mcp_server_config.h"
#include "tools/tool_result.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tolva {

// One tool of a server as a run offers it: its function-tool definition, under
// the name the providers are given (MCPService::offeredName), and the server's
// own name for it, which its calls use.
struct MCPOfferedTool {
    QString toolName;
    QJsonObject definition;
    bool operator==(const MCPOfferedTool&) const = default;
};

// The tools one server offers, in its order.
struct MCPServerTools {
    QString serverId;
    QList<MCPOfferedTool> tools;
    bool operator==(const MCPServerTools&) const = default;
};

// What the chat engine and the tool dispatcher ask of the MCP servers. Never
// throws: failures are an empty tool list or a result text beginning "Error: ".
class MCPClient {
public:
    virtual ~MCPClient() = default;

    // The server's tools in function-tool form, each named
    // MCPService::offeredName(config.id, its own name), in the server's order.
    // Empty, after logging, when the server cannot be reached or listed.
    virtual QCoro::Task<QList<QJsonObject>> fetchTools(MCPServerConfig config) = 0;

    // The tools of the enabled ones of `servers`, in their order, for a run.
    // A client that keeps its servers connected gives those ready now and waits
    // for none; this one lists each in turn, reading each tool's own name back
    // from its prefixed one.
    virtual QCoro::Task<QList<MCPServerTools>> availableTools(QList<MCPServerConfig> servers);

    // The whole result of the server's tool `toolName` (its own name) as the
    // model reads it (MCPToolResult::modelText()), or "Error: " and why the call
    // failed; a result the server marked as an error reads as failed too.
    // Cancelling stops the call at once.
    virtual QCoro::Task<QString> callTool(MCPServerConfig config, QString toolName, QJsonObject arguments,
                                          CancellationToken cancellation = {}) = 0;

    // The same answer with the images of the result beside its text (which
    // names them); the server's progress reports go to `progress` while the
    // call runs. A client that knows no more answers with its text alone.
    virtual QCoro::Task<ToolResult> callToolForResult(MCPServerConfig config, QString toolName,
                                                      QJsonObject arguments, CancellationToken cancellation,
                                                      MCPConnection::ProgressHandler progress) {
        Q_UNUSED(progress);
        QCoro::Task<QString> calling =
            callTool(std::move(config), std::move(toolName), std::move(arguments), std::move(cancellation));
        QString answer = co_await calling;
        co_return ToolResult(std::move(answer));
    }
};

// The application's connections to its MCP servers, one per server id, made on
// first use and kept while they work. A connection that is not ready (it failed,
// timed out or lost its transport), or whose transport is no longer the one the
// configuration names, is closed and replaced by the next use; callers that come
// while a connection is being made share its connect. Every tool is offered
// under a name each provider takes (MCPService::offeredName), so no server can
// make a provider request fail. The connections offer the open project's folder
// as their roots. GUI thread only.
class MCPConnectionManager final : public MCPClient {
public:
    explicit MCPConnectionManager(Clock& clock = Clock::system(),
                                  KeychainBackend& keychain = KeychainBackend::shared());
    ~MCPConnectionManager() override;

    static MCPConnectionManager& shared();

    // The usable connection of the config's id, or a new, not yet connected one
    // that now stands for it.
    QCoro::Task<std::shared_ptr<MCPConnection>> connection(MCPServerConfig config);

    // The config's connection, connected first where it is not ready; the failure
    // says why. Counted as an operation, so closeAll() waits for it.
    QCoro::Task<MCPShared<MCPConnection>> readyConnection(MCPServerConfig config);

    // The server's tools as offered, connecting it first; the failure says why.
    QCoro::Task<MCPResult<QList<MCPOfferedTool>>> offeredTools(MCPServerConfig config);

    QCoro::Task<QList<QJsonObject>> fetchTools(MCPServerConfig config) override;
    QCoro::Task<QList<MCPServerTools>> availableTools(QList<MCPServerConfig> servers) override;
    QCoro::Task<QString> callTool(MCPServerConfig config, QString toolName, QJsonObject arguments,
                                  CancellationToken cancellation = {}) override;
    QCoro::Task<ToolResult> callToolForResult(MCPServerConfig config, QString toolName, QJsonObject arguments,
                                              CancellationToken cancellation,
                                              MCPConnection::ProgressHandler progress) override;

    // Whether the server of `id` has a connection that is ready now.
    bool isReady(const QString& id) const;
    // Told with the server's id each time a connected server's tools changed and
    // were listed again.
    void setToolsChangedHandler(std::function<void(const QString& id)> handler) {
        *toolsChanged_ = std::move(handler);
    }
    // The folders every connection offers as its roots (the open project's, or
    // none); the connected servers are told of a change.
    void setRoots(QStringList folders);

    // Where the servers' secrets are kept; the connections read them from it.
    MCPCredentialVault& vault() { return vault_; }

    // The last lines the server of `id` wrote to its error output: the current
    // connection's, or, while there is none, the closed one's (until another is
    // made).
    QStringList errorOutput(const QString& id) const;

    // Closes the connection of server `id`, if there is one, ending its child
    // process; the next use opens a fresh one from the configuration it is given.
    QCoro::Task<> close(QString id);
    // Closes every connection, ending the servers' child processes, and returns
    // once every listing and call made through the manager has ended too.
    QCoro::Task<> closeAll();

private:
    // Counts a listing or call for the length of its coroutine.
    class Operation {
    public:
        explicit Operation(MCPConnectionManager& manager);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        MCPConnectionManager& manager_;
    };

    QCoro::Task<MCPShared<MCPConnection>> connected(MCPServerConfig config);
    void keepErrorOutput(const QString& id, const MCPConnection& connection);

    Clock& clock_;
    MCPCredentialVault vault_;
    QHash<QString, std::shared_ptr<MCPConnection>> connections_;
    QHash<QString, QStringList> closedErrorOutput_;
    QStringList roots_;
    // Shared so that a connection outliving the manager (a listing under way when
    // it went) finds it gone instead of calling into it.
    std::shared_ptr<std::function<void(const QString& id)>> toolsChanged_ =
        std::make_shared<std::function<void(const QString& id)>>();
    int operations_ = 0;
    // Set once the last operation has ended, for a closeAll() waiting on it.
    std::optional<OneShot<bool>> idle_;
};

} // namespace tolva
