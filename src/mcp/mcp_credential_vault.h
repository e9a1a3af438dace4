#pragma once

#include "os/keychain_backend.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QString>

namespace tolva {

// The environment variables a server needs (tokens and the like), kept in the
// keychain, never in the servers file: one item per server, service
// "com.tolva.mcp.<id>", account "envVars", holding a JSON object of strings.
class MCPCredentialVault {
public:
    explicit MCPCredentialVault(KeychainBackend& keychain = KeychainBackend::shared()) : keychain_(keychain) {}

    static QString service(const QString& serverId) { return QStringLiteral("com.tolva.mcp.") + serverId; }
    static inline const QString kAccount = QStringLiteral("envVars");

    // Empty when there is no item, it cannot be read, or it is not a JSON object
    // whose values are all strings: then none of its variables apply.
    QMap<QString, QString> loadEnvVars(const QString& serverId) const;

    // The process's own environment with the server's variables put over it.
    QProcessEnvironment processEnvironment(const QString& serverId) const;

private:
    KeychainBackend& keychain_;
};

} // namespace tolva
