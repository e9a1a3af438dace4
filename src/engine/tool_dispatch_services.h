#pragma once

#include "brain/awareness_monitor.h"
#include "brain/daemon_approval_coordinator.h"
#include "tools/dispatch/tool_dispatcher.h"

namespace tolva {

// What the chat's tool dispatcher routes to and consults. The defaults are the
// application's shared services; replace them at set-up (the application,
// tests), not while a run executes tools.
struct ToolDispatchServices {
    const ToolRoutingTable& routes = ToolRoutingTable::empty();
    McpToolCaller& mcp = McpToolCaller::none();
    ConscienceCheck& conscience = ConscienceCheck::approveAll();
    CallGate& gate = CallGate::none();
    DaemonApprovalCoordinator& approvals = DaemonApprovalCoordinator::shared();
    AwarenessMonitor& awareness = AwarenessMonitor::shared();
};

} // namespace tolva
