#pragma once

#include "mcp/mcp_connection_manager.h"
#include "mcp/mcp_server_config.h"
#include "os/clock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tolva {

// Where one configured server stands in the background.
struct MCPServerStatus {
    enum class Kind { connecting, ready, failed };
    Kind kind = Kind::connecting;
    // Why it failed; "did not answer" for one that ran out of time.
    QString error;
    // Of a ready server: how many tools it offers.
    qsizetype toolCount = 0;
    bool operator==(const MCPServerStatus&) const = default;
};

// Keeps the enabled servers connected in the background, so that no run waits
// for one: refresh() starts, all at once, the connect and listing of every
// enabled server that is not ready or on its way, each bounded by
// kConnectTimeout on its own; a run is given the tools of the servers ready at
// that moment. A server that failed or ran out of time stays so (its error
// output kept by the manager) until its configuration changes, it is found
// connected again (a test), or kRetryAfter has passed since. Servers removed
// or disabled are forgotten and their connections closed. GUI thread only.
class MCPServerPool final : public QObject, public MCPClient {
    Q_OBJECT

public:
    static constexpr Clock::Duration kConnectTimeout = std::chrono::seconds(30);
    static constexpr Clock::Duration kRetryAfter = std::chrono::seconds(60);

    using ServerSource = std::function<QList<MCPServerConfig>()>;

    // The manager and the clock must outlive the pool.
    MCPServerPool(MCPConnectionManager& manager, Clock& clock,
                  ServerSource servers = &MCPServerConfigStorage::load, QObject* parent = nullptr);
    ~MCPServerPool() override;

    // Reads the configuration and brings the connections in line with it,
    // without waiting for any of them.
    void refresh();
    void refresh(const QList<MCPServerConfig>& servers);

    // None for a server it does not follow (disabled, removed, never read).
    std::optional<MCPServerStatus> status(const QString& id) const;

    // The tools of the enabled ones of `servers` that are ready now, in their
    // order; the others are connected in the background (refresh(servers)).
    QCoro::Task<QList<MCPServerTools>> availableTools(QList<MCPServerConfig> servers) override;

    // The manager's own: a test or a call connects on demand.
    QCoro::Task<QList<QJsonObject>> fetchTools(MCPServerConfig config) override;
    QCoro::Task<QString> callTool(MCPServerConfig config, QString toolName, QJsonObject arguments,
                                  CancellationToken cancellation = {}) override;
    QCoro::Task<ToolResult> callToolForResult(MCPServerConfig config, QString toolName, QJsonObject arguments,
                                              CancellationToken cancellation,
                                              MCPConnection::ProgressHandler progress) override;

Q_SIGNALS:
    // After the status of server `id` changed (or it was forgotten).
    void statusChanged(const QString& id);

private:
    struct Entry {
        MCPServerConfig config;
        MCPServerStatus status;
        QList<MCPOfferedTool> tools;
        // Each attempt is numbered; only the newest may settle the entry.
        quint64 attempt = 0;
        std::unique_ptr<ClockTimer> deadline;
        Clock::Duration settledAt{0};
    };

    bool needsAttempt(const Entry& entry, const MCPServerConfig& config) const;
    void startAttempt(const MCPServerConfig& config);
    void settle(const QString& id, quint64 attempt, MCPResult<QList<MCPOfferedTool>> outcome);
    void timedOut(const QString& id, quint64 attempt);
    // A ready server's tools changed: read again.
    void relist(const QString& id);
    void relisted(const QString& id, quint64 attempt, MCPResult<QList<MCPOfferedTool>> tools);

    MCPConnectionManager& manager_;
    Clock& clock_;
    ServerSource servers_;
    std::map<QString, Entry> entries_;
    quint64 attempts_ = 0;
};

} // namespace tolva
