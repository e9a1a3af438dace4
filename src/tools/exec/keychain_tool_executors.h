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
class KeychainReadExecutor final : public SynchronousToolExecutor {
public:
    explicit KeychainReadExecutor(KeychainBackend& backend = KeychainBackend::shared()) : backend_(backend) {}
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;

private:
    KeychainBackend& backend_;
};

// Replaces any earlier value of the key in one step, so a refused write leaves
// the old value in place. The answer never holds the value.
class KeychainStoreExecutor final : public SynchronousToolExecutor {
public:
    explicit KeychainStoreExecutor(KeychainBackend& backend = KeychainBackend::shared()) : backend_(backend) {}
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;

private:
    KeychainBackend& backend_;
};

} // namespace tolva
