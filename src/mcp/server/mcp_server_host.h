#pragma once

#include "mcp/wire/mcp_protocol.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <expected>
#include <memory>
#include <optional>

class QTcpServer;

namespace tolva {

class CallGate;
class MCPServerConnection;

// The local MCP server: a listener on 127.0.0.1 only, speaking MCP's Streamable
// HTTP at http://127.0.0.1:<port>/mcp (MCPHttpEndpoint), its open client
// connections and sessions, the access token of this run and the folder the file
// tools are confined to: the open project, never the process's own folder (HOME
// when the desktop starts the application). Lives on the GUI thread.
//
// The token is a random UUID kept in the file tokenFilePath(), readable by the
// user alone, so that a client configured with it keeps working across the
// application's restarts: a host takes the token that file holds, or makes a new
// one when the file is missing, damaged or open to others, and start() writes
// it there. The token is never logged. Every request must carry it as
// `Authorization: Bearer <token>`.
//
// What its file tools read and write is judged by the agent's own gate, under
// the user's policy, once the path is resolved against the root; without a gate
// they refuse.
class MCPServerHost final : public QObject {
    Q_OBJECT
public:
    // Without a root the file tools refuse every path until one is set.
    static MCPServerHost& shared();
    explicit MCPServerHost(std::optional<QString> workspaceRoot = std::nullopt, QObject* parent = nullptr);
    ~MCPServerHost() override;

    bool isRunning() const;
    // The port being listened on (the one chosen when 0 was asked for).
    std::optional<quint16> port() const;
    const QString& workspaceRoot() const { return workspaceRoot_; }
    // The open project's folder; empty when none is open.
    void setWorkspaceRoot(QString root) { workspaceRoot_ = std::move(root); }
    const QString& authToken() const { return authToken_; }
    QStringList connectionIds() const { return connections_.keys(); }
    // The gate that judges its file tools' reads and writes; null: none, and they
    // refuse. Must outlive the host or be unset first.
    void setGate(CallGate* gate) { gate_ = gate; }

    // A new session of a client that initialized; its id. The oldest are forgotten
    // past kMaxSessions.
    QString openSession();
    bool hasSession(const QString& id) const { return sessions_.contains(id); }
    // False for a session it does not know.
    bool closeSession(const QString& id) { return sessions_.removeOne(id); }
    static constexpr qsizetype kMaxSessions = 64;

    // Answers on 127.0.0.1:`port` (0: the port it holds, or one chosen); a
    // second start while running changes nothing. Fails, with the port it held
    // still held, when the port cannot be had.
    std::expected<void, QString> start(quint16 port);
    // Closes every connection, ends every session and stops answering: the
    // port stays bound, for the host's life, and a client that connects is let
    // go at once. The token file stays for the next start.
    void stop();
    // A connection that has ended; an unknown id is ignored.
    void removeConnection(const QString& id);

    static const QList<MCPToolDefinition>& builtInToolDefs();
    // $XDG_DATA_HOME/Tolva/mcp-server-token.
    static QString tokenFilePath();

    // The dispatcher's text as one text block, an error when it begins "Error:".
    // A file tool runs only once the gate let what it reads and writes go ahead.
    QCoro::Task<MCPToolResult> executeTool(QString name, QJsonObject arguments, QString workspaceRoot) const;

Q_SIGNALS:
    // After a connection is added or removed.
    void connectionsChanged();
    // After the server started listening or stopped.
    void runningChanged();

private:
    void handleNewConnection(qintptr descriptor);
    // The gate's refusal of what file tool `name` would read or write in the root,
    // or nothing when it may run (a path outside the root the tool refuses itself).
    QCoro::Task<std::optional<QString>> judgeFileUse(QString name, QJsonObject arguments,
                                                     QString workspaceRoot) const;
    bool writeTokenFile() const;

    QString workspaceRoot_;
    QString authToken_;
    std::unique_ptr<QTcpServer> listener_;
    // Whether it answers on the port it holds (between start() and stop()).
    bool answering_ = false;
    QHash<QString, MCPServerConnection*> connections_;
    QStringList sessions_;
    CallGate* gate_ = nullptr;
};

} // namespace tolva
