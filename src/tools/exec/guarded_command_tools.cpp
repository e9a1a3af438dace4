#include "tools/exec/guarded_command_tools.h"

#include <memory>
#include <utility>

namespace tolva {

QStringList registerGuardedCommandTools(ToolRoutingTable& table, GuardedCommandServices services) {
    const auto executor = std::make_shared<GuardedCommandExecutor>(std::move(services));
    return table.addAll(
        {{QStringLiteral("run_command"), executor}, {QStringLiteral("system_run"), executor}});
}

} // namespace tolva
