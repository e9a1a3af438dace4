// The settings window as the application opens it: from the main window's
// requests and the shortcut, over the application's own objects.
#include "engine/agent_scenario.h"
#include "engine/chat_view_model_harness.h"
#include "providers/provider_migration.h"
#include "ui/kit/toggle_switch.h"
#include "ui/onboarding/onboarding_view.h"
#include "ui/settings/brain_advanced_card.h"
#include "ui/settings/brain_settings_view.h"
#include "ui/settings/general_tabs.h"
#include "ui/settings/providers_tab.h"
#include "ui/settings/settings_router.h"
#include "ui/settings/settings_window.h"
#include "ui/settings/soul_editor.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/content_view.h"
#include "ui/shell/main_window.h"
#include "ui/shell/tolva_app.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

// Runs the whole application over the test harness and drives it as a user would, through the main
// window's signals, the shortcut and the window opener. The settings are seeded before the
// application is made, and start-up moves on only when the test advances the manual clock past the
// splash. Events are then pumped until the expected view exists. After that the tests look at the
// settings window the application holds, and at the router, settings and keychain behind it.
class SettingsAppWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The router is shared by the whole process, so a tab left pending by an earlier test
        // would decide where this one opens.
        SettingsRouter::shared().setPendingTab(std::nullopt);
        harness.defaults.set(ProviderMigration::kDoneKey, true);
        // With onboarding done the main window goes on to its content view, which launch() waits
        // for.
        harness.defaults.set(AppSettings::kHasCompletedOnboardingKey, true);
        harness.defaults.set(AppSettings::kShowWelcomeWindowOnLaunchKey, false);
        // The local models are looked for at start-up; the loopback answers.
        harness.prepareRegistry().updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                                              server.url(QStringLiteral("/")).toString());
    }

    // Making is kept apart from starting, and both come after a test's changes to the settings.
    // The quit callback does nothing, so a request to quit cannot end the test process.
    TolvaApp& make() {
        app = std::make_unique<TolvaApp>(TolvaAppDependencies{
            .chat = harness.dependencies(), .clock = harness.clock, .bus = bus, .quit = [] {}});
        return *app;
    }

    // Gives null when the content view does not appear before the pump runs out, so a caller that
    // uses the result checks it first.
    ContentView* launch() {
        make().start({});
        harness.clock.advance(StartupSequence::kSplashTimeout);
        ContentView* content = nullptr;
        // The predicate also stores what it finds, so the last lookup is the value returned.
        test::pumpUntil([&] { return (content = app->mainWindow().findChild<ContentView*>()) != nullptr; });
        return content;
    }

    // Members are destroyed in reverse order: the application goes first, then the bus, the
    // harness and the server it was built over.
    test::LoopbackHttpServer server;
    test::ViewModelHarness harness;
    EventBus bus;
    std::unique_ptr<TolvaApp> app;
};

TEST_F(SettingsAppWiringTest, TheMainWindowsRequestOpensOneWindowOnTheRequestedTab) {
    ContentView* content = launch();
    ASSERT_NE(content, nullptr);

    // The signal is handled before emit returns, so the window can be read on the next line
    // without pumping.
    Q_EMIT content->settingsRequested(QStringLiteral("security"));
    SettingsWindow* settings = app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->selectedTab(), SettingsTab::security);
    // Opening uses up the pending tab; a leftover would steer the next opening as well.
    EXPECT_EQ(SettingsRouter::shared().pendingTab(), std::nullopt);

    // The open window switches in place; no tab keeps the one shown.
    Q_EMIT content->settingsRequested(QStringLiteral("providers"));
    // The same pointer as before: a second request reuses the window and does not open another.
    EXPECT_EQ(app->settingsWindow(), settings);
    EXPECT_EQ(settings->selectedTab(), SettingsTab::providers);
    Q_EMIT content->settingsRequested(std::nullopt);
    EXPECT_EQ(settings->selectedTab(), SettingsTab::providers);
}

TEST_F(SettingsAppWiringTest, CtrlCommaOpensSettingsFromAFreshProfile) {
    // Takes back what SetUp() stored. The main window then shows the onboarding, so launch(),
    // which waits for the content view, does not fit here.
    harness.defaults.remove(AppSettings::kHasCompletedOnboardingKey);
    make().start({});
    harness.clock.advance(StartupSequence::kSplashTimeout);
    ASSERT_TRUE(test::pumpUntil([&] { return app->mainWindow().findChild<OnboardingView*>() != nullptr; }));
    MainWindow& window = app->mainWindow();
    window.activateWindow();
    // Shortcuts are matched against the active window; a key sent before activation could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_NE(app->settingsWindow(), nullptr);
    EXPECT_TRUE(app->settingsWindow()->isVisible());
    EXPECT_EQ(app->settingsWindow()->selectedTab(), SettingsTab::account);
}

