#include "mcp/mcp_credential_vault.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tolva {

QMap<QString, QString> MCPCredentialVault::loadEnvVars(const QString& serverId) const {
    const std::optional<QString> stored = keychain_.lookup(service(serverId), kAccount);
    if (!stored) {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    if (!document.isObject()) {
        return {};
    }
    QMap<QString, QString> variables;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString()) {
            return {};
        }
        variables.insert(it.key(), it.value().toString());
    }
    return variables;
}

QProcessEnvironment MCPCredentialVault::processEnvironment(const QString& serverId) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> variables = loadEnvVars(serverId);
    for (auto it = variables.constBegin(); it != variables.constEnd(); ++it) {
        environment.insert(it.key(), it.value());
    }
    return environment;
}

} // namespace tolva
