/*
 * Keeps one entry per followed server and moves it between connecting, ready and failed, while the
 * connections themselves belong to the manager. refresh() drops entries that are no longer enabled
 * and starts attempts where needsAttempt() asks for one; an attempt ends in settle() or
 * timedOut(), whichever comes first. These two and relisted() look the entry up again by id and
 * compare attempt numbers, because it may have been dropped or restarted while they waited.
 */
#include "mcp/mcp_server_pool.h"

#include "mcp/mcp_logger.h"

#include <QPointer>
#include <QSet>

namespace tolva {

namespace {

// Holds the pool only weakly: it may be gone when the server answers.
QCoro::Task<> connectAndList(QPointer<MCPServerPool> pool, MCPConnectionManager& manager,
                             MCPServerConfig config,
                             std::function<void(MCPServerPool&, MCPResult<QList<MCPOfferedTool>>)> settle) {
    // The configuration lives in the coroutine, so the wait does not depend on the caller's
    // variables; the manager is held by reference and must stay alive meanwhile.
    MCPResult<QList<MCPOfferedTool>> tools = co_await manager.offeredTools(std::move(config));
    if (pool) {
        settle(*pool, std::move(tools));
    }
}

QString describedTimeOut() {
    return QStringLiteral("The server did not answer within %1 seconds")
        .arg(std::chrono::duration_cast<std::chrono::seconds>(MCPServerPool::kConnectTimeout).count());
}

} // namespace

MCPServerPool::MCPServerPool(MCPConnectionManager& manager, Clock& clock, ServerSource servers,
                             QObject* parent)
    : QObject(parent), manager_(manager), clock_(clock), servers_(std::move(servers)) {
    manager_.setToolsChangedHandler([this](const QString& id) { relist(id); });
}

MCPServerPool::~MCPServerPool() {
    // The handler holds a bare pointer to this pool, so it must be gone before the manager reports
    // another change.
    manager_.setToolsChangedHandler(nullptr);
}

void MCPServerPool::refresh() {
    refresh(servers_());
}

// Of the configuration only the transport is compared: a changed command, argument or URL
// reconnects, a changed name does not.
bool MCPServerPool::needsAttempt(const Entry& entry, const MCPServerConfig& config) const {
    if (entry.config.transport != config.transport) {
        return true;
    }
    switch (entry.status.kind) {
    case MCPServerStatus::Kind::connecting:
        return false;
    // A link that broke since is made again.
    case MCPServerStatus::Kind::ready:
        return !manager_.isReady(config.id);
    case MCPServerStatus::Kind::failed:
        // A link made meanwhile by a test or a call is worth a new attempt at once. Otherwise a
        // server that failed at 100 s on the monotonic clock is left alone until 160 s.
        return manager_.isReady(config.id) || clock_.monotonicNow() - entry.settledAt >= kRetryAfter;
    }
    return false;
}

void MCPServerPool::refresh(const QList<MCPServerConfig>& servers) {
    QSet<QString> enabled;
    for (const MCPServerConfig& server : servers) {
        if (server.enabled) {
            enabled.insert(server.id);
        }
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (enabled.contains(it->first)) {
            ++it;
            continue;
        }
        // Copied, since the key goes with the entry. Erasing comes before close() and the signal,
        // so a late answer finds no entry and a slot asking status() gets none.
        const QString id = it->first;
        it = entries_.erase(it);
        // Left to finish on its own; the child is told to end at once.
        manager_.close(id);
        Q_EMIT statusChanged(id);
    }
    // Every one started before any is waited for: a hung server holds up no other.
    for (const MCPServerConfig& server : servers) {
        const auto found = entries_.find(server.id);
        if (server.enabled && (found == entries_.end() || needsAttempt(found->second, server))) {
            startAttempt(server);
        }
    }
}

// The entry is filled in before the connection is begun, because a QCoro task runs at once up to
// its first suspension and may settle before the call returns.
void MCPServerPool::startAttempt(const MCPServerConfig& config) {
    Entry& entry = entries_[config.id];
    entry.config = config;
    entry.status = MCPServerStatus{MCPServerStatus::Kind::connecting, {}, 0};
    entry.tools.clear();
    // The counter is shared by the servers, so one removed under attempt 3 and added again gets 4
    // or more, and a late answer to 3 cannot match it.
    entry.attempt = ++attempts_;
    const quint64 attempt = entry.attempt;
    const QString id = config.id;
    entry.deadline = clock_.schedule(kConnectTimeout, [this, id, attempt] { timedOut(id, attempt); });
    Q_EMIT statusChanged(id);
    connectAndList(this, manager_, config,
                   [id, attempt](MCPServerPool& pool, MCPResult<QList<MCPOfferedTool>> tools) {
                       pool.settle(id, attempt, std::move(tools));
                   });
}

// Ends an attempt that is still current and undecided. If attempt 5 timed out, its late answer is
// dropped because the status is already failed or, after a retry, because the entry carries a
// higher number.
void MCPServerPool::settle(const QString& id, quint64 attempt, MCPResult<QList<MCPOfferedTool>> outcome) {
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.attempt != attempt ||
        found->second.status.kind != MCPServerStatus::Kind::connecting) {
        return;
    }
    Entry& entry = found->second;
    entry.deadline.reset();
    entry.settledAt = clock_.monotonicNow();
    if (outcome) {
        entry.tools = std::move(*outcome);
        entry.status = MCPServerStatus{MCPServerStatus::Kind::ready, {}, entry.tools.size()};
    } else {
        qCWarning(mcpLogger, "MCP server %s is not available: %s", qUtf8Printable(id),
                  qUtf8Printable(outcome.error().description()));
        entry.status = MCPServerStatus{MCPServerStatus::Kind::failed, outcome.error().description(), 0};
    }
    Q_EMIT statusChanged(id);
}

