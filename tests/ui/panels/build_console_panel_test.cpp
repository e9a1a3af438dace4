// The build console on a real BuildService running a fake xcodebuild, sending to
// a view model whose provider is the loopback server.

#include "devservices/build_service.h"
#include "engine/agent_scenario.h"
#include "support/fake_program.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/build_console_issues.h"
#include "ui/panels/build_console_panel.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::SseScript;
using Tab = BuildConsolePanel::ConsoleTab;

// Drives the whole build console: the choice of tab, the log filter, following the output and the
// report sent to the chat. SetUp selects a scheme for a real BuildService; startBuild then leaves
// a fake xcodebuild running, while build also waits for its end. A script can stop at a gate until
// the test calls open with the same name, which lets a test look at the panel between two batches
// of lines. The panel shares h.defaults with the test, so a tab can be switched by writing the
// stored value and a click can be checked by reading it.
class BuildConsolePanelTest : public test::AgentScenario {
protected:
    void SetUp() override {
        test::AgentScenario::SetUp();
        start();
        QDir().mkpath(h.home.file(u"work/App/App.xcodeproj/xcshareddata/xcschemes"_qs));
        h.home.write(u"work/App/App.xcodeproj/xcshareddata/xcschemes/App.xcscheme"_qs, "<Scheme/>");
        const QString root = h.home.file(u"work/App"_qs);
        service.refresh(Project{.name = u"App"_qs,
                                .rootPath = root,
                                .kind = ProjectKind::xcodeproj,
                                .containerPath = root + u"/App.xcodeproj"_qs});
        ASSERT_TRUE(pumpUntil([&] { return service.selectedScheme().has_value(); }));
    }

    // Starts a build with a fake xcodebuild whose body is `script`.
    void startBuild(const QString& script) {
        // Kept in a field because the build goes on after this method returns and needs its
        // program until the end.
        xcodebuild = std::make_unique<test::FakeProgram>(
            u"xcodebuild"_qs, u"case \"$*\" in *-showBuildSettings*) exit 1;; esac\n"_qs + script);
        service.build();
    }
    // Takes success and failure alike, so scripts may end with any exit code; false means that the
    // wait ran out. The last turn of the event loop lets the panel take in the final lines and
    // phase.
    bool buildEnds() {
        const bool ended = pumpUntil([&] {
            const auto kind = service.phase().kind;
            return kind == BuildPhase::Kind::failed || kind == BuildPhase::Kind::succeeded;
        });
        QCoreApplication::processEvents();
        return ended;
    }
    void build(const QString& script) {
        startBuild(script);
        ASSERT_TRUE(buildEnds());
    }
    // A shell line that waits until open(name) is called.
    QString gate(const QString& name) const {
        // The script looks for the file every 0.02 seconds. An opened gate stays open, as nothing
        // removes the file, so each stop in a script needs a name of its own.
        return u"while [ ! -e '%1' ]; do sleep 0.02; done\n"_qs.arg(h.home.file(name));
    }
    // Only the file's existence counts, so it is left empty.
    void open(const QString& name) { h.home.write(name, ""); }

    // The panel is returned hidden. Tests that check visibility or scrolling must call show first,
    // since isVisible is false for children of a hidden window.
    std::unique_ptr<BuildConsolePanel> makePanel(LSPService* lsp = nullptr) {
        auto panel = std::make_unique<BuildConsolePanel>(
            BuildConsoleInputs{.themeManager = theme,
                               .viewModel = vm(),
                               .buildService = service,
                               .defaults = h.defaults,
                               .lspService = lsp,
                               .revealFile = [this](const QString& path) { revealed.append(path); }});
        panel->resize(420, 360);
        return panel;
    }

    // Gives null when nothing has that name, and the callers use the result directly, so a renamed
    // widget shows up as a crash rather than as a failed check.
    template<typename T> static T* child(QWidget& parent, const char* name) {
        return parent.findChild<T*>(QString::fromLatin1(name));
    }
    // The one of several same-named children (the two tabs' empty states) on screen.
    template<typename T> static T* shown(QWidget& parent, const char* name) {
        for (T* widget : parent.findChildren<T*>(QString::fromLatin1(name))) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }

