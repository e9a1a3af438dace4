#include "tools/exec/guarded_command_tools.h"

#include <memory>
#include <utility>

namespace tolva {

QStringList registerGuardedCommandTools(ToolRoutingTable& table, GuardedCommandServices services) {
    const auto executor = std::make_shared<GuardedCommandExecutor>(std::move(services));
    QStringList kept;
    for (const QString& name : {QStringLiteral("run_command"), QStringLiteral("system_run")}) {
        if (!table.add(name, executor)) {
            kept.append(name);
        }
    }
    return kept;
}

} // namespace tolva