void MCPServerPool::timedOut(const QString& id, quint64 attempt) {
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.attempt != attempt ||
        found->second.status.kind != MCPServerStatus::Kind::connecting) {
        return;
    }
    qCWarning(mcpLogger, "MCP server %s did not answer in time; its connection is closed",
              qUtf8Printable(id));
    Entry& entry = found->second;
    entry.deadline.reset();
    entry.settledAt = clock_.monotonicNow();
    // Set before close(), so that the waiting attempt, should it return from within that call, no
    // longer finds the server connecting.
    entry.status = MCPServerStatus{MCPServerStatus::Kind::failed, describedTimeOut(), 0};
    // Its child ends, what it wrote to its error output stays with the manager,
    // and the attempt still waiting on it returns (and is ignored).
    manager_.close(id);
    Q_EMIT statusChanged(id);
}

void MCPServerPool::relist(const QString& id) {
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.status.kind != MCPServerStatus::Kind::ready) {
        return;
    }
    // The connection has listed them already: this only reads its cache, and
    // the old list is offered until the new one is in.
    const quint64 attempt = found->second.attempt;
    // Reuses the current attempt number and sets no deadline: the server stays ready during the
    // read, and a new attempt started in between makes the result stale.
    connectAndList(this, manager_, found->second.config,
                   [id, attempt](MCPServerPool& pool, MCPResult<QList<MCPOfferedTool>> tools) {
                       pool.relisted(id, attempt, std::move(tools));
                   });
}

// A failed read leaves the old list, count and status in place and sends no signal.
void MCPServerPool::relisted(const QString& id, quint64 attempt, MCPResult<QList<MCPOfferedTool>> tools) {
    const auto found = entries_.find(id);
    if (!tools || found == entries_.end() || found->second.attempt != attempt ||
        found->second.status.kind != MCPServerStatus::Kind::ready) {
        return;
    }
    found->second.tools = std::move(*tools);
    found->second.status.toolCount = found->second.tools.size();
    Q_EMIT statusChanged(id);
}

std::optional<MCPServerStatus> MCPServerPool::status(const QString& id) const {
    const auto found = entries_.find(id);
    return found == entries_.end() ? std::nullopt : std::optional(found->second.status);
}

// Nothing is awaited here, so a server that refresh() has just started is left out unless it
// settled at once; a later call can include it.
QCoro::Task<QList<MCPServerTools>> MCPServerPool::availableTools(QList<MCPServerConfig> servers) {
    refresh(servers);
    QList<MCPServerTools> available;
    for (const MCPServerConfig& server : servers) {
        const auto found = entries_.find(server.id);
        if (server.enabled && found != entries_.end() &&
            found->second.status.kind == MCPServerStatus::Kind::ready) {
            available.append({server.id, found->second.tools});
        }
    }
    co_return available;
}

// This and the two calls below leave entries_ untouched: a failed server that a test has reached
// stays failed here until the next refresh() finds it connected.
QCoro::Task<QList<QJsonObject>> MCPServerPool::fetchTools(MCPServerConfig config) {
    return manager_.fetchTools(std::move(config));
}

QCoro::Task<QString> MCPServerPool::callTool(MCPServerConfig config, QString toolName, QJsonObject arguments,
                                             CancellationToken cancellation) {
    return manager_.callTool(std::move(config), std::move(toolName), std::move(arguments),
                             std::move(cancellation));
}

QCoro::Task<ToolResult> MCPServerPool::callToolForResult(MCPServerConfig config, QString toolName,
                                                         QJsonObject arguments,
                                                         CancellationToken cancellation,
                                                         MCPConnection::ProgressHandler progress) {
    return manager_.callToolForResult(std::move(config), std::move(toolName), std::move(arguments),
                                      std::move(cancellation), std::move(progress));
}

} // namespace tolva
