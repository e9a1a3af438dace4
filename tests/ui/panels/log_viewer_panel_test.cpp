// The log viewer over its own service with a fake journal: Stream, Stop and
// clear, the level chips, copying rows, the crash rows, and screenshots.

#include "core/graphemes.h"
#include "os/program_paths.h"
#include "panel_screenshot.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/qt_printers.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/log_viewer_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using test::FakeProgram;
using test::waitUntil;
using LogTab = LogViewerPanel::LogTab;

// Drives the log viewer from the outside: a test puts a shell script in place of journalctl or
// coredumpctl, builds the panel, clicks its real buttons and reads the widgets back. Program
// output arrives through the event loop, so rows are checked only after waitUntil has seen the
// count or state they depend on. Label changes, chips and the text filter act within the click or
// call and are checked at once. The last test needs no panel and checks a static text function.
class LogViewerPanelTest : public ::testing::Test {
protected:
    // Waits until the window is exposed, so scroll positions and screenshots come from a panel
    // that has been laid out. The checks here are EXPECT because ASSERT returns no value and would
    // not compile in a function that returns one.
    std::unique_ptr<LogViewerPanel> makePanel() {
        auto panel = std::make_unique<LogViewerPanel>(theme);
        panel->resize(360, 480);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return panel;
    }
    QTemporaryDir dir;
    ThemeManager theme;
};

TEST_F(LogViewerPanelTest, StreamsStopsClearsAndFiltersByChip) {
    // Prints, then waits for Stop.
    FakeProgram journal(u"journalctl"_qs,
                        uR"(printf '%s\n' '{"PRIORITY":"3","SYSLOG_IDENTIFIER":"kernel","MESSAGE":"one"}' \
                         '{"PRIORITY":"5","SYSLOG_IDENTIFIER":"d","MESSAGE":"Notice two"}' '{"MESSAGE":"plain three"}'
while :; do sleep 0.05; done
)"_qs);
    auto panel = makePanel();
    EXPECT_EQ(panel->consoleEmptyText(), u"Start streaming to capture logs"_qs);
    EXPECT_EQ(panel->streamButton().text(), u"Stream"_qs);
    panel->streamButton().click();
    EXPECT_EQ(panel->streamButton().text(), u"Stop"_qs);
    // Asserted, because item(2) below is null with fewer than three rows.
    ASSERT_TRUE(waitUntil([&] { return panel->consoleList().count() == 3; }));
    // An entry with neither priority nor identifier still gets a row, with no "name: " in front of
    // its message.
    EXPECT_EQ(panel->consoleList().item(2)->text(), u"plain three"_qs);

    ASSERT_EQ(panel->levelChips().size(), 6);
    // Priority 3 is the syslog level for errors, so only the kernel entry passes; priority 5 and
    // the entry without a priority drop out.
    panel->levelChips().at(4)->click(); // Error
    ASSERT_EQ(panel->consoleList().count(), 1);
    EXPECT_EQ(panel->consoleList().item(0)->text(), u"kernel: one"_qs);
    panel->levelChips().at(0)->click(); // All
    // Typed in capitals to match "Notice two", so the filter ignores case.
    panel->filterField().setText(u"NOTICE"_qs);
    ASSERT_EQ(panel->consoleList().count(), 1);
    // All three rows must be back before rows 0 and 2 are selected below.
    panel->filterField().clear();
    test::saveScreenshot(*panel, u"log_viewer_panel_filled"_qs);

    // Rows select and copy as text.
    panel->consoleList().item(0)->setSelected(true);
    // Row 1 stays unselected between the two, so the copy has to skip it and join the rest with a
    // single newline.
    panel->consoleList().item(2)->setSelected(true);
    panel->copySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), u"kernel: one\nplain three"_qs);

    panel->streamButton().click();
    EXPECT_FALSE(panel->service().isStreaming());
    EXPECT_EQ(panel->streamButton().text(), u"Stream"_qs);
    panel->clearButton().click();
    // After a Stop by the user the hint to start returns; a journal that ends by itself leaves its
    // exit status here instead.
    EXPECT_EQ(panel->consoleEmptyText(), u"Start streaming to capture logs"_qs);
}

TEST_F(LogViewerPanelTest, AJournalThatEndsOrIsMissingSaysWhyAndTheListFollowsTheNewest) {
    FakeProgram journal(u"journalctl"_qs,
                        u"i=0; while [ $i -lt 5003 ]; do echo \"line $i\"; i=$((i+1)); done\n"_qs);
    auto panel = makePanel();
    panel->streamButton().click();
    // The script runs out by itself, and the checks below need its last line to have been taken
    // in.
    ASSERT_TRUE(waitUntil([&] { return !panel->service().isStreaming(); }));
    EXPECT_EQ(panel->consoleList().count(), LogService::kMaxEntries);
    // The lines run from 0 to 5002, so finding 5002 in the last place shows that the oldest rows
    // make way, not the newest.
    EXPECT_EQ(panel->consoleList().item(LogService::kMaxEntries - 1)->text(), u"line 5002"_qs);
    QScrollBar* bar = panel->consoleList().verticalScrollBar();
    // Nothing here scrolls the list; it has to follow new rows to the bottom on its own.
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(panel->streamButton().text(), u"Stream"_qs);

    panel->clearButton().click();
    EXPECT_EQ(panel->consoleEmptyText(), u"journalctl ended (status 0)"_qs);
}

