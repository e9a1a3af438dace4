#pragma once

#include "mcp/mcp_connection_manager.h"
#include "mcp/mcp_server_config.h"
#include "mcp/mcp_server_pool.h"
#include "mcp/server/mcp_server_host.h"
#include "os/clock.h"
#include "ui/settings/settings_view_state.h"

#include <QString>
#include <chrono>
#include <optional>

namespace tolva {

// What the MCP servers tab works with.
struct MCPTestServices {
    // The connections the agent uses too: a tested server stays connected.
    MCPConnectionManager& manager;
    Clock& clock;
    // A test still running after this ends as a failed listing and its
    // connection is closed.
    Clock::Duration limit = std::chrono::seconds(30);
    // The servers kept connected in the background: each row shows where its
    // server stands, and every change of the list has them follow it. None: the
    // rows show their tests alone.
    MCPServerPool* servers = nullptr;
    // The local MCP server whose address and token the tab offers; none: no
    // such row.
    const MCPServerHost* localServer = nullptr;
};

// The Test button's connect-and-list of one server, its result written to the
// window state. GUI thread.
namespace MCPServerTests {

inline const QString kNoToolsText =
    QStringLiteral("No tools detected. Check command path, env vars/API keys, then test again.");

// "OK: 3 tools, 1 resource." A part whose listing failed (none) or found
// nothing is left out.
QString okMessage(int tools, std::optional<int> resources, std::optional<int> prompts);
// Whether a test message tells of a passed test.
bool passed(const QString& message);

// Starts the test of `config`; its message lands in `state` unless a newer
// test of the server has started or the state is gone.
void start(SettingsViewState& state, const MCPTestServices& services, const MCPServerConfig& config);

} // namespace MCPServerTests

} // namespace tolva
