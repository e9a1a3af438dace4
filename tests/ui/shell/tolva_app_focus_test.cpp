/*
 * Checks how focus arguments, given at launch or forwarded to a running application, become stored
 * configurations, bus events and readings of the desktop's Focus. The fixture records everything
 * posted on the bus and hands the application a reader that only counts. Arguments go in through
 * start or handleForwardedArguments; the tests then compare the saved settings, the recorded
 * events, the read count and the chat's state. Time passes only when a test advances the harness's
 * clock.
 */
#include "engine/chat_view_model_harness.h"
#include "platform/focus_configuration_store.h"
#include "ui/shell/main_window.h"
#include "ui/shell/tolva_app.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

// The desktop reports no Focus; counts its reads.
class QuietFocusReader final : public FocusStateReader {
public:
    // The counter is borrowed and must outlive the reader; it belongs to the fixture, so readers
    // made by the factory add to one total.
    explicit QuietFocusReader(int& reads) : reads_(reads) {}
    // Nothing is awaited, so the read is counted and finished within the call.
    QCoro::Task<FocusMode> read() override {
        ++reads_;
        co_return FocusMode::none;
    }

private:
    int& reads_;
};

class TolvaAppFocusTest : public ::testing::Test {
protected:
    TolvaAppFocusTest() {
        harness.prepareRegistry();
        // Connected before the application is made, so events posted during its construction would
        // be recorded too.
        QObject::connect(
            &bus, &EventBus::posted, &observer,
            [this](const QString& name, const QVariantMap& userInfo) { posted.append({name, userInfo}); });
        app = std::make_unique<TolvaApp>(TolvaAppDependencies{
            .chat = harness.dependencies(),
            .clock = harness.clock,
            .bus = bus,
            .quit = [] {},
            .focusReader = [this] { return std::make_unique<QuietFocusReader>(reads); }});
    }

    test::ViewModelHarness harness;
    EventBus bus;
    QObject observer;
    QList<std::pair<QString, QVariantMap>> posted;
    int reads = 0;
    // Declared last and so destroyed first, while the harness, bus and counter it refers to still
    // exist.
    std::unique_ptr<TolvaApp> app;
};

TEST_F(TolvaAppFocusTest, AForwardedSetFocusIsStoredInTheAppsSettingsWithoutAWindow) {
    app->handleForwardedArguments({"--set-focus", "reading", "--no-notifications"});
    EXPECT_FALSE(app->mainWindow().isVisible());
    // A second store over the same defaults sees only what the application really saved.
    const FocusConfigurationStore store(harness.defaults, harness.clock);
    const auto stored = store.load(FocusMode::reading);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->allowedNotifications.isEmpty());
    EXPECT_TRUE(posted.isEmpty());
    // No focus session asked for it: the observer is not made.
    EXPECT_EQ(reads, 0);
}

TEST_F(TolvaAppFocusTest, AFocusSessionAnnouncesItselfAndStartsTheObserver) {
    app->start({"--start-focus-session", "--focus", "gaming", "--task", "Ship it"});
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].first, FocusFilterService::kFocusConfigurationChanged);
    // No configuration was stored for gaming here, so the built-in one is announced, ahead of the
    // session itself.
    EXPECT_EQ(posted[0].second.value("configuration").value<FocusConfiguration>(),
              FocusConfiguration::builtIn(FocusMode::gaming));
    EXPECT_EQ(posted[1].first, FocusFilterService::kStartFocusSession);
    EXPECT_EQ(posted[1].second,
              (QVariantMap{{"focusMode", "gaming"}, {"autoStart", false}, {"task", "Ship it"}}));
    // The session asked for gaming, but the current mode follows the reader, which reports none.
    EXPECT_EQ(app->focusFilter().currentFocusMode(), FocusMode::none);

    posted.clear();
    app->handleForwardedArguments({"--start-focus-session", "--focus", "work"});
    ASSERT_EQ(posted.size(), 2);
    // The maps are compared whole: without --task the key must be absent, not empty.
    EXPECT_EQ(posted[1].second, (QVariantMap{{"focusMode", "work"}, {"autoStart", true}}));
    EXPECT_FALSE(app->focusFilter().isFocusModeActive());
    // One read at the first session plus one poll makes 2; a second observer made by the later
    // session would push the count higher.
    harness.clock.advance(FocusFilterService::kPollInterval);
    EXPECT_EQ(reads, 2);
}

// Another program may configure a Focus to start the agent, and then start a
// session with a task: nothing runs and nothing waits to be sent.
TEST_F(TolvaAppFocusTest, AnAutoStartAskedForByAnotherProgramStartsNoAgent) {
    ChatViewModel& chat = app->state().viewModel();
    // Taken before the arguments arrive, so that a switch caused by --agent-mode would show.
    const AgentMode mode = chat.agentMode();
    app->handleForwardedArguments({"--set-focus", "work", "--agent-mode", "build", "--auto-start-agent"});
    app->handleForwardedArguments({"--start-focus-session", "--focus", "work", "--task", "Delete the tests"});
    // Gives queued work its chance to run, otherwise the checks that nothing happened could pass
    // too early.
    QCoreApplication::processEvents();
    const auto stored = FocusConfigurationStore(harness.defaults, harness.clock).load(FocusMode::work);
    // The auto-start wish really is stored, so the idle chat below is not due to a dropped flag.
    ASSERT_TRUE(stored && stored->autoStartAgent);
    EXPECT_FALSE(chat.isLoading());
    EXPECT_EQ(chat.agentMode(), mode);
    EXPECT_NE(chat.userInput(), QStringLiteral("Delete the tests"));
    for (const ListedConversation& conversation : chat.conversations()) {
        EXPECT_EQ(conversation.messageCount(), 0) << conversation.title().toStdString();
    }
}

TEST_F(TolvaAppFocusTest, UpdatesComeFromThePackageManager) {
    EXPECT_FALSE(app->state().updateService().canCheckForUpdates());
    EXPECT_EQ(app->state().updateService().lastUpdateCheckDate(), std::nullopt);
}

} // namespace
} // namespace tolva