TEST_F(LogViewerPanelTest, CrashRowsExpandToTheStackTraceOrTheFirstCharactersOfTheReport) {
    // No dump yet: coredumpctl says so and lists nothing.
    FakeProgram coredumpctl(u"coredumpctl"_qs, u"echo 'No coredumps found.' >&2; exit 1"_qs);
    auto panel = makePanel();
    panel->setSelectedTab(LogTab::crashes);
    ASSERT_TRUE(waitUntil([&] { return coredumpctl.invocations().size() == 1; }));
    // A failing exit that lists nothing reads as no reports, not as an error.
    EXPECT_EQ(panel->crashesEmptyText(), u"No recent crash reports"_qs);
    test::saveScreenshot(*panel, u"log_viewer_panel_crashes_empty"_qs);

    // Two dumps: one with a stack trace, one whose details are 1,999 letters and an
    // emoji of two code units, which the cut keeps whole.
    const QString longText = QString(1999, u'x') + u"👍🏽tail"_qs;
    // The third argument picks the reply, and for info the fourth names the process. Both dumps
    // carry the uid of the user running the test, put in by id -u.
    coredumpctl.setScriptBody(
        QStringLiteral(
            "case \"$3\" in\n"
            "list) echo '[{\"time\":2000000,\"pid\":7,\"uid\":'$(id -u)',\"sig\":11,\"exe\":\"/bin/traced\"},"
            "{\"time\":1000000,\"pid\":8,\"uid\":'$(id -u)',\"sig\":6,\"exe\":\"/bin/long\"}]' ;;\n"
            "info) if [ \"$4\" = COREDUMP_PID=7 ]; then\n"
            "  printf '  Signal: 11 (SEGV)\\n\\n    Stack trace of thread 7:\\n    #0 frame\\n\\n    "
            "rest\\n'\n"
            "else printf '%s' '%1'; fi ;;\n"
            "esac\n")
            .arg(longText));
    // The tab is already selected, so the new script is read through an explicit reload.
    panel->service().loadCrashReports();
    ASSERT_TRUE(waitUntil([&] { return panel->crashRows().size() == 2; }));
    CrashReportRow* traced = panel->crashRows().at(0);
    CrashReportRow* longer = panel->crashRows().at(1);
    EXPECT_FALSE(traced->elapsedLabel().text().isEmpty());
    traced->header().click();
    ASSERT_NE(traced->detail(), nullptr);
    EXPECT_TRUE(traced->detail()->isReadOnly());
    // The text starts at the "Stack trace" line, loses its indent and stops at the blank line, so
    // "Signal" and "rest" are both gone.
    EXPECT_EQ(traced->detail()->toPlainText(), u"Stack trace of thread 7:\n#0 frame\n"_qs);
    longer->header().click();
    const QString detail = longer->detail()->toPlainText();
    // Without a stack trace the report's start is shown: 1,999 letters and one emoji make 2,000
    // characters, and "tail" falls off. A cut at 2,000 code units would end inside the emoji.
    EXPECT_EQ(Graphemes::count(detail), 2000);
    EXPECT_TRUE(detail.endsWith(u"👍🏽"_qs));
    test::saveScreenshot(*panel, u"log_viewer_panel_crashes_filled"_qs);
}

TEST_F(LogViewerPanelTest, WithoutSystemdCoredumpTheCrashesTabSaysSoInsteadOfTheAllClear) {
    ProgramPaths::shared().setOverride(u"coredumpctl"_qs, dir.filePath(u"no-such-coredumpctl"_qs));
    auto panel = makePanel();
    // The panel has looked for the program by now. The override is shared by the whole process, so
    // it must not last into other tests.
    ProgramPaths::shared().removeOverride(u"coredumpctl"_qs);
    panel->setSelectedTab(LogTab::crashes);
    EXPECT_EQ(panel->crashesEmptyText(), u"Crash reports need systemd-coredump"_qs);
    EXPECT_TRUE(panel->crashRows().isEmpty());
    test::saveScreenshot(*panel, u"log_viewer_panel_crashes_unavailable"_qs);
}

TEST(CrashReportRowElapsed, NamesTheTimeGone) {
    const Date now = Date::fromReferenceSeconds(100000);
    EXPECT_FALSE(CrashReportRow::elapsed(Date::fromReferenceSeconds(100000 - 300), now).isEmpty());
    // Five minutes and two hours must read differently; the wording itself is left open.
    EXPECT_NE(CrashReportRow::elapsed(Date::fromReferenceSeconds(100000 - 300), now),
              CrashReportRow::elapsed(Date::fromReferenceSeconds(100000 - 7200), now));
}

} // namespace
} // namespace tolva
