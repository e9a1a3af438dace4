#pragma once

#include "os/personal_data.h"
#include "tools/dispatch/tool_routing_table.h"

#include <QString>
#include <QStringList>

namespace tolva {

// The stores the calendar, reminders and contacts tools read and write; each must
// outlive the table. Absent: the tool says the service it needs is missing.
struct PersonalDataServices {
    const CalendarService* calendar = nullptr;
    const ContactsService* contacts = nullptr;
};

// Serves calendar_events, reminders_list and contacts_search in `table`, each
// asking its service on a worker thread. Gives the names that were already served
// and so kept their executors.
QStringList registerCalendarTools(ToolRoutingTable& table, PersonalDataServices services);

} // namespace tolva
