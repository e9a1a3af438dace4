/*
 * Turns secrets held in the keychain into what a connection needs: the headers of an HTTP request
 * or the environment of a child process. Environment variables and header values are two items
 * under one service name, and both are read back through decodeEnvVars(). The loaders return a
 * plain map, so a caller cannot tell a missing or malformed item from one without entries.
 * updateHeaders() loads, merges and passes the result to saveHeaders(), which replaces the whole
 * item.
 */
#include "mcp/mcp_credential_vault.h"

#include "mcp/mcp_logger.h"
#include "tools/exec/tool_child.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tolva {

// One entry that is not text voids the whole item: {"A":"1","B":2} gives an empty map, not A
// alone.
QMap<QString, QString> MCPCredentialVault::decodeEnvVars(const std::optional<QString>& stored) {
    if (!stored) {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    // Text that does not parse gives a null document, which fails this test too.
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

QCoro::Task<QMap<QString, QString>> MCPCredentialVault::loadEnvVars(QString serverId) const {
    const KeychainRead read = co_await storage_.read(service(serverId), kAccount);
    co_return decodeEnvVars(read.secret);
}

QCoro::Task<QMap<QString, QString>> MCPCredentialVault::loadHeaders(QString serverId) const {
    const KeychainRead read = co_await storage_.read(service(serverId), kHeadersAccount);
    co_return decodeEnvVars(read.secret);
}

QCoro::Task<bool> MCPCredentialVault::saveHeaders(QString serverId, QMap<QString, QString> headers) {
    // An empty map erases the item, so no "{}" stays behind in the keychain.
    if (headers.isEmpty()) {
        co_return co_await storage_.erase(service(serverId), kHeadersAccount);
    }
    QJsonObject object;
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        object.insert(it.key(), it.value());
    }
    co_return co_await storage_.write(
        service(serverId), kHeadersAccount,
        QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// With names A, B, C, typed {A:1, D:4} and stored {A:0, B:2}, the item becomes {A:1, B:2}: C has
// no value anywhere and D is not named. An empty typed value still counts as typed and replaces
// the stored one.
QCoro::Task<bool> MCPCredentialVault::updateHeaders(QString serverId, QStringList names,
                                                    QMap<QString, QString> typed) {
    // Without names nothing can be kept, so the read is skipped and saveHeaders() erases the item.
    const QMap<QString, QString> stored =
        names.isEmpty() ? QMap<QString, QString>() : co_await loadHeaders(serverId);
    QMap<QString, QString> kept;
    for (const QString& name : names) {
        if (const auto value = typed.constFind(name); value != typed.cend()) {
            kept.insert(name, *value);
        } else if (const auto old = stored.constFind(name); old != stored.cend()) {
            kept.insert(name, *old);
        }
    }
    co_return co_await saveHeaders(std::move(serverId), std::move(kept));
}

QCoro::Task<MCPRequestHeaders> MCPCredentialVault::requestHeaders(QString serverId,
                                                                  MCPServerConfig::Http http) const {
    MCPRequestHeaders headers;
    // Plain and secret headers both go through this check. The warning gives at most 64 characters
    // of the name and leaves out the value, which may be a secret.
    const auto add = [&](const QString& name, const QString& value) {
        if (!MCPHeaderRules::isValidName(name) || !MCPHeaderRules::isValidValue(value)) {
            qCWarning(mcpLogger, "Left out a header of MCP server %s that a request cannot carry: %s",
                      qUtf8Printable(serverId), qUtf8Printable(name.left(64)));
            return;
        }
        headers.append({name.toUtf8(), value.toUtf8()});
    };
    for (const auto& [name, value] : http.plainHeaders) {
        add(name, value);
    }
    if (!http.secretHeaders.isEmpty()) {
        const QMap<QString, QString> stored = co_await loadHeaders(serverId);
        for (const QString& name : http.secretHeaders) {
            if (const auto found = stored.constFind(name); found != stored.cend()) {
                add(name, *found);
            } else {
                qCWarning(mcpLogger, "MCP server %s: no stored value for its header %s",
                          qUtf8Printable(serverId), qUtf8Printable(name.left(64)));
            }
        }
    }
    co_return headers;
}

QCoro::Task<QProcessEnvironment> MCPCredentialVault::processEnvironment(QString serverId) const {
    // What every child of a tool gets, the application's own keys and tokens
    // left out; the server's configured variables are its own to have.
    QProcessEnvironment environment = ToolChild::environment();
    const QMap<QString, QString> variables = co_await loadEnvVars(std::move(serverId));
    for (auto it = variables.constBegin(); it != variables.constEnd(); ++it) {
        environment.insert(it.key(), it.value());
    }
    co_return environment;
}

} // namespace tolva
