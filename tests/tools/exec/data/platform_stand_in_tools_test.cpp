// Calendar, reminders, contacts, desktop search, Shortcuts and appearance: each
// says which service it needs once the arguments pass; plocate searches a
// database made of a fixture folder, and shortcuts runs where it is installed (a
// fake here that records what it was given).

#include "support/fake_program.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "tools/exec/calendar_tools.h"
#include "tools/exec/system_service_tools.h"
#include "tools/exec/tool_harness.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Drives the desktop-service tools through one routing table and compares whole answers, since a
// failure comes back as an "Error: ..." string. One test empties the search path and checks which
// complaint wins, the one about the arguments or the one about the absent service. Another writes
// files into the project, has updatedb index them into the database path given at registration,
// and then searches them by name. The last puts a fake shortcuts program in place and reads back
// the argument lists it recorded, to see how names and input were passed on.
class PlatformStandInTools : public testing::Test, public test::TemporaryProject {
protected:
    // The database path is fixed here, before any such file exists. Searches have an index to read
    // once a test has had updatedb write plocate.db to this same path, so the two names must stay
    // equal.
    PlatformStandInTools() {
        registerCalendarTools(table, {});
        registerSystemServiceTools(table, std::make_shared<ProcessRunner>(),
                                   {.plocateDatabase = home.file(QStringLiteral("plocate.db"))});
    }

    QString call(const QString& tool, const QJsonObject& arguments) const {
        return test::callTool(table, tool, arguments, root());
    }

    test::TemporaryHome home;
    ToolRoutingTable table;
};

// With the search path emptied, so no plocate, gsettings or shortcuts is found.
class SearchPathEmptied {
public:
    // The old value is read in the initializer list, before the body overwrites it. PATH names an
    // empty folder rather than being unset, because an execvp-style lookup without PATH falls back
    // to the system's default folders.
    SearchPathEmptied() : saved_(qgetenv("PATH")) { qputenv("PATH", empty_.path().toLocal8Bit()); }
    // The environment belongs to the whole process, so the old path has to come back for later
    // tests even when an assertion leaves the test early.
    ~SearchPathEmptied() { qputenv("PATH", saved_); }

private:
    QByteArray saved_;
    QTemporaryDir empty_;
};

TEST_F(PlatformStandInTools, MissingServicesAreNamedAfterTheArgumentChecks) {
    // This has to be a named object: an unnamed temporary would restore PATH at the end of the
    // statement, and the calls below could then find the machine's own programs.
    const SearchPathEmptied noPrograms;
    const QString calendar =
        QStringLiteral("Error: Calendar needs evolution-data-server, which is not running here.");
    const QString reminders =
        QStringLiteral("Error: Reminders need evolution-data-server, which is not running here.");
    const QString appearance =
        QStringLiteral("Error: this desktop's appearance cannot be switched (it has no "
                       "org.gnome.desktop.interface color-scheme setting).");
    // The rows show how far checking gets before the service is asked for. A reminder due "soon"
    // or an action spelled "List" still gets the service answer, while a missing or non-string
    // action is reported first. For system_appearance the action and dark_mode are both judged
    // before gsettings matters, so the string "true" is refused as not being a boolean.
    struct Case {
        QString tool;
        QJsonObject arguments;
        QString expected;
    } cases[] = {
        // The service comes before the other checks, as an access request would.
        {QStringLiteral("calendar_events"), {}, QStringLiteral("Error: missing action")},
        {QStringLiteral("calendar_events"), {{"action", "List"}}, calendar},
        {QStringLiteral("calendar_events"), {{"action", "list"}}, calendar},
        {QStringLiteral("calendar_events"),
         {{"action", "list"}, {"start_date", "2025-01-15T09:00:00"}},
         calendar},
        {QStringLiteral("calendar_events"),
         {{"action", "create"}, {"title", "Standup"}, {"start_date", "2025-01-15T09:00:00Z"}},
         calendar},
        {QStringLiteral("calendar_events"),
         {{"action", "create"}, {"title", "Standup"}, {"start_date", "2025-01-15T09:00:00+01:00"}},
         calendar},
        {QStringLiteral("reminders_list"), {{"action", 1}}, QStringLiteral("Error: missing action")},
        {QStringLiteral("reminders_list"), {{"action", "list"}, {"show_completed", true}}, reminders},
        {QStringLiteral("reminders_list"),
         {{"action", "create"}, {"title", "Milk"}, {"due_date", "soon"}},
         reminders},
        {QStringLiteral("contacts_search"), {{"limit", 3}}, QStringLiteral("Error: missing query")},
        {QStringLiteral("contacts_search"),
         {{"query", "Ada"}},
         QStringLiteral("Error: Contacts need evolution-data-server, which is not running here.")},
        {QStringLiteral("spotlight_search"), {}, QStringLiteral("Error: missing query")},
        {QStringLiteral("spotlight_search"),
         {{"query", "kind:pdf"}},
         QStringLiteral(
             "Error: desktop search needs a file index: install plocate (and run updatedb once), which "
             "this system does not have.")},
        {QStringLiteral("shortcuts_run"), {{"input", "x"}}, QStringLiteral("Error: missing shortcut name")},
        {QStringLiteral("shortcuts_run"),
         {{"name", "Resize"}},
         QStringLiteral("Error: Shortcuts are not available on this system.")},
        {QStringLiteral("system_appearance"), {}, QStringLiteral("Error: missing action")},
        {QStringLiteral("system_appearance"), {{"action", "set"}, {"dark_mode", true}}, appearance},
        {QStringLiteral("system_appearance"),
         {{"action", "set"}, {"dark_mode", "true"}},
         QStringLiteral("Error: specify dark_mode (true/false) for set action")},
        {QStringLiteral("system_appearance"),
         {{"action", "GET"}},
         QStringLiteral("Error: unknown action 'GET'. Use 'get' or 'set'.")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.tool, c.arguments), c.expected) << c.tool.toStdString();
    }
}

