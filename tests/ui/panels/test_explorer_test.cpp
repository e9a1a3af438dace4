// The test explorer over its own service, a Tests/ tree laid out here and a fake
// `swift test` that holds its run until released: content precedence, the
// header during a run, the rows and their buttons, and screenshots.

#include "devservices/test_programs_of_the_app.h"
#include "os/program_paths.h"
#include "panel_fixtures.h"
#include "panel_screenshot.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/qt_printers.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/test_explorer.h"

#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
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
using test::writeFile;

// Each test gets its own project folder and a fake swift found in place of a real one. The view is
// made in the test body, so it is destroyed before the runner and theme it was given.
class TestExplorerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests are written one level below `dir`, so `dir` itself serves as a folder without
        // tests of its own.
        project = dir.filePath(u"project"_qs);
        test::writeMathTests(project);
    }

    // Returns when the first scan has ended and the events still queued after it have been
    // handled, so rows can be read at once.
    std::unique_ptr<TestExplorerView> makeView(const QString& folder) {
        auto view = std::make_unique<TestExplorerView>(theme, folder, programs.runner);
        view->resize(340, 480);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        EXPECT_TRUE(waitUntil([&] { return !view->service().isScanning(); }));
        QCoreApplication::processEvents();
        return view;
    }

    QTemporaryDir dir;
    QString project;
    ThemeManager theme;
    test::ProgramRunnerOfTheApp programs;
    FakeProgram swift{u"swift"_qs, test::kSwiftTestScript};
};

TEST_F(TestExplorerTest, AProjectWithoutTestsShowsTheEmptyStateNotASpinner) {
    const auto view = makeView(dir.path());
    EXPECT_EQ(view->shownState(), u"empty"_qs);
    EXPECT_FALSE(view->showsSpinner());
    EXPECT_TRUE(view->summaryLabel().isHidden());
    test::savePanelScreenshot(*view, u"test_explorer_empty"_qs);
}

TEST_F(TestExplorerTest, TheFirstDiscoveryShowsScanningAndLaterOnesKeepTheTree) {
    // Built here and not by makeView, which would wait until the scan is over and so miss the
    // first state.
    auto view = std::make_unique<TestExplorerView>(theme, project);
    view->show();
    // A small tree may be read before the worker's result is awaited.
    EXPECT_EQ(view->shownState(), view->service().isScanning() ? u"scanning"_qs : u"tree"_qs);
    ASSERT_TRUE(waitUntil([&] { return !view->service().isScanning(); }));
    EXPECT_EQ(view->shownState(), u"tree"_qs);
    view->refreshButton().click();
    // Checked straight after the click, when the new scan may still be running: the rows already
    // known stay in place of the scanning state.
    EXPECT_EQ(view->shownState(), u"tree"_qs);
    ASSERT_TRUE(waitUntil([&] { return !view->service().isScanning(); }));

    // An empty folder keeps the tree; another folder is discovered.
    view->setWorkingDirectory(QString());
    EXPECT_EQ(view->shownState(), u"tree"_qs);
    view->setWorkingDirectory(dir.path());
    // Waits for the state itself, since it changes only once the other folder has been scanned.
    ASSERT_TRUE(waitUntil([&] { return view->shownState() == u"empty"_qs; }));
}

TEST_F(TestExplorerTest, ARunDisablesOnlyRunAllAndFillsTheCounts) {
    const auto view = makeView(project);
    // Two spaces of indent mark each level. The class starts closed, so its three methods appear
    // only in the count 0/3, passed out of all.
    EXPECT_EQ(view->rows(), (QStringList{u"AppTests"_qs, u"  MathTests 0/3"_qs}));
    view->classToggle(u"MathTests"_qs)->click();
    QCoreApplication::processEvents();
    // The open class adds its methods: one target, one class and three methods make 5 rows.
    EXPECT_EQ(view->rows().size(), 5);

    // The fake holds the run until the file "go" appears in the project, so the checks up to
    // writeFile are made while it is surely still running.
    view->runAllButton().click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->runAllButton().isEnabled());
    EXPECT_TRUE(view->showsSpinner());
    EXPECT_TRUE(view->refreshButton().isEnabled());
    ASSERT_NE(view->classRunButton(u"MathTests"_qs), nullptr);
    EXPECT_TRUE(view->classRunButton(u"MathTests"_qs)->isEnabled());
    // Releases the run. The file stays there, so the single run further down is not held.
    writeFile(project + u"/go"_qs, {});
    ASSERT_TRUE(waitUntil([&] { return !view->service().isRunning(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->runAllButton().isEnabled());
    EXPECT_FALSE(view->showsSpinner());
    EXPECT_EQ(view->summaryLabel().text(), u"2 passed, 1 failed"_qs);
    // The class counts passes out of all its methods, 2/3, while the target spells out passes and
    // failures: two methods passed and testDivide failed.
    EXPECT_EQ(view->rows(),
              (QStringList{u"AppTests 2 passed 1 failed"_qs, u"  MathTests 2/3"_qs, u"    testAdd passed"_qs,
                           u"    testSubtract passed"_qs, u"    testDivide failed"_qs}));
    test::savePanelScreenshot(*view, u"test_explorer_filled"_qs);

    TestMethodRow* row = view->methodRow(u"MathTests.testDivide"_qs);
    ASSERT_NE(row, nullptr);
    // isVisibleTo asks whether the button would show if its row did, so the answer does not depend
    // on where the row lies in the scrolled list.
    EXPECT_FALSE(row->runButton().isVisibleTo(row));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->runButton().isVisibleTo(row));
    row->runButton().click();
    ASSERT_TRUE(waitUntil([&] { return !view->service().isRunning(); }));
    // The row is looked up as "MathTests.testDivide", but the filter handed to swift is the bare
    // method name.
    EXPECT_EQ(swift.invocations().last().arguments,
              (QStringList{u"test"_qs, u"--filter"_qs, u"testDivide"_qs}));

    view->targetToggle(u"AppTests"_qs)->click();
    QCoreApplication::processEvents();
    // Closing the target hides the class and the methods under it, yet the target keeps its counts
    // from the full run, also after the single one.
    EXPECT_EQ(view->rows(), QStringList{u"AppTests 2 passed 1 failed"_qs});
}

TEST_F(TestExplorerTest, WithoutSwiftTheSummarySaysSo) {
    const auto view = makeView(project);
    // Takes the fake away after the view has been built and scanned, so the program is found
    // missing when Run All starts and not before.
    ProgramPaths::shared().removeOverride(u"swift"_qs);
    view->runAllButton().click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->summaryLabel().text(), u"swift is not installed"_qs);
    // No run has begun, so the button is free again at once and the rows keep their 0/3.
    EXPECT_TRUE(view->runAllButton().isEnabled());
    EXPECT_EQ(view->rows(), (QStringList{u"AppTests"_qs, u"  MathTests 0/3"_qs}));
    test::savePanelScreenshot(*view, u"test_explorer_error"_qs);
}

} // namespace
} // namespace tolva
