#pragma once

#include "mcp/wire/mcp_protocol.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

class QTcpServer;

namespace tolva {

class MCPServerConnection;

// The local MCP server: a listener on 127.0.0.1 only, its open client
// connections, the access token of this run and the folder the file tools are
// confined to. Lives on the GUI thread.
//
// The token is a fresh random UUID per process. A client learns it from the file
// tokenFilePath(), readable by the user alone, written at start() and removed at
// stop(); the token is never logged. Every message a client sends must carry it.
class MCPServerHost final : public QObject {
    Q_OBJECT
public:
    // The workspace root is the process's current folder at the moment the host is
    // made, unless given.
    static MCPServerHost& shared();
    explicit MCPServerHost(std::optional<QString> workspaceRoot = std::nullopt, QObject* parent = nullptr);
    ~MCPServerHost() override;

    bool isRunning() const;
    // The port being listened on (the one chosen when 0 was asked for).
    std::optional<quint16> port() const;
    const QString& workspaceRoot() const { return workspaceRoot_; }
    const QString& authToken() const { return authToken_; }
    QStringList connectionIds() const { return connections_.keys(); }

    // Listens on 127.0.0.1:`port`; a second start while running changes nothing.
    // Fails, with nothing kept, when the port cannot be had.
    std::expected<void, QString> start(quint16 port);
    // Closes every connection, stops listening and removes the token file.
    void stop();
    // A connection that has ended; an unknown id is ignored.
    void removeConnection(const QString& id);

    static const QList<MCPToolDefinition>& builtInToolDefs();
    // $XDG_DATA_HOME/Tolva/mcp-server-token.
    static QString tokenFilePath();

    // The dispatcher's text as one text block, an error when it begins "Error:".
    QCoro::Task<MCPToolResult> executeTool(QString name, QJsonObject arguments, QString workspaceRoot) const;

Q_SIGNALS:
    // After a connection is added or removed.
    void connectionsChanged();

private:
    void handleNewConnection(qintptr descriptor);
    bool writeTokenFile() const;

    QString workspaceRoot_;
    QString authToken_;
    std::unique_ptr<QTcpServer> listener_;
    QHash<QString, MCPServerConnection*> connections_;
};

} // namespace tolva
