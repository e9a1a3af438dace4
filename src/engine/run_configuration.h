#pragma once

#include "mcp/mcp_connection_manager.h"
#include "mcp/mcp_server_config.h"
#include "providers/enhanced_ai_model.h"
#include "tools/offered_tools.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// What one agent run works with, fixed when the run starts.
struct RunConfiguration {
    EnhancedAIModel model;
    // The assembled system prompt, sent unchanged with every turn.
    QString prompt;
    // The built-in tools the run offers; the MCP tools are appended after them.
    // Exactly these may be called.
    OfferedTools tools;
    // A project's own limit is taken as it is and may lie outside the usual range.
    qint64 maxSteps = 0;
};

namespace RunConfigurationRules {

inline const QString kMaxAgentStepsKey = QStringLiteral("MaxAgentSteps");
inline constexpr qint64 kDefaultMaxAgentSteps = 200;
inline constexpr qint64 kMinAgentSteps = 5;
inline constexpr qint64 kMaxAgentSteps = 1000;

// The stored setting (200 when it holds no whole number), replaced by the
// preset's limit when there is one, clamped to 5–1000.
qint64 stepLimit(std::optional<qint64> storedSetting, std::optional<qint64> presetSteps);

// The catalogue's tools that the allowlist admits, less the denied ones. No
// allowlist admits every tool, an empty one none.
OfferedTools builtInTools(const std::optional<QStringList>& allowlist, const QSet<QString>& denylist);

// Adds the tools one server listed, each offered under its definition's name
// and routed to that server under the server's own name for it. A name that is
// already offered, or that does not carry the server's prefix, is left out and
// logged.
void addServerTools(OfferedTools& tools, const MCPServerTools& server);

} // namespace RunConfigurationRules

// The tools the client has for the enabled servers (the app's never waits for
// a server that is not ready), as one list in the servers' order.
QCoro::Task<OfferedTools> collectMCPTools(MCPClient& client, QList<MCPServerConfig> servers);

} // namespace tolva
