#pragma once

#include "os/keychain_backend.h"
#include "tools/exec/synchronous_tool_executor.h"

namespace tolva {

// keychain_store and keychain_read: the model keeps a text in the keychain and
// reads it back later. Both reach only the agent's own service, so the model can
// never read or replace the provider keys or the MCP servers' secrets; any other
// service it names is refused before the keychain is asked.
namespace AgentKeychain {
inline const QString kService = QStringLiteral("com.tolva.agent");
} // namespace AgentKeychain

// Gives the stored text exactly, or a not-found answer that does not begin "Error: ".
// The stored text is for the model alone: what is kept of the call names the item
// and says the value was withheld (readRecord), so the secret reaches no
// conversation file, log or memory.
class KeychainReadExecutor final : public ToolExecutor {
public:
    explicit KeychainReadExecutor(KeychainBackend& backend = KeychainBackend::shared()) : backend_(backend) {}

    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
    QCoro::Task<ToolResult> executeForResult(QJsonObject arguments, ToolContext context) override;

    // What is kept of a read that found the value of `key` in `service`.
    static QString readRecord(const QString& key, const QString& service);

private:
    ToolResult read(const ToolArguments& arguments) const;

    KeychainBackend& backend_;
};

// Replaces any earlier value of the key in one step, so a refused write leaves
// the old value in place. The answer never holds the value.
class KeychainStoreExecutor final : public MainThreadToolExecutor {
public:
    explicit KeychainStoreExecutor(KeychainBackend& backend = KeychainBackend::shared())
        : backend_(backend) {}
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;

private:
    KeychainBackend& backend_;
};

} // namespace tolva
