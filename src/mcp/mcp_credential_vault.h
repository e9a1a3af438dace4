#pragma once

#include "core/keychain_storage.h"
#include "mcp/mcp_server_config.h"
#include "os/keychain_backend.h"

#include <QCoroTask>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>

namespace tolva {

// The environment variables a server needs (tokens and the like), kept in the
// keychain, never in the servers file: one item per server, service
// "com.tolva.mcp.<id>", account "envVars", holding a JSON object of strings.
// The keychain is read on a worker: a keyring that is slow to answer never
// holds up the GUI thread while a server connects.
class MCPCredentialVault {
public:
    explicit MCPCredentialVault(KeychainBackend& keychain = KeychainBackend::shared()) : storage_(keychain) {}

    static QString service(const QString& serverId) { return QStringLiteral("com.tolva.mcp.") + serverId; }
    static inline const QString kAccount = QStringLiteral("envVars");
    // The values of the server's secret HTTP headers, a JSON object of strings
    // under the same service.
    static inline const QString kHeadersAccount = QStringLiteral("httpHeaders");

    // Empty when there is no item, it cannot be read, or it is not a JSON object
    // whose values are all strings: then none of its variables apply.
    QCoro::Task<QMap<QString, QString>> loadEnvVars(QString serverId) const;

    // The environment a tool's child gets (ToolChild::environment(): the
    // process's own without its secret-named variables) with the server's
    // variables put over it.
    QCoro::Task<QProcessEnvironment> processEnvironment(QString serverId) const;

    // The variables as a stored item holds them.
    static QMap<QString, QString> decodeEnvVars(const std::optional<QString>& stored);

    // The stored header values by name; empty as loadEnvVars is.
    QCoro::Task<QMap<QString, QString>> loadHeaders(QString serverId) const;
    // Replaces the stored header values; none removes the item. False when the
    // keyring refused. Queued behind the vault's earlier calls, so a connection
    // made after it reads the new values.
    QCoro::Task<bool> saveHeaders(QString serverId, QMap<QString, QString> headers);
    // Stores a value for each of `names`: the one typed, else the one stored
    // before; a name with neither gets none, a header no longer named is dropped.
    QCoro::Task<bool> updateHeaders(QString serverId, QStringList names, QMap<QString, QString> typed);
    // The headers a request of `http` carries: the file's own, then each secret
    // one that has a stored value. Names or values a header cannot carry are left
    // out and logged by name only.
    QCoro::Task<MCPRequestHeaders> requestHeaders(QString serverId, MCPServerConfig::Http http) const;

private:
    // Its one worker runs every read and write in the order they were asked.
    mutable KeychainStorage storage_;
};

} // namespace tolva
