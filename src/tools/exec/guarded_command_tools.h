#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/guarded_command_executor.h"

#include <QStringList>

namespace tolva {

// Serves "run_command" and "system_run" in `table` with one guarded command
// executor. Gives the names that were already served and so kept their executors.
QStringList registerGuardedCommandTools(ToolRoutingTable& table, GuardedCommandServices services);

} // namespace tolva
