// calendar_events, reminders_list and contacts_search against the real
// evolution-data-server, which the private bus of
// tests/support/with-evolution-data-server starts under a private home for each
// suite.

#include "core/conversation_export.h"
#include "os/evolution_calendar.h"
#include "os/evolution_contacts.h"
#include "support/qt_printers.h"
#include "tools/exec/calendar_tools.h"
#include "tools/exec/tool_harness.h"

#include <QLocale>
#include <QSet>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <libebook/libebook.h>

namespace tolva {
namespace {

// Each test gets new service objects and a new table, but what it creates goes into the server's
// store and is still there for later tests that use the same server.
class EvolutionTools : public testing::Test {
protected:
    // The members are declared further down, yet they are all constructed before this body runs,
    // so the addresses and the table are ready to use.
    EvolutionTools() { registerCalendarTools(table, {.calendar = &calendar, .contacts = &contacts}); }

    QString call(const QString& tool, const QJsonObject& arguments) const {
        return test::callTool(table, tool, arguments, QString());
    }

    // Builds the expected date text from the locale and time zone of the machine, as the tools'
    // listings do, so the expectations hold wherever the test runs. The ISO text must carry its
    // own zone, as in "09:00:00Z".
    static QString localized(const QString& iso) {
        return mediumDateShortTime(Date::fromDateTime(QDateTime::fromString(iso, Qt::ISODate)), QLocale(),
                                   QTimeZone::systemTimeZone());
    }

    // The table comes last and is therefore destroyed first, before the services whose addresses
    // it was given.
    EvolutionCalendar calendar;
    EvolutionContacts contacts;
    ToolRoutingTable table;
};

// The two events must be created before the listing, which expects exactly these two in its range.
// Another test that shares the store must not add an event to that day.
TEST_F(EvolutionTools, CreatedEventsAreListedInTheirRange) {
    // Without an end_date the event lasts one hour: 09:00 to 10:00.
    EXPECT_EQ(call("calendar_events",
                   {{"action", "create"}, {"title", "Standup"}, {"start_date", "2025-01-15T09:00:00Z"}}),
              "Created event 'Standup' from 2025-01-15 09:00:00 +0000 to 2025-01-15 10:00:00 +0000");
    // Times given with an offset are answered in UTC: 14:00+01:00 becomes 13:00 +0000, and
    // 15:30+01:00 becomes 14:30 +0000. The quotes and parentheses in the title must come back
    // unchanged.
    EXPECT_EQ(
        call("calendar_events", {{"action", "create"},
                                 {"title", "Review \"it's\" (x)"},
                                 {"start_date", "2025-01-15T14:00:00+01:00"},
                                 {"end_date", "2025-01-15T15:30:00+01:00"},
                                 {"notes", "Bring the draft"}}),
        "Created event 'Review \"it's\" (x)' from 2025-01-15 13:00:00 +0000 to 2025-01-15 14:30:00 +0000");

    const QString listed = call(
        "calendar_events",
        {{"action", "list"}, {"start_date", "2025-01-15T00:00:00Z"}, {"end_date", "2025-01-16T00:00:00Z"}});
    // The start is expected with its date, the end as a time alone, both in the system's zone.
    const QString standup = QStringLiteral("\u2022 Standup \u2014 ") + localized("2025-01-15T09:00:00Z") +
                            " to " +
                            QLocale().toString(QDateTime::fromString("2025-01-15T10:00:00Z", Qt::ISODate)
                                                   .toTimeZone(QTimeZone::systemTimeZone())
                                                   .time(),
                                               QLocale::ShortFormat);
    const QString review = QStringLiteral("\u2022 Review \"it's\" (x) \u2014 ") +
                           localized("2025-01-15T13:00:00Z") + " to " +
                           QLocale().toString(QDateTime::fromString("2025-01-15T14:30:00Z", Qt::ISODate)
                                                  .toTimeZone(QTimeZone::systemTimeZone())
                                                  .time(),
                                              QLocale::ShortFormat) +
                           "\n  Notes: Bring the draft";
    // The store's order is its own: both events, each whole.
    EXPECT_TRUE(listed == standup + "\n" + review || listed == review + "\n" + standup)
        << listed.toStdString();

    // A week from the start when no end is given, and nothing in it.
    EXPECT_EQ(call("calendar_events", {{"action", "list"}, {"start_date", "2025-01-16T00:00:00Z"}}),
              "No events found between 2025-01-16 00:00:00 +0000 and 2025-01-23 00:00:00 +0000");
    // No zone, or fractional seconds: not the form the dates are read in.
    for (const char* start : {"2025-01-15T09:00:00", "2025-01-15T09:00:00.5Z"}) {
        EXPECT_EQ(call("calendar_events", {{"action", "create"}, {"title", "x"}, {"start_date", start}}),
                  "Error: missing or invalid start_date (use ISO 8601)");
    }
    EXPECT_EQ(call("calendar_events", {{"action", "create"}, {"start_date", "2025-01-15T09:00:00Z"}}),
              "Error: missing title for event creation");
    // The action is judged without a title or a start_date being given.
    EXPECT_EQ(call("calendar_events", {{"action", "delete"}}),
              "Error: unknown action 'delete'. Use 'list' or 'create'.");
}

TEST_F(EvolutionTools, CreatedRemindersAreListedOpenWithTheirDueDates) {
    // Both answers hold only while the store has no reminders, so these calls must stay ahead of
    // the creates, and no other test on the same store may add one.
    EXPECT_EQ(call("reminders_list", {{"action", "list"}}), "No incomplete reminders found");
    EXPECT_EQ(call("reminders_list", {{"action", "list"}, {"show_completed", true}}), "No reminders found");
    EXPECT_EQ(call("reminders_list",
                   {{"action", "create"}, {"title", "Milk"}, {"due_date", "2025-01-15T09:30:45Z"}}),
              "Created reminder 'Milk'");
    // A due date that does not parse is left out; the reminder is still made.
    EXPECT_EQ(call("reminders_list", {{"action", "create"}, {"title", "Bread"}, {"due_date", "soon"}}),
              "Created reminder 'Bread'");
    EXPECT_EQ(call("reminders_list", {{"action", "create"}}), "Error: missing title for reminder creation");
    // Actions are matched with their case: "Create" is not "create".
    EXPECT_EQ(call("reminders_list", {{"action", "Create"}}),
              "Error: unknown action 'Create'. Use 'list' or 'create'.");
    // The lines are compared as a set because their order is not part of what is tested. Milk was
    // created for 09:30:45 but is expected as 09:30:00 formatted, so seconds don't show, and
    // Bread, whose date was left out, has no "due" part.
    const QStringList lines = call("reminders_list", {{"action", "list"}}).split(u'\n');
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()),
              (QSet<QString>{QStringLiteral("\u25CB Milk (due: ") + localized("2025-01-15T09:30:00Z") + ")",
                             QStringLiteral("\u25CB Bread")}));
}

