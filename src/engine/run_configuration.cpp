/*
 * Settles the model, system prompt, built-in tools and step limit of a run from the stored
 * settings, the applied preset and, when there is one, the project's configuration.
 * effectiveAgentConfig draws these together through the rule functions and assembleSystemPrompt.
 * MCP tools take a separate path, since they have to be awaited: loadMCPTools starts
 * collectMCPTools, and the caller appends the result to the built-in tools. Assembling a prompt
 * also overwrites the shared lastInjectedLessonIds_, so those ids belong to the latest prompt and
 * must be taken before another one is assembled.
 */
#include "engine/run_configuration.h"

#include "core/tools_settings_storage.h"
#include "engine/chat_view_model.h"
#include "engine/chat_view_model_private.h"
#include "mcp/mcp_logger.h"
#include "mcp/mcp_service.h"
#include "tools/tool_definitions.h"

#include <algorithm>

namespace tolva {

namespace RunConfigurationRules {

qint64 stepLimit(std::optional<qint64> storedSetting, std::optional<qint64> presetSteps) {
    // The preset's limit hides the stored one even when it is smaller, and the clamp comes last:
    // stored 50 with preset 2 gives 5, stored 5000 without a preset gives 1000.
    const qint64 steps = presetSteps.value_or(storedSetting.value_or(kDefaultMaxAgentSteps));
    return std::clamp(steps, kMinAgentSteps, kMaxAgentSteps);
}

OfferedTools builtInTools(const std::optional<QStringList>& allowlist, const QSet<QString>& denylist) {
    OfferedTools tools;
    for (const QJsonValue& value : ToolDefinitions::toolsFiltered(allowlist, denylist)) {
        const QJsonObject definition = value.toObject();
        // A definition without a name is skipped, as there would be nothing to offer it under.
        if (const auto name = ToolDefinitions::toolName(definition)) {
            tools.addBuiltIn(definition, *name);
        }
    }
    return tools;
}

void addServerTools(OfferedTools& tools, const MCPServerTools& server) {
    const QString prefix = MCPService::toolPrefix(server.serverId);
    const QString& serverId = server.serverId;
    for (const MCPOfferedTool& tool : server.tools) {
        const QString name = ToolDefinitions::toolName(tool.definition).value_or(QString());
        // A definition without a name arrives here as an empty string and is always refused: it
        // either lacks the prefix or is no longer than it. A name made of the prefix alone, or a
        // tool without the server's own name, could not be routed.
        if (!name.startsWith(prefix) || name.size() == prefix.size() || tool.toolName.isEmpty()) {
            qCWarning(mcpLogger, "Left out tool \"%s\" of MCP server %s: its name lacks the server's prefix",
                      qUtf8Printable(name), qUtf8Printable(serverId));
            continue;
        }
        // The route is taken from the server the tool came from, with the
        // server's own name for it: the offered name alone cannot say where the
        // server id ends, nor what a mapped name stood for.
        if (!tools.addMcpTool(tool.definition, name, McpToolRoute{serverId, tool.toolName})) {
            qCWarning(mcpLogger,
                      "Left out tool \"%s\" of MCP server %s: another tool is offered under that name",
                      qUtf8Printable(name), qUtf8Printable(serverId));
        }
    }
}

} // namespace RunConfigurationRules

// The list is taken by value so that it lives in the coroutine across the wait. The client is only
// referenced and must outlive the task.
QCoro::Task<OfferedTools> collectMCPTools(MCPClient& client, QList<MCPServerConfig> servers) {
    QList<MCPServerConfig> enabled;
    for (const MCPServerConfig& server : servers) {
        if (server.enabled) {
            // The id fills the first two fields of the copy, so what the second one held in the
            // configuration does not reach the client.
            enabled.append(MCPServerConfig{server.id, server.id, true, server.transport});
        }
    }
    const QList<MCPServerTools> available = co_await client.availableTools(std::move(enabled));
    OfferedTools tools;
    for (const MCPServerTools& server : available) {
        // Servers are added in the order received, so when two offer the same name the earlier one
        // keeps it.
        RunConfigurationRules::addServerTools(tools, server);
    }
    co_return tools;
}

// ---- the chat view model's part ----

RunConfiguration ChatViewModel::effectiveAgentConfig() {
    return effectiveAgentConfig(currentConversation_ ? &*currentConversation_ : nullptr);
}

RunConfiguration ChatViewModel::effectiveAgentConfig(const Conversation* conversation,
                                                     const std::optional<RecalledProjectMemory>& memory) {
    // Already clamped when it goes into the project merge below; the merge's own result is not
    // clamped again.
    const qint64 stepLimit = RunConfigurationRules::stepLimit(
        d_->defaults_.integer(RunConfigurationRules::kMaxAgentStepsKey), d_->appliedPresetMaxAgentSteps_);
    const QSet<QString> denylist = ToolsSettingsStorage::loadDenylist(d_->defaults_);

    if (!d_->projectConfig_) {
        return RunConfiguration{
            d_->selectedModel_,
            assembleSystemPrompt(d_->systemPrompt_, nullptr, conversation, memory),
            RunConfigurationRules::builtInTools(d_->appliedPresetToolAllowlist_, denylist),
            stepLimit,
        };
    }
    auto merged =
        d_->projectConfig_->merged(d_->selectedModel_, d_->systemPrompt_, stepLimit,
                                   [this](const QString& id) { return d_->modelRegistry_.getModel(id); });
    // The preset's allowlist replaces the project's, the two are not intersected: a preset
    // allowing A and B offers both though the project allows only A. The denylist still applies to
    // either.
    const std::optional<QStringList>& allowlist =
        d_->appliedPresetToolAllowlist_ ? d_->appliedPresetToolAllowlist_ : merged.tools;
    // Braced initialisers are evaluated in order. Moving the model out first is harmless, because
    // the later ones read other members of the merge.
    return RunConfiguration{
        std::move(merged.model),
        assembleSystemPrompt(merged.prompt, &*d_->projectConfig_, conversation, memory),
        RunConfigurationRules::builtInTools(allowlist, denylist),
        merged.maxSteps,
    };
}

QCoro::Task<OfferedTools> ChatViewModel::loadMCPTools() {
    // Not a coroutine itself: the servers file is read now, and the task that
    // waits for the servers no longer needs the view model.
    return collectMCPTools(*d_->mcpClient_, MCPServerConfigStorage::load());
}

void ChatViewModel::setMCPClient(MCPClient& client) {
    // Only the address is kept, so the client must outlive its use here. A task already started by
    // loadMCPTools goes on with the client it was given.
    d_->mcpClient_ = &client;
}

namespace {

std::optional<QString> newestUserMessage(const Conversation* conversation) {
    if (!conversation) {
        return std::nullopt;
    }
    // Searched from the end, so later assistant and tool messages are passed over. The text is
    // copied out, and the result does not depend on the conversation staying alive.
    const auto newest =
        std::find_if(conversation->messages.crbegin(), conversation->messages.crend(),
                     [](const Message& message) { return message.role == Message::Role::user; });
    return newest != conversation->messages.crend() ? std::optional(newest->content) : std::nullopt;
}

} // namespace

// The project memory of the working directory for the conversation's newest
// user message, recalled off the GUI thread; none when memory is off.
QCoro::Task<std::optional<RecalledProjectMemory>>
ChatViewModel::recallProjectMemory(const Conversation* conversation) {
    // The conversation is read before the task is returned, so the caller's pointer need not
    // survive the wait. Having no user message counts as an empty text here, while
    // assembleSystemPrompt passes the absence on.
    return d_->systemPromptAssembler_.recallProjectMemory(
        workingDirectory_, newestUserMessage(conversation).value_or(QString()));
}

// The run's system prompt from `basePrompt`, the project's blocks only when
// given; records the injected lessons in lastInjectedLessonIds_.
QString ChatViewModel::assembleSystemPrompt(const QString& basePrompt, const ProjectConfig* project,
                                            const Conversation* conversation,
                                            const std::optional<RecalledProjectMemory>& memory) {
    SystemPromptRequest request{
        basePrompt, agentMode_, workingDirectory_, project, newestUserMessage(conversation), memory};
    AssembledSystemPrompt assembled = d_->systemPromptAssembler_.assemble(request);
    d_->lastInjectedLessonIds_ = std::move(assembled.injectedLessonIds);
    // A member is not moved implicitly on return; without std::move the prompt would be copied.
    return std::move(assembled.prompt);
}

QList<std::shared_ptr<ProjectMemoryStore>> ChatViewModel::activeMemoryStores() const {
    return d_->systemPromptAssembler_.activeMemoryStores(workingDirectory_);
}

QSet<QString> ChatViewModel::detectFileExtensions() const {
    return SystemPromptAssembler::detectFileExtensions(workingDirectory_);
}

} // namespace tolva
