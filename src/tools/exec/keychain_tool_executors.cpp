/*
 * Answers reads and writes of single keychain items for the model. Both check their arguments
 * first, then the service, and ask the backend only when both pass. A value that was found travels
 * in a result that pairs it with a separate record for keeping, while a stored value is not
 * repeated in the answer.
 */
#include "tools/exec/keychain_tool_executors.h"

namespace tolva {

namespace {

// The service named by the call; none when it is not the agent's own.
std::optional<QString> agentService(const ToolArguments& arguments) {
    // A call without a service means the agent's own, so only a different name gives none.
    const QString service = arguments.text(u"service").value_or(AgentKeychain::kService);
    if (service != AgentKeychain::kService) {
        return std::nullopt;
    }
    return service;
}

} // namespace

QCoro::Task<QString> KeychainReadExecutor::execute(QJsonObject arguments, ToolContext) {
    // Only the text is passed on here; the record that goes with a found value comes through
    // executeForResult().
    co_return read(ToolArguments(std::move(arguments))).text;
}

QCoro::Task<ToolResult> KeychainReadExecutor::executeForResult(QJsonObject arguments, ToolContext) {
    co_return read(ToolArguments(std::move(arguments)));
}

QString KeychainReadExecutor::readRecord(const QString& key, const QString& service) {
    return QStringLiteral(
               "Read '%1' from keychain service '%2'; the value went to the model only and is not kept")
        .arg(key, service);
}

ToolResult KeychainReadExecutor::read(const ToolArguments& arguments) const {
    const auto key = arguments.text(u"key");
    if (!key) {
        return QStringLiteral("Error: missing key");
    }
    const auto service = agentService(arguments);
    if (!service) {
        return QStringLiteral("Error: can only read keychain items under the %1 service")
            .arg(AgentKeychain::kService);
    }
    // The backend cannot tell a missing item from one it could not read; both
    // come back as nothing found.
    if (auto value = backend_.lookup(*service, *key)) {
        // The record is built from key and service alone, so it stays free of the value. The value
        // is moved out and must not be used after this.
        return ToolResult::forModelOnly(std::move(*value), readRecord(*key, *service));
    }
    return QStringLiteral("No keychain item found for key '%1' in service '%2'").arg(*key, *service);
}

QString KeychainStoreExecutor::run(const ToolArguments& arguments, const ToolContext&) const {
    const auto key = arguments.text(u"key");
    const auto value = arguments.text(u"value");
    // This test refuses absent arguments only, not empty ones.
    if (!key || !value) {
        return QStringLiteral("Error: missing key or value");
    }
    const auto service = agentService(arguments);
    if (!service) {
        return QStringLiteral("Error: can only store keychain items under the %1 service")
            .arg(AgentKeychain::kService);
    }
    if (!backend_.store(*service, *key, *value)) {
        return QStringLiteral(
            "Error: Keychain store failed (the keychain refused the item or could not be reached)");
    }
    return QStringLiteral("Stored '%1' in keychain service '%2'").arg(*key, *service);
}

} // namespace tolva
