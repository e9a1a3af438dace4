// The accessibility, App Store and profiling panels over their own models on
// folders laid out here: their states, chips and summaries, the archive log,
// the measurement rows, and screenshots.

#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/files.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/accessibility_audit_view.h"
#include "ui/panels/app_store_tools_view.h"
#include "ui/panels/profiling_panel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using test::FakeProgram;
using test::waitUntil;

// The tests write a few Swift, plist and entitlements files into a temporary folder, show one of
// the three panels on it and press its buttons, tabs and chips. Each panel hands its work to a
// service or recorder that ends through the event loop, so a test waits for that before it reads
// labels and rows. Archiving and build profiling are run without their command line tools, and the
// panels are expected to report this as a result. The pictures go next to the test program, and
// one that cannot be saved fails its test.
void saveShot(QWidget& view, const QString& name) {
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(view.grab().toImage().save(shots + u'/' + name + QStringLiteral(".png")));
}

using test::writeFile;

// The audit and the checklist start when their panel appears, so after this call a test can go
// straight on to wait for their results.
template<typename View> void showView(View& view) {
    view.resize(340, 520);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
}

// The panels are local to each test, so they are destroyed before the theme and the folder that
// they refer to.
struct ProjectToolPanelsTest : ::testing::Test {
    QTemporaryDir dir;
    ThemeManager theme;
};

TEST_F(ProjectToolPanelsTest, TheAuditRunsOnAppearingAndTheChipsFilterTheRows) {
    // The image and the button lack labels and give one critical finding and one warning. B.swift
    // has nothing to report and shows only in the file count.
    writeFile(dir.filePath(QStringLiteral("A.swift")),
              "import SwiftUI\nImage(\"x\")\nButton(action: go) {\n}\n");
    writeFile(dir.filePath(QStringLiteral("B.swift")), "import SwiftUI\n");
    AccessibilityAuditView view(theme, dir.path());
    // Nothing has been scanned yet: building the view is not enough, it has to be shown.
    EXPECT_EQ(view.content(), AccessibilityAuditView::Content::empty);
    showView(view);
    ASSERT_TRUE(waitUntil([&] { return !view.service().isScanning(); }));
    EXPECT_EQ(view.summaryLabels(), (QStringList{"2 files", "1 critical", "1 warnings"}));
    EXPECT_EQ(view.rowMessages(),
              (QStringList{"Image missing accessibility label", "Button may lack accessible label"}));
    saveShot(view, QStringLiteral("accessibility_panel_filled"));

    QStringList chips;
    for (const QPushButton* chip : view.chips()) {
        chips.append(chip->text());
    }
    EXPECT_EQ(chips, (QStringList{"All", "Missing Label", "Missing Hint", "Touch Target", "Contrast",
                                  "Dynamic Type", "Image Label"}));
    // The numbers are positions in the chip list above: 6 is Image Label, 5 Dynamic Type, 2
    // Missing Hint and 0 All. Ending on All shows that filtering hides findings and does not drop
    // them.
    const std::pair<int, QStringList> cases[] = {
        {6, {"Image missing accessibility label"}},
        {5, {}},
        {2, {}},
        {0, {"Image missing accessibility label", "Button may lack accessible label"}},
    };
    for (const auto& [chip, rows] : cases) {
        view.chips()[chip]->click();
        EXPECT_EQ(view.rowMessages(), rows) << chip;
        // The state goes by the findings and not by the rows that pass the filter, so it stays a
        // list even for the chips that leave no rows.
        EXPECT_EQ(view.content(), AccessibilityAuditView::Content::list) << chip;
        EXPECT_TRUE(view.chips()[chip]->isChecked());
    }

    // An empty folder starts nothing and leaves the results.
    view.setWorkingDirectory(QString());
    EXPECT_FALSE(view.service().isScanning());
    EXPECT_FALSE(view.scanButton().isEnabled());
    // All was the last chip chosen, so the count of two covers every finding of the earlier scan.
    EXPECT_EQ(view.rowMessages().size(), 2);
}

