// The proactive engine as the application installs it: over the chat's own
// activity log, with the daemon's jobs on its scheduler and the next steps in the chat.

#include "engine/chat_view_model_harness.h"
#include "ui/shell/app_state.h"
#include "ui/shell/application_startup_steps.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(AppStateProactive, TheStartUpStepsBootstrapTheEngineOverTheChatsActivityAndTheDaemon) {
    test::ViewModelHarness harness;
    // The registry is prepared before harness.dependencies() is taken, since AppState is built
    // from what the harness holds at that moment.
    harness.prepareRegistry();
    AppState state(harness.dependencies());
    EventBus bus;
    SoftwareUpdateService updates;
    // The monitor, engine and daemon handed to the steps are the ones state owns, so what the
    // steps start can be checked through engine below.
    ApplicationStartupSteps steps{ApplicationStartupServices{.connectionMonitor = harness.connection,
                                                             .bus = bus,
                                                             .updateService = updates,
                                                             .globalHotkey = state.globalHotkey(),
                                                             .quickChat = QuickChatPresenter::none(),
                                                             .viewModel = state.viewModel(),
                                                             .ambientMonitor = &state.ambientMonitor(),
                                                             .proactiveEngine = &state.proactiveEngine(),
                                                             .daemon = &state.daemon()}};
    ProactiveEngine& engine = state.proactiveEngine();
    // Building AppState leaves the scheduler stopped; it runs only once the two steps below have
    // been called.
    EXPECT_FALSE(engine.cronScheduler().isRunning());
    steps.bootstrapProactiveEngine();
    steps.connectAutonomousLoop();
    EXPECT_TRUE(engine.cronScheduler().isRunning());
    ASSERT_TRUE(engine.cronScheduler().job(QStringLiteral("daemon-cycle")));
    // The daemon's jobs are found by name on the engine's own scheduler; 3600 seconds makes this
    // one hourly.
    EXPECT_EQ(engine.cronScheduler().job(QStringLiteral("daemon-immune"))->schedule.seconds, 3600);

    ActivityStore& activity = *state.viewModel().activityStore();
    activity.append(ActivityEntry{QUuid::createUuid(), harness.clock.now(), QStringLiteral("run_tests"),
                                  QStringLiteral("2 failed"), false, std::nullopt, std::nullopt});
    // The suggestion may need the event loop to arrive. At most five passes are made, ending at
    // the first suggestion, so a missing one fails the size check instead of hanging.
    for (int i = 0; i < 5 && engine.pendingSuggestions().isEmpty(); ++i) {
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(engine.pendingSuggestions().size(), 1);
    EXPECT_EQ(engine.pendingSuggestions()[0].title, QStringLiteral("Test Failure"));

    // The menu-bar extra's next steps now come from the same log.
    activity.append(ActivityEntry{QUuid::createUuid(), harness.clock.now(), QStringLiteral("edit_file"),
                                  QString(), true, std::nullopt,
                                  ActivityEntry::Metadata{QStringLiteral("src/main.py"), std::nullopt}});
    // The check for an empty list stops the test before index 0 is read.
    ASSERT_FALSE(state.viewModel().suggestions().isEmpty());
    EXPECT_EQ(state.viewModel().suggestions()[0].id, QStringLiteral("run_tests"));

    // Switching the engine off stops its scheduler at once and stores false under its key, so the
    // choice is kept in the defaults.
    engine.setEnabled(false);
    EXPECT_FALSE(engine.cronScheduler().isRunning());
    EXPECT_EQ(harness.defaults.boolean(ProactiveEngine::kEnabledKey), false);
}

} // namespace
} // namespace tolva