// Plants a contact in the default address book, as another program would.
void addContact(const char* vcard) {
    // GLib wants an error pointer to be null before a call that may set it. The pointer is reused
    // below only because each ASSERT_TRUE returns from this function at the first failure. It ends
    // this function alone, not the test that called it.
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    ASSERT_TRUE(registry) << (error ? error->message : "");
    // Returns a reference of its own, which has to be released below along with the registry's.
    ESource* source = e_source_registry_ref_default_address_book(registry);
    // A local address book never reports itself connected, so any wait for it
    // would run to its end.
    EClient* client = e_book_client_connect_sync(source, static_cast<guint32>(-1), nullptr, &error);
    ASSERT_TRUE(client) << (error ? error->message : "");
    EContact* contact = e_contact_new_from_vcard(vcard);
    gchar* uid = nullptr;
    // An EXPECT, so that a failed add still reaches the releases below. On success uid is a new
    // string that the caller has to free; on failure it can still be null, which g_free accepts.
    EXPECT_TRUE(e_book_client_add_contact_sync(E_BOOK_CLIENT(client), contact, E_BOOK_OPERATION_FLAG_NONE,
                                               &uid, nullptr, &error))
        << (error ? error->message : "");
    g_free(uid);
    g_clear_error(&error);
    g_object_unref(contact);
    g_object_unref(client);
    g_object_unref(source);
    g_object_unref(registry);
}

// The contacts are planted directly through libebook, since contacts_search is only used to find
// them. Both must be in the address book before the first search.
TEST_F(EvolutionTools, ContactsAreFoundByNameWithTheirDetails) {
    // N holds the family name first, then the given name, while the answer shows "Ada Lovelace".
    // Both addresses are expected, in the card's order and without their types.
    addContact("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nFN:Ada Lovelace\r\n"
               "EMAIL;TYPE=HOME:ada@example.org\r\nEMAIL;TYPE=WORK:ada@work.example\r\nEND:VCARD");
    // The empty given name leaves nothing before the space that separates the two names. This card
    // also brings in the Org and Phone lines.
    addContact("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Babbage;;;;\r\nFN:Babbage\r\nORG:Analytical Engines\r\n"
               "TEL;TYPE=WORK:+44 20 7946 0000\r\nEND:VCARD");
    EXPECT_EQ(call("contacts_search", {{"query", "Ada"}}),
              "\u2022 Ada Lovelace\n  Email: ada@example.org\n  Email: ada@work.example");
    // Only a family name: the bullet, two spaces and the name.
    EXPECT_EQ(call("contacts_search", {{"query", "babb"}}),
              "\u2022  Babbage\n  Org: Analytical Engines\n  Phone: +44 20 7946 0000");
    // A limit of 0 gives an empty answer, not the "No contacts found" text, although the same
    // query matched above.
    EXPECT_EQ(call("contacts_search", {{"query", "Ada"}, {"limit", 0}}), "");
    EXPECT_EQ(call("contacts_search", {{"query", "Nobody"}}), "No contacts found matching 'Nobody'");
    // The query is a value in the search expression, never part of it.
    EXPECT_EQ(call("contacts_search", {{"query", "\") #t (\""}}), "No contacts found matching '\") #t (\"'");
}

} // namespace
} // namespace tolva