TEST_F(ProjectToolPanelsTest, AnAuditWithoutFindingsShowsTheFileCountOnly) {
    writeFile(dir.filePath(QStringLiteral("A.swift")), "let a = 1\n");
    // The panel is shown without a folder first, so the scan further down is started by
    // setWorkingDirectory on a visible panel and not by its appearing.
    AccessibilityAuditView view(theme, QString());
    showView(view);
    EXPECT_FALSE(view.service().isScanning());
    saveShot(view, QStringLiteral("accessibility_panel_empty"));
    view.setWorkingDirectory(dir.path());
    ASSERT_TRUE(waitUntil([&] { return !view.service().isScanning(); }));
    // Counts of zero are left out of the summary, and the noun stays in the plural even for one
    // file.
    EXPECT_EQ(view.summaryLabels(), QStringList{"1 files"});
    // A finished scan without findings has the same content state as no scan at all; only the
    // summary tells the two apart.
    EXPECT_EQ(view.content(), AccessibilityAuditView::Content::empty);
}

TEST_F(ProjectToolPanelsTest, TheChecklistGroupsByCategoryAndSums) {
    // The plist has a name and a build number but no CFBundleShortVersionString, and the folder
    // has neither an icon nor a privacy manifest, so the list comes out mixed.
    writeFile(dir.filePath(QStringLiteral("Info.plist")),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key><string>A</string>"
              "<key>CFBundleVersion</key><string>7</string></dict></plist>");
    writeFile(dir.filePath(QStringLiteral("App.entitlements")), "");
    AppStoreToolsView view(theme, dir.path());
    showView(view);
    ASSERT_TRUE(waitUntil([&] { return !view.service().isRunning(); }));
    // Rows that begin with "#" are the category headings. The six others are the checks, and the
    // summary adds up to them: 3 + 2 + 1 = 6.
    EXPECT_EQ(view.checklistRows(),
              (QStringList{"# Icons", "App Icon present", "# Privacy", "Privacy manifest", "# Entitlements",
                           "Entitlements file", "# Info.plist", "Bundle display name", "Version number",
                           "Build number"}));
    EXPECT_EQ(view.summaryLabels(), (QStringList{"3 passed", "2 failed", "1 warnings"}));
    saveShot(view, QStringLiteral("app_store_panel_checklist"));

    view.selectTab(AppStoreToolsView::Tab::archive);
    EXPECT_FALSE(view.runChecksButton().isVisibleTo(&view));
    // The scheme is filled in with the name of the project folder.
    EXPECT_EQ(view.schemeField().text(), QFileInfo(dir.path()).fileName());
    view.selectTab(AppStoreToolsView::Tab::checklist);
    EXPECT_TRUE(view.runChecksButton().isVisibleTo(&view));
}

TEST_F(ProjectToolPanelsTest, WithoutAFolderNothingRunsAndArchiveIsOff) {
    AppStoreToolsView view(theme, QString());
    showView(view);
    EXPECT_EQ(view.checklistState(), AppStoreToolsView::Checklist::empty);
    // The button stays enabled without a folder, so it is the click itself that must start
    // nothing. Archive differs: its button is off.
    EXPECT_TRUE(view.runChecksButton().isEnabled());
    view.runChecksButton().click();
    EXPECT_FALSE(view.service().isRunning());
    view.selectTab(AppStoreToolsView::Tab::archive);
    EXPECT_FALSE(view.archiveButton().isEnabled());
    saveShot(view, QStringLiteral("app_store_panel_empty"));
}

TEST_F(ProjectToolPanelsTest, TheFinishedArchiveLogStaysOnScreen) {
    // No xcodebuild on this machine: the log says so and ends failed.
    AppStoreToolsView view(theme, dir.path());
    showView(view);
    // Showing the panel started the checks; they are left to finish before the archive begins.
    ASSERT_TRUE(waitUntil([&] { return !view.service().isRunning(); }));
    view.selectTab(AppStoreToolsView::Tab::archive);
    view.archiveButton().click();
    ASSERT_TRUE(waitUntil([&] { return !view.service().isArchiving(); }));
    const QString log = view.archiveLog().toPlainText();
    EXPECT_TRUE(view.archiveLog().isVisibleTo(&view));
    EXPECT_LT(log.indexOf(u"xcodebuild is not installed"), log.indexOf(u"\u2717 Archive failed"));
    // indexOf gives -1 for a missing text, and -1 would pass the comparison above. Together the
    // two checks prove that both lines are there and in this order.
    EXPECT_GE(log.indexOf(u"xcodebuild is not installed"), 0);
    saveShot(view, QStringLiteral("app_store_panel_archive_error"));
}