TEST_F(SettingsAppWiringTest, RestartOnboardingStoresFalseAndTheNextOpeningStartsFresh) {
    launch();
    app->openWindow(WindowOpener::kSettingsWindow);
    // A QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching a dead window.
    QPointer<SettingsWindow> first = app->settingsWindow();
    // Any tab other than account will do: the last check can then tell a fresh start from a
    // remembered tab.
    first->selectTab(SettingsTab::tools);

    first->restartOnboarding();
    EXPECT_EQ(AppSettings::hasCompletedOnboarding(harness.defaults), false);
    // Without a running event loop a deferred deletion stays queued, so it is delivered here by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(app->settingsWindow(), nullptr);

    app->openWindow(WindowOpener::kSettingsWindow);
    ASSERT_NE(app->settingsWindow(), nullptr);
    EXPECT_EQ(app->settingsWindow()->selectedTab(), SettingsTab::account);
}

TEST_F(SettingsAppWiringTest, TheAboutTabsRestartClosesOnlySettingsAndTheMainWindowShowsTheWizard) {
    launch();
    // Makes sure no wizard is there beforehand; otherwise finding one at the end would prove
    // nothing.
    ASSERT_EQ(app->mainWindow().findChild<OnboardingView*>(), nullptr);
    app->openWindow(WindowOpener::kSettingsWindow);
    QPointer<SettingsWindow> settings = app->settingsWindow();
    settings->selectTab(SettingsTab::about);
    auto* about = qobject_cast<AboutTab*>(settings->tabContent());
    ASSERT_NE(about, nullptr);
    ASSERT_NE(about->restartButton(), nullptr);
    about->restartButton()->click();
    EXPECT_EQ(AppSettings::hasCompletedOnboarding(harness.defaults), false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(settings.isNull());
    EXPECT_TRUE(app->mainWindow().isVisible());
    // The main window changes its view through the event loop, so this is waited for, not checked
    // at once.
    EXPECT_TRUE(test::pumpUntil([&] { return app->mainWindow().findChild<OnboardingView*>() != nullptr; }));
}

TEST_F(SettingsAppWiringTest, AKeySavedInTheWindowConfiguresTheRunningChat) {
    // Stored before launch, so that the application starts with this provider selected and, as
    // checked below, no key for it.
    harness.defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("openai"));
    launch();
    // A reference to the service the running chat already uses. The later check on the same object
    // shows that the key arrives without a restart.
    const MultiProviderAIService& chatService = *app->state().viewModel().aiService();
    ASSERT_FALSE(chatService.isConfigured());

    // The other way to choose a tab: it is left with the router, and the window picks it up as it
    // opens.
    SettingsRouter::shared().setPendingTab(SettingsTab::providers);
    app->openWindow(WindowOpener::kSettingsWindow);
    SettingsWindow& settings = *app->settingsWindow();
    settings.state().setSelectedProvider(AIProvider::openAI);
    auto* providers = qobject_cast<ProvidersTab*>(settings.tabContent());
    ASSERT_NE(providers, nullptr);
    // The check goes nowhere: the address is the loopback's discard port.
    settings.state().setBaseURL(AIProvider::openAI, QStringLiteral("http://127.0.0.1:9/v1"));
    QTest::keyClicks(providers->keyField(), QStringLiteral("sk-live"));
    providers->saveButton()->click();

    // Holds right after the click, before the keyring has stored the key.
    EXPECT_TRUE(chatService.isConfigured());
    // The keyring takes the key on its worker.
    EXPECT_TRUE(test::pumpUntil(
        [&] { return harness.keychain.get(QStringLiteral("OpenAIAPIKey")) == QStringLiteral("sk-live"); }));
    // Waits for the key check to finish, whatever its result, so that it is not still running when
    // the application is torn down.
    test::pumpUntil([&] {
        return settings.state().keyValidation(AIProvider::openAI).kind == KeyValidationState::Kind::result;
    });
}

TEST_F(SettingsAppWiringTest, TheBrainAndSoulTabsAreTheAppsOwnScreens) {
    ContentView* content = launch();
    ASSERT_NE(content, nullptr);
    Q_EMIT content->settingsRequested(QStringLiteral("soul"));
    SettingsWindow* settings = app->settingsWindow();
    ASSERT_NE(qobject_cast<SoulSettingsView*>(settings->tabContent()), nullptr);

    Q_EMIT content->settingsRequested(QStringLiteral("brain"));
    auto* brain = qobject_cast<BrainSettingsView*>(settings->tabContent());
    ASSERT_NE(brain, nullptr);
    // The Eyes switch asks the application's own engine; without an X11
    // display it says so and starts nothing.
    BrainAdvancedCard& card = brain->advancedCard();
    const bool wasOn = card.eyesRow().toggle().isChecked();
    // A switch that starts on is turned off first, so the click that follows always goes from off
    // to on.
    if (wasOn) {
        card.eyesRow().toggle().click();
    }
    card.eyesRow().toggle().click();
    ASSERT_TRUE(test::pumpUntil([&] { return !card.eyesStatus().isHidden(); }));
    // The refusal is checked only where no display is set. With one the outcome depends on the
    // machine, and the test asks only that some status is shown.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        EXPECT_EQ(card.eyesStatus().text(), BrainAdvancedCard::kEyesNoDisplayText);
        EXPECT_FALSE(app->state().eyes().isRunning());
    }
    card.eyesRow().toggle().click();
}

} // namespace
} // namespace tolva
