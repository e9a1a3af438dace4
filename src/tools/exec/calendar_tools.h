#pragma once

#include "tools/dispatch/tool_routing_table.h"

#include <QString>
#include <QStringList>

namespace tolva {

// Serves calendar_events, reminders_list and contacts_search in `table`. This
// system has no calendar, reminders or address-book service to ask, so each
// checks its arguments as it would with one and then says the service is not
// available. Gives the names that were already served and so kept their
// executors.
QStringList registerCalendarTools(ToolRoutingTable& table);

} // namespace tolva