TEST_F(ProjectToolPanelsTest, MeasurementRowsShowDurationsInTheirColours) {
    struct Case {
        double seconds;
        const char* badge;
        const char* exact;
        QColor colour;
    };
    const QPalette appearance = theme.appearance();
    // The unit is chosen before rounding: 0.9996 s is below one second, so it shows as 1000ms in
    // orange, while 1.0 s turns to seconds and red. The badge is rounded, 12.34 to 12.3s, but the
    // exact text keeps four decimals. The shortest time has a colour that depends on the
    // appearance, so it is asked for and not written out.
    const Case cases[] = {
        {0.0005, "<1ms", "0.0005s", MeasurementRow::durationColor(0, appearance)},
        {0.25, "250ms", "0.2500s", QColor(255, 149, 0)},
        {0.9996, "1000ms", "0.9996s", QColor(255, 149, 0)},
        {1.0, "1.0s", "1.0000s", QColor(255, 59, 48)},
        {12.34, "12.3s", "12.3400s", QColor(255, 59, 48)},
    };
    for (const Case& c : cases) {
        MeasurementRow row(InlineMeasurement{.label = QStringLiteral("x"), .duration = c.seconds}, theme);
        EXPECT_EQ(row.badgeText(), QString::fromUtf8(c.badge)) << c.seconds;
        EXPECT_EQ(row.badgeColor(), c.colour) << c.seconds;
        ASSERT_EQ(row.details().size(), 2) << c.seconds;
        EXPECT_EQ(row.details().first(), QString::fromUtf8(c.exact)) << c.seconds;
    }
    MeasurementRow withMemory(InlineMeasurement{.duration = 0.1, .memoryDelta = 2048}, theme);
    // The memory change adds a third detail; the rows above, which have none, show two.
    EXPECT_EQ(withMemory.details().size(), 3);
}

TEST_F(ProjectToolPanelsTest, TheProfilingPanelRecordsAMissingSwiftAndHasNoInstruments) {
    ProfilingPanel panel(theme, QString());
    showView(panel);
    EXPECT_FALSE(panel.profileBuildButton().isEnabled());
    EXPECT_FALSE(panel.clearButton().isVisibleTo(&panel));
    saveShot(panel, QStringLiteral("profiling_panel_empty"));
    panel.setWorkingDirectory(dir.path());
    // A click on a disabled button does nothing, and the wait after it would then pass at once, so
    // the test stops here if the folder did not enable it.
    ASSERT_TRUE(panel.profileBuildButton().isEnabled());
    panel.profileBuildButton().click();
    ASSERT_TRUE(waitUntil([&] { return !panel.recorder().isRecording(); }));
    // The sample needs no wait: its row is there when the click returns, after the one from the
    // build.
    panel.sampleButton().click();
    ASSERT_EQ(panel.rows().size(), 2);
    // A missing swift does not go unrecorded: the attempt becomes a measurement whose label gives
    // the reason.
    EXPECT_EQ(panel.recorder().measurements().first().label,
              QStringLiteral("swift build (swift is not installed)"));
    EXPECT_TRUE(panel.clearButton().isVisibleTo(&panel));
    saveShot(panel, QStringLiteral("profiling_panel_filled"));
    panel.clearButton().click();
    EXPECT_TRUE(panel.rows().isEmpty());

    // The build button belongs to the other tab and goes with it. The template names are listed
    // here even though the notice says they cannot be run.
    panel.selectTab(ProfilingPanel::Tab::instruments);
    EXPECT_FALSE(panel.profileBuildButton().isVisibleTo(&panel));
    EXPECT_EQ(panel.instrumentsNotice(), QStringLiteral("Instruments is not available on Linux"));
    EXPECT_EQ(panel.templates(), (QStringList{"Time Profiler", "Allocations", "Leaks", "Network",
                                              "Core Animation", "Energy Log"}));
    saveShot(panel, QStringLiteral("profiling_panel_instruments"));
}

} // namespace
} // namespace tolva
