#pragma once

#include "core/cancellation_token.h"
#include "mcp/mcp_credential_vault.h"
#include "mcp/mcp_error.h"
#include "mcp/mcp_server_config.h"
#include "mcp/mcp_transport.h"
#include "mcp/one_shot.h"
#include "mcp/wire/mcp_protocol.h"
#include "os/clock.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tolva {

// Where a connection stands. `error` carries the description of what broke it:
// a failed connect, a request that timed out, a transport that ended.
struct MCPConnectionState {
    enum class Kind { disconnected, connecting, initializing, ready, error };
    Kind kind = Kind::disconnected;
    QString error;

    static MCPConnectionState failed(QString description) { return {Kind::error, std::move(description)}; }
    bool operator==(const MCPConnectionState&) const = default;
};

// How far a running tool call has come, as the server reports it.
struct MCPProgress {
    double progress = 0;
    std::optional<double> total;
    std::optional<QString> message;
    bool operator==(const MCPProgress&) const = default;
};

// The client's link to one configured server: makes the transport its
// configuration names, performs the handshake, numbers its requests and caches
// the server's lists, following what the server tells of them. Every request has
// a time-out (handshake and lists 30 s, tool calls 60 s). A request that runs out
// or is cancelled is given up alone: the server is told ("notifications/cancelled")
// and the connection stays. A handshake that fails, or a transport that ends by
// itself, leaves the connection in `error`, so its next user replaces it.
//
// GUI thread only. Callers hold it through a shared pointer for the length of
// each operation; operations may overlap.
class MCPConnection : public std::enable_shared_from_this<MCPConnection> {
public:
    static constexpr Clock::Duration kHandshakeTimeout = std::chrono::seconds(30);
    static constexpr Clock::Duration kListTimeout = std::chrono::seconds(30);
    static constexpr Clock::Duration kCallTimeout = std::chrono::seconds(60);

    MCPConnection(MCPServerConfig config, Clock& clock, const MCPCredentialVault& vault);
    ~MCPConnection();
    MCPConnection(const MCPConnection&) = delete;
    MCPConnection& operator=(const MCPConnection&) = delete;

    const MCPServerConfig& config() const { return config_; }
    const MCPConnectionState& state() const { return state_; }
    bool isReady() const { return state_.kind == MCPConnectionState::Kind::ready; }
    const std::optional<MCPServerInfo>& serverInfo() const { return serverInfo_; }
    const std::optional<MCPServerCapabilities>& serverCapabilities() const { return serverCapabilities_; }
    // The revision the server answered with; empty until then.
    const QString& protocolVersion() const { return protocolVersion_; }
    // The last lines of the server's error output.
    QStringList errorOutput() const;
    // Told each time the server's tools have changed and been listed again.
    void setToolsChangedHandler(std::function<void()> handler) { toolsChanged_ = std::move(handler); }
    // The folders offered to the server as its roots; a connected server is told
    // when they change ("notifications/roots/list_changed") and asks again.
    void setRoots(const QStringList& folders);

    // Makes the transport and performs the handshake. A caller that comes while a
    // connect is under way waits for that one instead of starting another.
    QCoro::Task<MCPResult<void>> connect();
    // Closes and drops the transport and clears the lists, and returns once a
    // connect under way has ended too; never fails.
    QCoro::Task<> disconnect();

    // Every page, cached after the first success; each listing is a copy, the
    // cache stays. Elements that do not decode are left out (and logged); a reply
    // without a "tools" array fails.
    QCoro::Task<MCPResult<QList<MCPToolDefinition>>> listTools();
    // A JSON-RPC error becomes a result with the text "Error: " and its message,
    // marked as an error. The call carries a progress token; the server's reports
    // on it go to `progress`. Cancelling gives up the call at once.
    using ProgressHandler = std::function<void(const MCPProgress&)>;
    QCoro::Task<MCPResult<MCPToolResult>> callTool(QString name, QJsonObject arguments,
                                                   CancellationToken cancellation = {},
                                                   ProgressHandler progress = {});
    // A reply without the list gives an empty list and caches nothing.
    QCoro::Task<MCPResult<QList<MCPResource>>> listResources();
    QCoro::Task<MCPResult<QList<MCPPrompt>>> listPrompts();

private:
    QCoro::Task<MCPShared<MCPTransport>> createTransport();
    QCoro::Task<MCPResult<MCPInitializeResult>> initialize(std::shared_ptr<MCPTransport> transport);
    QCoro::Task<MCPResult<JSONRPCResponse>> request(QString method, std::optional<QJsonObject> params,
                                                    Clock::Duration timeout);
    QCoro::Task<MCPResult<JSONRPCResponse>> request(qint64 id, QString method,
                                                    std::optional<QJsonObject> params,
                                                    Clock::Duration timeout, CancellationToken cancellation);
    void handleNotification(const QString& method, const QJsonObject& params);
    QCoro::Task<> relistTools();
    // The elements under `key` of every page of a list, following "nextCursor"
    // until a page has none or repeats one already followed; none when the first
    // page holds no such array.
    QCoro::Task<MCPResult<std::optional<QList<AnyCodableValue>>>> requestAllPages(QString method,
                                                                                  QString key);
    QCoro::Task<MCPResult<void>> runConnect();
    void watch(const std::shared_ptr<MCPTransport>& transport);
    // The initialize POST was refused with a 4xx: the server may speak the older
    // HTTP with server-sent events.
    bool refusedStreamableHTTP(const MCPError& error) const;
    // A broken link: later requests must not wait on it.
    void breakWith(const std::shared_ptr<MCPTransport>& transport, const MCPError& error);

    MCPServerConfig config_;
    Clock& clock_;
    const MCPCredentialVault& vault_;
    MCPConnectionState state_;
    std::optional<MCPServerInfo> serverInfo_;
    std::optional<MCPServerCapabilities> serverCapabilities_;
    QString protocolVersion_;
    std::function<void()> toolsChanged_;
    QJsonArray roots_;
    std::map<qint64, ProgressHandler> progressHandlers_;
    std::optional<QList<MCPToolDefinition>> cachedTools_;
    std::optional<QList<MCPResource>> cachedResources_;
    std::optional<QList<MCPPrompt>> cachedPrompts_;
    std::shared_ptr<MCPTransport> transport_;
    qint64 nextRequestId_ = 1;
    std::optional<OneShot<MCPResult<void>>> connecting_;
};

} // namespace tolva
