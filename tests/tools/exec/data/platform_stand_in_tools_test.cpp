// Calendar, reminders, contacts, Spotlight, Shortcuts and appearance: the
// services this system lacks answer "not available" once the arguments pass;
// mdfind and shortcuts run where they are installed (fakes here that record what
// they were given).

#include "tools/exec/calendar_tools.h"
#include "tools/exec/system_service_tools.h"

#include "support/fake_program.h"
#include "support/qt_printers.h"
#include "tools/exec/tool_harness.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolva {
namespace {

class PlatformStandInTools : public testing::Test, public test::TemporaryProject {
protected:
    PlatformStandInTools() {
        registerCalendarTools(table);
        registerSystemServiceTools(table, std::make_shared<ProcessRunner>());
    }

    QString call(const QString& tool, const QJsonObject& arguments) const {
        return test::callTool(table, tool, arguments, root());
    }

    ToolRoutingTable table;
};

// With the search path emptied, so no mdfind or shortcuts is found.
class SearchPathEmptied {
public:
    SearchPathEmptied() : saved_(qgetenv("PATH")) { qputenv("PATH", empty_.path().toLocal8Bit()); }
    ~SearchPathEmptied() { qputenv("PATH", saved_); }

private:
    QByteArray saved_;
    QTemporaryDir empty_;
};

TEST_F(PlatformStandInTools, ServicesThisSystemLacksAnswerNotAvailableAfterTheArgumentChecks) {
    const SearchPathEmptied noPrograms;
    const QString calendar = QStringLiteral("Error: Calendar access is not available on this system.");
    const QString reminders = QStringLiteral("Error: Reminders access is not available on this system.");
    const QString appearance = QStringLiteral("Error: the system appearance is not available on this system.");
    struct Case {
        QString tool;
        QJsonObject arguments;
        QString expected;
    } cases[] = {
        {QStringLiteral("calendar_events"), {}, QStringLiteral("Error: missing action")},
        {QStringLiteral("calendar_events"), {{"action", "list"}}, calendar},
        {QStringLiteral("calendar_events"), {{"action", "list"}, {"start_date", "2025-01-15T09:00:00"}}, calendar},
        {QStringLiteral("calendar_events"), {{"action", "create"}, {"title", "Standup"}, {"start_date", "2025-01-15T09:00:00Z"}},
         calendar},
        {QStringLiteral("calendar_events"), {{"action", "create"}, {"title", "Standup"}, {"start_date", "2025-01-15T09:00:00+01:00"}},
         calendar},
        {QStringLiteral("calendar_events"), {{"action", "create"}, {"start_date", "2025-01-15T09:00:00Z"}},
         QStringLiteral("Error: missing title for event creation")},
        // No zone, or fractional seconds: not the form the dates are read in.
        {QStringLiteral("calendar_events"), {{"action", "create"}, {"title", "Standup"}, {"start_date", "2025-01-15T09:00:00"}},
         QStringLiteral("Error: missing or invalid start_date (use ISO 8601)")},
        {QStringLiteral("calendar_events"), {{"action", "create"}, {"title", "Standup"}, {"start_date", "2025-01-15T09:00:00.5Z"}},
         QStringLiteral("Error: missing or invalid start_date (use ISO 8601)")},
        {QStringLiteral("calendar_events"), {{"action", "List"}}, QStringLiteral("Error: unknown action 'List'. Use 'list' or 'create'.")},
        {QStringLiteral("reminders_list"), {{"action", 1}}, QStringLiteral("Error: missing action")},
        {QStringLiteral("reminders_list"), {{"action", "list"}, {"show_completed", true}}, reminders},
        {QStringLiteral("reminders_list"), {{"action", "create"}, {"title", "Milk"}, {"due_date", "soon"}}, reminders},
        {QStringLiteral("reminders_list"), {{"action", "create"}}, QStringLiteral("Error: missing title for reminder creation")},
        {QStringLiteral("reminders_list"), {{"action", "delete"}}, QStringLiteral("Error: unknown action 'delete'. Use 'list' or 'create'.")},
        {QStringLiteral("contacts_search"), {{"limit", 3}}, QStringLiteral("Error: missing query")},
        {QStringLiteral("contacts_search"), {{"query", "Ada"}}, QStringLiteral("Error: Contacts access is not available on this system.")},
        {QStringLiteral("spotlight_search"), {}, QStringLiteral("Error: missing query")},
        {QStringLiteral("spotlight_search"), {{"query", "kind:pdf"}}, QStringLiteral("Error: Spotlight search is not available on this system.")},
        {QStringLiteral("shortcuts_run"), {{"input", "x"}}, QStringLiteral("Error: missing shortcut name")},
        {QStringLiteral("shortcuts_run"), {{"name", "Resize"}}, QStringLiteral("Error: Shortcuts are not available on this system.")},
        {QStringLiteral("system_appearance"), {}, QStringLiteral("Error: missing action")},
        {QStringLiteral("system_appearance"), {{"action", "set"}, {"dark_mode", true}}, appearance},
        {QStringLiteral("system_appearance"), {{"action", "set"}, {"dark_mode", "true"}},
         QStringLiteral("Error: specify dark_mode (true/false) for set action")},
        {QStringLiteral("system_appearance"), {{"action", "GET"}}, QStringLiteral("Error: unknown action 'GET'. Use 'get' or 'set'.")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.tool, c.arguments), c.expected) << c.tool.toStdString();
    }
}

