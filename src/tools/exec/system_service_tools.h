#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tolva {

// The desktop's colour-scheme preference through the settings portal
// (org.freedesktop.appearance "color-scheme": 0 none, 1 dark, 2 light); a portal
// that knows no such setting counts as no preference (0). Nothing when no portal
// answers on the session bus.
QCoro::Task<std::optional<uint>> readPortalColorScheme();

// The file indexes the desktop search reads.
struct DesktopSearchIndexes {
    // plocate's database, as updatedb writes it.
    QString plocateDatabase = QStringLiteral("/var/lib/plocate/plocate.db");
};

// Serves spotlight_search, which searches plocate's index of file names;
// shortcuts_run, which runs shortcuts through `runner` where the program-path
// table finds it and otherwise says the service is not available; and
// system_appearance, which reads the desktop's preference through the settings
// portal and switches GNOME's color-scheme with gsettings. Gives the names that
// were already served and so kept their executors.
QStringList registerSystemServiceTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner,
                                       DesktopSearchIndexes indexes = {});

} // namespace tolva