    QStringList lineTexts(const QList<ConsoleLine>& lines) const {
        QStringList texts;
        for (const ConsoleLine& line : lines) {
            texts.append(line.text);
        }
        return texts;
    }

    ThemeManager theme{h.defaults};
    // Declared before the service, so it is destroyed after it: the fake program is still in place
    // while the service shuts down.
    std::unique_ptr<test::FakeProgram> xcodebuild;
    BuildService service{h.defaults, h.clock};
    QStringList revealed;
};

TEST_F(BuildConsolePanelTest, AFailedBuildOpensTheIssuesTabWithItsCountAndAWrittenTabSwitchesAtOnce) {
    const auto panel = makePanel();
    panel->show();
    EXPECT_EQ(panel->selectedTab(), Tab::log);
    EXPECT_EQ(panel->tabLabel(Tab::issues), u"Issues"_qs);
    EXPECT_FALSE(child<QAbstractButton>(*panel, "BuildConsoleSend")->isEnabled());
    // No output yet: the empty state, whatever the filter holds.
    panel->setFilterText(u"x"_qs);
    ASSERT_NE(shown<QLabel>(*panel, "BuildConsoleEmptyText"), nullptr);
    EXPECT_EQ(shown<QLabel>(*panel, "BuildConsoleEmptyText")->text(),
              u"No build output yet.\nRun a build with Ctrl+R."_qs);
    panel->setFilterText(QString());

    build(
        u"cat '%1' >&2; exit 65"_qs.arg(test::fixturePath(u"devservices/diagnostics/clang14_fixits.txt"_qs)));
    // The count comes from a stored clang output and has to agree with the tab's label below.
    ASSERT_EQ(service.issues().size(), 13);
    // Nobody chose this tab: the failed build switched from Log to Issues by itself.
    EXPECT_EQ(panel->selectedTab(), Tab::issues);
    EXPECT_EQ(panel->tabLabel(Tab::issues), u"Issues (13)"_qs);
    EXPECT_EQ(panel->tabLabel(Tab::log), u"Log"_qs);
    EXPECT_EQ(child<SegmentedControl>(*panel, "BuildConsoleTabPicker")->currentIndex(), 1);
    EXPECT_TRUE(panel->issuesView().isVisible());
    EXPECT_FALSE(child<QLineEdit>(*panel, "BuildConsoleFilter")->isVisible());
    EXPECT_TRUE(child<QAbstractButton>(*panel, "BuildConsoleSend")->isEnabled());

    // Only the exact word "issues" selects that tab; "Issues" with a capital and "nonsense" both
    // give the log. There is no event loop turn between writing and checking, so the panel has to
    // follow at once.
    for (const char* stored : {"log", "Issues", "nonsense", "issues"}) {
        h.defaults.set(BuildConsolePanel::kTabKey, QString::fromLatin1(stored));
        const bool issues = QByteArrayView(stored) == "issues";
        EXPECT_EQ(panel->selectedTab(), issues ? Tab::issues : Tab::log) << stored;
        EXPECT_EQ(panel->logView().isVisible(), !issues) << stored;
        EXPECT_EQ(child<SegmentedControl>(*panel, "BuildConsoleTabPicker")->currentIndex(), issues ? 1 : 0);
    }
    // Choosing a tab in the picker stores it.
    child<SegmentedControl>(*panel, "BuildConsoleTabPicker")->segment(0)->click();
    EXPECT_EQ(h.defaults.string(BuildConsolePanel::kTabKey), u"log"_qs);

    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_qs;
    QDir().mkpath(folder);
    // The check is that the picture could be saved; how it looks is left to the reader.
    EXPECT_TRUE(panel->grab().save(folder + u"/build_console_log.png"_qs));
    h.defaults.set(BuildConsolePanel::kTabKey, u"issues"_qs);
    panel->issuesView().toggleExpanded(service.issues()[0].id);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->grab().save(folder + u"/build_console_issues.png"_qs));
}