TEST_F(PlatformStandInTools, SpotlightSearchFindsFilesByNameInPlocatesIndex) {
    write(QStringLiteral("docs/Quarterly Report.txt"), "q");
    write(QStringLiteral("docs/notes (draft).md"), "n");
    write(QStringLiteral("other/quarterly-old.txt"), "o");
    // A second folder named docs, deeper down: a search limited to "docs" must not return this
    // file, which a match on the folder's name alone would let through.
    write(QStringLiteral("elsewhere/docs/quarterly.txt"), "e");
    for (int i = 0; i < 30; ++i) {
        // Numbers are padded to two digits, so 7 gives item-07.log and the run goes from item-00
        // to item-29.
        write(QStringLiteral("many/item-%1.log").arg(i, 2, 10, QChar(u'0')), "m");
    }
    QProcess updatedb;
    // The index is a snapshot, so this runs after all the files are written; one added later would
    // not be found.
    updatedb.start(QStringLiteral("updatedb"),
                   {QStringLiteral("--require-visibility"), QStringLiteral("0"), QStringLiteral("--output"),
                    home.file(QStringLiteral("plocate.db")), QStringLiteral("--database-root"), root()});
    ASSERT_TRUE(updatedb.waitForFinished());
    ASSERT_EQ(updatedb.exitCode(), 0) << updatedb.readAllStandardError().toStdString();

    // Sorting makes the comparison independent of the order in which the index lists its matches,
    // and skipping empty parts drops the piece after the final newline.
    const auto lines = [](const QString& answer) {
        QStringList sorted = answer.split(u'\n', Qt::SkipEmptyParts);
        sorted.sort();
        return sorted;
    };
    // Any case, anywhere in the path.
    EXPECT_EQ(lines(call(QStringLiteral("spotlight_search"), {{"query", "QUARTERLY"}})),
              (QStringList{path("docs/Quarterly Report.txt"), path("elsewhere/docs/quarterly.txt"),
                           path("other/quarterly-old.txt")}));
    // Below the folder only (resolved in the project), the query taken as written.
    EXPECT_EQ(call(QStringLiteral("spotlight_search"), {{"query", "quarterly"}, {"directory", "docs"}}),
              path("docs/Quarterly Report.txt") + u'\n');
    EXPECT_EQ(call(QStringLiteral("spotlight_search"), {{"query", "(draft).md"}, {"directory", "docs"}}),
              path("docs/notes (draft).md") + u'\n');
    // Read as a regular expression, ".*" would match both files in docs; finding nothing shows
    // that it is taken literally.
    EXPECT_EQ(call(QStringLiteral("spotlight_search"), {{"query", ".*"}, {"directory", "docs"}}),
              QStringLiteral("No results found for '.*'"));
    // A query that reads as an option is still the query.
    EXPECT_EQ(call(QStringLiteral("spotlight_search"), {{"query", "--help"}}),
              QStringLiteral("No results found for '--help'"));
    const QString many = call(QStringLiteral("spotlight_search"), {{"query", "item-"}});
    // Thirty matches, each ended by a newline, split into 31 pieces, the last one empty. Twenty
    // are shown by default, each with its newline, and the marker counts the remaining 31 - 20 =
    // 11. With a limit of 3 it counts 31 - 3 = 28.
    EXPECT_EQ(many.count(u'\n'), 20) << many.toStdString();
    EXPECT_TRUE(many.endsWith(QStringLiteral("[... 11 more lines]"))) << many.toStdString();
    EXPECT_TRUE(call(QStringLiteral("spotlight_search"), {{"query", "item-"}, {"limit", 3}})
                    .endsWith(QStringLiteral("[... 28 more lines]")));
}

TEST_F(PlatformStandInTools, ShortcutsRunPassesTheNameAndInputAsTheyAre) {
    // Writing to both streams shows how they are joined: standard output first, then a blank line,
    // the STDERR heading and the error text.
    test::FakeProgram shortcuts(QStringLiteral("shortcuts"), QStringLiteral("echo done; echo warned >&2"));
    EXPECT_EQ(call(QStringLiteral("shortcuts_run"), {{"name", "Resize Images"}, {"input", "/tmp/a.png"}}),
              QStringLiteral("done\n\nSTDERR:\nwarned\n"));
    // A shell would split this name at the semicolon and expand $(x); the recorded arguments below
    // show it arriving as one piece.
    EXPECT_EQ(call(QStringLiteral("shortcuts_run"), {{"name", "it's; $(x)"}}),
              QStringLiteral("done\n\nSTDERR:\nwarned\n"));
    EXPECT_EQ(call(QStringLiteral("shortcuts_run"), {{"name", "--help"}}),
              QStringLiteral("Error: invalid shortcut name '--help'"));
    const QList<test::FakeProgram::Invocation> runs = shortcuts.invocations();
    // Three calls but two runs: "--help" was turned down before the program was started. This is
    // an ASSERT because the next lines index into the list.
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].arguments, (QStringList{"run", "Resize Images", "-i", "/tmp/a.png"}));
    // Without an input there is no "-i" at all, rather than "-i" with an empty value.
    EXPECT_EQ(runs[1].arguments, (QStringList{"run", "it's; $(x)"}));
}

} // namespace
} // namespace tolva
