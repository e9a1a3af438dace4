// The calendar, reminders and contacts tools on a private bus where no
// evolution-data-server runs or can be started (tests/support/with-session-bus).

#include "os/evolution_calendar.h"
#include "os/evolution_contacts.h"
#include "support/qt_printers.h"
#include "tools/exec/calendar_tools.h"
#include "tools/exec/tool_harness.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

// Sends the same calls through two routing tables, one given service objects that find no server
// on the bus and one given no services at all, and expects equal answers from both. A caller
// therefore can't tell the two situations apart.
TEST(EvolutionAbsent, EachToolSaysItNeedsEvolutionDataServer) {
    // The table is handed the addresses of these two, so they are declared before it and outlive
    // it.
    const EvolutionCalendar calendar;
    const EvolutionContacts contacts;
    ToolRoutingTable table;
    registerCalendarTools(table, {.calendar = &calendar, .contacts = &contacts});
    // Registered with neither a calendar nor contacts; the tools must still be there and answer.
    ToolRoutingTable unwired;
    registerCalendarTools(unwired, {});
    struct Case {
        const char* tool;
        QJsonObject arguments;
        QString answer;
    } cases[] = {
        {"calendar_events",
         {{"action", "list"}},
         "Error: Calendar needs evolution-data-server, which is not running here."},
        {"calendar_events",
         {{"action", "create"}, {"title", "Standup"}, {"start_date", "2025-01-15T09:00:00Z"}},
         "Error: Calendar needs evolution-data-server, which is not running here."},
        {"reminders_list",
         {{"action", "list"}},
         "Error: Reminders need evolution-data-server, which is not running here."},
        {"contacts_search",
         {{"query", "Ada"}},
         "Error: Contacts need evolution-data-server, which is not running here."},
        // What needs no service is checked first.
        {"calendar_events", {}, "Error: missing action"},
        {"contacts_search", {{"limit", 3}}, "Error: missing query"},
    };
    // The table and the tool name are needed to place a failure: the name is printed, and the line
    // tells which table it was.
    for (const Case& c : cases) {
        EXPECT_EQ(test::callTool(table, c.tool, c.arguments, QString()), c.answer) << c.tool;
        EXPECT_EQ(test::callTool(unwired, c.tool, c.arguments, QString()), c.answer) << c.tool;
    }
}

} // namespace
} // namespace tolva
