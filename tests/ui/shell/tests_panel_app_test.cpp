// The tests panel as the application wires it: its runs are program starts of
// the app's own gate, under the policy the Security tab edits, and run confined
// to the project, as run_tests runs them.
#include "core/exec_approvals.h"
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "ui/panels/test_explorer.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/content_view.h"
#include "ui/shell/main_window.h"
#include "ui/shell/right_panel_strip.h"
#include "ui/shell/startup_sequence.h"
#include "ui/shell/tolva_app.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::waitUntil;

TEST(TestsPanelInTheApp, ARunIsJudgedByTheAppsPolicyAndThenRunsThePytestFixture) {
    test::ViewModelHarness harness;
    harness.prepareRegistry();
    harness.defaults.set(AppSettings::kHasCompletedOnboardingKey, true);
    const QString project =
        QFileInfo(harness.home.write(QStringLiteral("work/py/pyproject.toml"), "[tool.pytest.ini_options]\n"))
            .canonicalPath();
    // One assertion holds (1 == 1) and one fails (2 == 3), so a real run has to count both
    // outcomes and end as "1 passed, 1 failed".
    test::writeFile(project + QStringLiteral("/test_numbers.py"),
                    "def test_one():\n    assert 1 == 1\n\ndef test_two():\n    assert 2 == 3\n");
    // Saved before the application is built, so the first click is already judged under deny.
    ASSERT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::deny}));
    TolvaApp app(TolvaAppDependencies{.chat = harness.dependencies(), .clock = harness.clock, .quit = [] {}});
    app.state().viewModel().openProject(project);
    app.start({});
    // The splash times out on the harness's clock, so the test advances that clock instead of
    // waiting.
    harness.clock.advance(StartupSequence::kSplashTimeout);
    PanelTabButton* tab = nullptr;
    // The predicate also assigns `tab`, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] {
        return (tab = app.mainWindow().findChild<PanelTabButton*>(QStringLiteral("PanelTabButton_tests")));
    }));
    tab->click();
    TestExplorerView* panel = nullptr;
    // An idle scanner alone could also mean that no scan has begun; asking for targets as well
    // shows that one has delivered.
    ASSERT_TRUE(waitUntil([&] {
        panel = app.mainWindow().findChild<TestExplorerView*>();
        return panel && !panel->service().isScanning() && !panel->service().targets().isEmpty();
    }));
    // Only the text before the first space is compared, so anything the row shows after the file
    // name does not matter.
    EXPECT_EQ(panel->rows().value(0).section(u' ', 0, 0), QStringLiteral("test_numbers.py"));

    // The policy says no: nothing runs, and the panel says so.
    panel->runAllButton().click();
    ASSERT_TRUE(waitUntil([&] { return !panel->service().isRunning(); }));
    EXPECT_FALSE(panel->summaryLabel().text().isEmpty());
    EXPECT_FALSE(panel->summaryLabel().text().contains(u"passed"));

    // The same panel and application carry on: the new policy has to take effect on the next
    // click, without a restart.
    ASSERT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::allow}));
    panel->runAllButton().click();
    // Here pytest really starts as a process, hence the far longer limit than the default.
    ASSERT_TRUE(waitUntil([&] { return !panel->service().isRunning(); }, std::chrono::minutes(5)));
    EXPECT_EQ(panel->summaryLabel().text(), QStringLiteral("1 passed, 1 failed"));
}

} // namespace
} // namespace tolva
