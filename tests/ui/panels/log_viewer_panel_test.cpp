// The log viewer over its own service with a fake journal: Stream, Stop and
// clear, the level chips, copying rows, the crash rows, and screenshots.

#include "core/graphemes.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/log_viewer_panel.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/qt_printers.h"
#include "panel_screenshot.h"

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

#include <memory>

#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::FakeProgram;
using test::waitUntil;
using LogTab = LogViewerPanel::LogTab;


class LogViewerPanelTest : public ::testing::Test {
protected:
    std::unique_ptr<LogViewerPanel> makePanel() {
        auto panel = std::make_unique<LogViewerPanel>(theme, dir.filePath(u"DiagnosticReports"_qs));
        panel->resize(360, 480);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return panel;
    }
    QString reports() const { return dir.filePath(u"DiagnosticReports"_qs); }

    QTemporaryDir dir;
    ThemeManager theme;
};

TEST_F(LogViewerPanelTest, StreamsStopsClearsAndFiltersByChip) {
    // Prints, then waits for Stop.
    FakeProgram journal(u"journalctl"_qs, u"printf 'kernel: Error one\\nd: Notice two\\nplain three\\n'\n"
                                          "while :; do sleep 0.05; done\n"_qs);
    auto panel = makePanel();
    EXPECT_EQ(panel->consoleEmptyText(), u"Start streaming to capture logs"_qs);
    EXPECT_EQ(panel->streamButton().text(), u"Stream"_qs);
    panel->streamButton().click();
    EXPECT_EQ(panel->streamButton().text(), u"Stop"_qs);
    ASSERT_TRUE(waitUntil([&] { return panel->consoleList().count() == 3; }));
    EXPECT_EQ(panel->consoleList().item(2)->text(), u"plain three"_qs);

    ASSERT_EQ(panel->levelChips().size(), 6);
    panel->levelChips().at(4)->click(); // Error
    ASSERT_EQ(panel->consoleList().count(), 1);
    EXPECT_EQ(panel->consoleList().item(0)->text(), u"kernel: Error one"_qs);
    panel->levelChips().at(0)->click(); // All
    panel->filterField().setText(u"NOTICE"_qs);
    ASSERT_EQ(panel->consoleList().count(), 1);
    panel->filterField().clear();
    test::saveScreenshot(*panel, u"log_viewer_panel_filled"_qs);

    // Rows select and copy as text.
    panel->consoleList().item(0)->setSelected(true);
    panel->consoleList().item(2)->setSelected(true);
    panel->copySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), u"kernel: Error one\nplain three"_qs);

    panel->streamButton().click();
    EXPECT_FALSE(panel->service().isStreaming());
    EXPECT_EQ(panel->streamButton().text(), u"Stream"_qs);
    panel->clearButton().click();
    EXPECT_EQ(panel->consoleEmptyText(), u"Start streaming to capture logs"_qs);
}

TEST_F(LogViewerPanelTest, AJournalThatEndsOrIsMissingSaysWhyAndTheListFollowsTheNewest) {
    FakeProgram journal(u"journalctl"_qs, u"i=0; while [ $i -lt 5003 ]; do echo \"line $i\"; i=$((i+1)); done\n"_qs);
    auto panel = makePanel();
    panel->streamButton().click();
    ASSERT_TRUE(waitUntil([&] { return !panel->service().isStreaming(); }));
    EXPECT_EQ(panel->consoleList().count(), LogService::kMaxEntries);
    EXPECT_EQ(panel->consoleList().item(LogService::kMaxEntries - 1)->text(), u"line 5002"_qs);
    QScrollBar* bar = panel->consoleList().verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(panel->streamButton().text(), u"Stream"_qs);

    panel->clearButton().click();
    EXPECT_EQ(panel->consoleEmptyText(), u"journalctl ended (status 0)"_qs);
}

TEST_F(LogViewerPanelTest, CrashRowsExpandToTheBacktraceOrTheFirstCharactersOfTheReport) {
    auto panel = makePanel();
    panel->setSelectedTab(LogTab::crashes);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->crashesEmptyText(), u"No recent crash reports"_qs);
    test::saveScreenshot(*panel, u"log_viewer_panel_crashes_empty"_qs);

    QDir().mkpath(reports());
    // 1,999 letters, then an emoji of two code units: the cut keeps it whole.
    QString raw = u"Process: Long\n"_qs + QString(1999 - 14, u'x') + u"👍🏽tail"_qs;
    QFile longReport(reports() + u"/a.ips"_qs);
    ASSERT_TRUE(longReport.open(QIODevice::WriteOnly));
    longReport.write(raw.toUtf8());
    longReport.close();
    QFile trace(reports() + u"/b.ips"_qs);
    ASSERT_TRUE(trace.open(QIODevice::WriteOnly));
    trace.write("Process: Traced\nException Type: EXC_BAD_ACCESS\nThread 0 Crashed:\n0 frame\n\nrest\n");
    trace.close();

    panel->service().loadCrashReports();
    ASSERT_TRUE(waitUntil([&] { return panel->crashRows().size() == 2; }));
    CrashReportRow* traced = panel->crashRows().at(0);
    CrashReportRow* longer = panel->crashRows().at(1);
    EXPECT_FALSE(traced->elapsedLabel().text().isEmpty());
    traced->header().click();
    ASSERT_NE(traced->detail(), nullptr);
    EXPECT_TRUE(traced->detail()->isReadOnly());
    EXPECT_EQ(traced->detail()->toPlainText(), u"Thread 0 Crashed:\n0 frame\n"_qs);
    longer->header().click();
    const QString detail = longer->detail()->toPlainText();
    EXPECT_EQ(Graphemes::count(detail), 2000);
    EXPECT_TRUE(detail.endsWith(u"👍🏽"_qs));
    test::saveScreenshot(*panel, u"log_viewer_panel_crashes_filled"_qs);
}

TEST(CrashReportRowElapsed, NamesTheTimeGone) {
    const Date now = Date::fromReferenceSeconds(100000);
    EXPECT_FALSE(CrashReportRow::elapsed(Date::fromReferenceSeconds(100000 - 300), now).isEmpty());
    EXPECT_NE(CrashReportRow::elapsed(Date::fromReferenceSeconds(100000 - 300), now),
              CrashReportRow::elapsed(Date::fromReferenceSeconds(100000 - 7200), now));
}

} // namespace
} // namespace tolva