TEST_F(BuildConsolePanelTest, TheFilterIgnoresCaseAndTakesTheTextAsTyped) {
    // The build ends before the panel exists, so the panel has to pick up lines already in the
    // service. The doubled backslashes leave \n for printf to turn into line breaks, and "all
    // done" has two spaces for the cases below.
    build(u"printf 'Compile Main.c\\ncompile util.c\\nLink App\\nall  done\\n'; exit 0"_qs);
    const auto panel = makePanel();
    panel->show();
    // The service's own first line names the command.
    const QString command = service.consoleLines().value(0).text;
    ASSERT_TRUE(command.startsWith(u"$ "));
    // The command line goes through the filter like any other, so it belongs to the full list.
    const QStringList all{command, u"Compile Main.c"_qs, u"compile util.c"_qs, u"Link App"_qs,
                          u"all  done"_qs};
    // A single space matches all five lines, the command included because it starts with "$ ", so
    // the filter is not trimmed. Two spaces match "all  done" alone, so runs of spaces are not
    // merged either, and "link " with its trailing space still finds "Link App".
    const struct {
        const char16_t* filter;
        QStringList lines;
    } cases[] = {
        {u"", all},
        {u"COMPILE", {u"Compile Main.c"_qs, u"compile util.c"_qs}},
        {u" ", all},
        {u"  ", {u"all  done"_qs}},
        {u"link ", {u"Link App"_qs}},
        {u"nothing", {}},
    };
    for (const auto& c : cases) {
        const QString filter = QString::fromUtf16(c.filter);
        child<QLineEdit>(*panel, "BuildConsoleFilter")->setText(filter);
        EXPECT_EQ(lineTexts(panel->filteredLines()), c.lines) << filter.toStdString();
        // The list's own model must agree with filteredLines, or the panel would report lines that
        // it does not draw.
        EXPECT_EQ(panel->logView().model()->rowCount(), c.lines.size());
        // Lines that all fail the filter give an empty list, not the empty state.
        EXPECT_TRUE(panel->logView().isVisible());
    }
}

