#include "ui/shell/app_state.h"

#include "core/exec_approvals.h"
#include "tools/exec/tool_routing.h"
#include "ui/shell/app_settings.h"

#include <memory>

namespace tolva {

AppState::AppState(ChatViewModel::Dependencies chat)
    : defaults_(chat.defaults), themeManager_(defaults_), frameLoop_(FrameLoopService::shared()),
      mcpToolCaller_(MCPConnectionManager::shared()), viewModel_(chat), layoutOptions_(LayoutOptions::shared()) {
    // Filled once, before any run can call a tool.
    installToolRoutes(toolRoutes_,
                      ToolRouteServices{
                          .runner = std::make_shared<ProcessRunner>(chat.clock),
                          .guardedCommands = GuardedCommandServices{
                              .runner = std::make_shared<GuardedCommandRunner>(chat.clock),
                              .approver = viewModel_.makeSystemRunApprover(SystemRunApprovalNotifier::none()),
                              .policyPath = ExecApprovalsStorage::fileURL(),
                              .clock = chat.clock,
                          },
                      });
    viewModel_.setToolDispatchServices({.routes = toolRoutes_, .mcp = mcpToolCaller_});
}

bool AppState::showMenuBarExtra() const {
    return AppSettings::showMenuBarExtra(defaults_);
}

bool AppState::enableMCPServer() const {
    return AppSettings::enableMCPServer(defaults_);
}

} // namespace tolva