TEST_F(PlatformStandInTools, SpotlightSearchRunsMdfindWithEachValueAsOneArgument) {
    test::FakeProgram mdfind(QStringLiteral("mdfind"),
                             QStringLiteral("case \"$*\" in *nothing*) exit 0;; *many*) seq 1 50;; *) printf '/p/a.pdf\\n/p/b.pdf\\n';; esac"));
    const QString quoted = QStringLiteral("kMDItemDisplayName == \"my file's; $(touch x)\"");
    struct Case {
        QJsonObject arguments;
        QStringList vector;
        QString expected;
    } cases[] = {
        {{{"query", "kind:pdf"}, {"directory", "docs"}},
         {QStringLiteral("-onlyin"), path(QStringLiteral("docs")), QStringLiteral("kind:pdf")},
         QStringLiteral("/p/a.pdf\n/p/b.pdf\n")},
        {{{"query", quoted}}, {quoted}, QStringLiteral("/p/a.pdf\n/p/b.pdf\n")},
        {{{"query", "nothing"}}, {QStringLiteral("nothing")}, QStringLiteral("No results found for 'nothing'")},
        {{{"query", "many"}}, {QStringLiteral("many")},
         QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n[... 31 more lines]")},
        {{{"query", "many"}, {"limit", 3}}, {QStringLiteral("many")}, QStringLiteral("1\n2\n3\n[... 48 more lines]")},
    };
    // The runner's own cut, which counts the piece after the last line feed.
    for (const Case& c : cases) {
        const qsizetype runs = mdfind.invocations().size();
        EXPECT_EQ(call(QStringLiteral("spotlight_search"), c.arguments), c.expected);
        ASSERT_EQ(mdfind.invocations().size(), runs + 1);
        EXPECT_EQ(mdfind.invocations().last().arguments, c.vector);
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x"))));
    // mdfind has no "--", so a query that reads as its option is refused unrun.
    EXPECT_EQ(call(QStringLiteral("spotlight_search"), {{"query", "-onlyin"}}), QStringLiteral("Error: invalid query '-onlyin'"));
    EXPECT_EQ(mdfind.invocations().size(), 5);
}

TEST_F(PlatformStandInTools, ShortcutsRunPassesTheNameAndInputAsTheyAre) {
    test::FakeProgram shortcuts(QStringLiteral("shortcuts"), QStringLiteral("echo done; echo warned >&2"));
    EXPECT_EQ(call(QStringLiteral("shortcuts_run"), {{"name", "Resize Images"}, {"input", "/tmp/a.png"}}),
              QStringLiteral("done\n\nSTDERR:\nwarned\n"));
    EXPECT_EQ(call(QStringLiteral("shortcuts_run"), {{"name", "it's; $(x)"}}), QStringLiteral("done\n\nSTDERR:\nwarned\n"));
    EXPECT_EQ(call(QStringLiteral("shortcuts_run"), {{"name", "--help"}}), QStringLiteral("Error: invalid shortcut name '--help'"));
    const QList<test::FakeProgram::Invocation> runs = shortcuts.invocations();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].arguments, (QStringList{"run", "Resize Images", "-i", "/tmp/a.png"}));
    EXPECT_EQ(runs[1].arguments, (QStringList{"run", "it's; $(x)"}));
}

} // namespace
} // namespace tolva