TEST_F(BuildConsolePanelTest, FollowingScrollsOnlyWhenNewLinesArrive) {
    const auto panel = makePanel();
    panel->show();
    QScrollBar* bar = panel->logView().verticalScrollBar();
    EXPECT_EQ(child<QAbstractButton>(*panel, "BuildConsoleFollow")->toolTip(), u"Following output"_qs);
    // Batches of 50 lines are published at once, so each step (the command
    // line and 299, then 50) shows whole.
    startBuild(u"seq 1 299\n"_qs + gate(u"one"_qs) + u"seq 300 349\n"_qs + gate(u"two"_qs) +
               u"seq 350 400\nexit 0\n"_qs);
    // The command line and the numbers 1 to 299 make 300; the script now waits at the first gate,
    // so nothing more can arrive during the checks.
    ASSERT_TRUE(pumpUntil([&] { return service.consoleLines().size() == 300; }));
    QCoreApplication::processEvents();
    // The list has to be longer than its view, or the next check would pass with both values at 0.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Not following: the list stays where the user left it while lines arrive.
    child<QAbstractButton>(*panel, "BuildConsoleFollow")->click();
    EXPECT_FALSE(panel->followTail());
    EXPECT_EQ(child<QAbstractButton>(*panel, "BuildConsoleFollow")->toolTip(), u"Follow output"_qs);
    // A place that is neither the top nor the end, so a jump in either direction would be seen.
    bar->setValue(3);
    open(u"one"_qs);
    // 300 lines and the numbers 300 to 349 make 350.
    ASSERT_TRUE(pumpUntil([&] { return service.consoleLines().size() == 350; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 3);

    // Following again, with a filter: nothing moves until the next lines, which
    // bring the list to its last matching line.
    panel->setFollowTail(true);
    panel->setFilterText(u"1"_qs);
    bar->setValue(3);
    QCoreApplication::processEvents();
    // Turning following on and changing the filter both leave the position alone; only new output
    // moves it.
    EXPECT_EQ(bar->value(), 3);
    open(u"two"_qs);
    ASSERT_TRUE(buildEnds());
    // The output ends at 400, but 391 is the last number with a 1 in it, as 392 to 400 have none.
    EXPECT_EQ(panel->filteredLines().last().text, u"391"_qs);
    EXPECT_EQ(bar->value(), bar->maximum());
    // The end lies beyond 3, so the bar really moved there from where it was set.
    EXPECT_GT(bar->maximum(), 3);
}

TEST_F(BuildConsolePanelTest, TheReportOf250LinesTakesTheLast100AndTheIssuesAndPutsTheDraftBack) {
    // The command line, 248 lines and the error: 250 lines.
    build(
        u"for i in $(seq 1 248); do echo \"line $i\"; done; echo 'src/my app/Main.c:12:5: error: boom'; exit 1"_qs);
    ASSERT_EQ(service.consoleLines().size(), 250);
    QString expected = u"Here's my latest build output (last 100 lines):\n```\n"_qs;
    // Console lines 151 to 250.
    for (int i = 150; i <= 248; ++i) {
        expected += u"line %1\n"_qs.arg(i);
    }
    // The issue is listed with its line but not its column: 12:5 becomes 12. The script printed it
    // to standard output, so issues are not read from standard error alone.
    expected += u"src/my app/Main.c:12:5: error: boom\n```\n"
                u"\nParsed issues:\n- error: src/my app/Main.c:12 \u2014 boom\n"
                u"\nPlease diagnose and fix what's broken."_qs;
    // buildReport works from the two lists alone; the same expected text is used below for what
    // the button sends.
    EXPECT_EQ(BuildConsolePanel::buildReport(service.consoleLines(), service.issues()), expected);

    const auto panel = makePanel();
    script(SseScript::answer(u"Looking."_qs));
    vm().setUserInput(u"half-typed question"_qs);
    child<QAbstractButton>(*panel, "BuildConsoleSend")->click();
    // Checked without waiting: the conversation and its first message exist as soon as the click
    // returns.
    ASSERT_TRUE(vm().currentConversation());
    const QList<Message> messages = vm().currentConversation()->messages;
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.first().content, expected);
    EXPECT_EQ(vm().userInput(), u"half-typed question"_qs);
    // The scripted answer is allowed to finish, so the test does not end in the middle of a run.
    ASSERT_TRUE(finishRuns());
}

TEST(BuildConsoleReport, FewLinesNoLinesAndNoIssues) {
    QList<ConsoleLine> seven;
    for (int i = 1; i <= 7; ++i) {
        seven.append(ConsoleLine{.id = i, .text = QString::number(i), .isStderr = i == 3});
    }
    // The suggestion and column 9 are filled in to show that the report leaves both out, while the
    // path stays at full length.
    const BuildError warning{.file = u"/p/a/b/c/W.swift"_qs,
                             .line = 4,
                             .column = 9,
                             .message = u"unused"_qs,
                             .severity = BuildError::Severity::warning,
                             .fixitSuggestion = u"fix-it: never sent"_qs};
    // With fewer than 100 lines the heading gives the real number, 7, and without issues their
    // section is missing.
    EXPECT_EQ(BuildConsolePanel::buildReport(seven, {}),
              u"Here's my latest build output (last 7 lines):\n```\n1\n2\n3\n4\n5\n6\n7\n```\n"
              u"\nPlease diagnose and fix what's broken."_qs);
    // Without lines the heading and the fence go, so the report opens with the line break that
    // otherwise separates the sections.
    EXPECT_EQ(
        BuildConsolePanel::buildReport({}, {warning}),
        u"\nParsed issues:\n- warning: /p/a/b/c/W.swift:4 \u2014 unused\n\nPlease diagnose and fix what's broken."_qs);
    // One empty line is a line, though its text is empty: no fence for it.
    EXPECT_EQ(BuildConsolePanel::buildReport({ConsoleLine{.id = 1}}, {}),
              u"\nPlease diagnose and fix what's broken."_qs);
}

} // namespace
} // namespace tolva
