#include "core/conversation_export.h"
#include "engine/agent_scenario.h"
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "ui/kit/window_placement.h"
#include "ui/onboarding/splash_screen_view.h"
#include "ui/onboarding/welcome_window.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/app_root_view.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/keyboard_shortcut_overlay.h"
#include "ui/shell/main_window.h"
#include "ui/shell/main_window_content.h"
#include "ui/shell/tolva_app.h"

#include <QCoreApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

class TolvaAppTest : public ::testing::Test {
protected:
    TolvaAppTest() {
        harness.prepareRegistry();
        bus.observe(AppNotification::kServiceAsk, &observer, [this](const QVariantMap& userInfo) {
            asked.append(userInfo.value(AppNotification::Key::kText).toString());
        });
    }

    TolvaApp& make() {
        app = std::make_unique<TolvaApp>(TolvaAppDependencies{
            .chat = harness.dependencies(), .clock = harness.clock, .bus = bus, .quit = [this] { ++quits; }});
        return *app;
    }

    MainWindowContent& content() const {
        return *qobject_cast<MainWindowContent*>(app->mainWindow().centralWidget());
    }

    // A working window started, once its splash is on screen.
    QPointer<SplashScreenView> startShowingTheSplash() {
        harness.defaults.set(AppSettings::kHasCompletedOnboardingKey, true);
        make().start({});
        EXPECT_TRUE(test::waitUntil([this] { return content().splash()->isVisible(); }));
        return qobject_cast<SplashScreenView*>(content().splash());
    }

    test::ViewModelHarness harness;
    EventBus bus;
    QObject observer;
    QStringList asked;
    int quits = 0;
    std::unique_ptr<TolvaApp> app;
};

TEST_F(TolvaAppTest, TheMainWindowOpensAtItsDefaultSizeAndStopsAtItsMinimum) {
    TolvaApp& tolva = make();
    tolva.start({});
    MainWindow& window = tolva.mainWindow();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tolva"));
    // As large as the screen lets it open wholly on it.
    const QSize room =
        window.screen()->availableGeometry().size().shrunkBy(WindowPlacement::frameAllowance(window));
    EXPECT_EQ(window.size(), QSize(1100, 700).boundedTo(room).expandedTo(MainWindow::kMinimumSize));
    window.resize(300, 200);
    EXPECT_EQ(window.size(), QSize(800, 550));
}

// The window shows with its splash before the state objects are made; they are
// made once its first frame is drawn, without anything asking for them.
TEST_F(TolvaAppTest, TheStateIsMadeAfterTheWindowsFirstFrame) {
    TolvaApp& tolva = make();
    tolva.start({});
    EXPECT_TRUE(tolva.mainWindow().isVisible());
    EXPECT_NE(content().splash(), nullptr);
    EXPECT_EQ(tolva.quickChatPanel(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return tolva.quickChatPanel() != nullptr; }));
}

// The program's own start: the shell shows the window before the rest of the
// application exists, asks for it when the first frame is drawn (or sooner,
// for a later launch's arguments), and the application takes the shell's window.
TEST_F(TolvaAppTest, TheShellAsksForTheApplicationOnlyOnceItsFirstFrameIsDrawn) {
    for (const bool forwardedFirst : {false, true}) {
        SCOPED_TRACE(forwardedFirst ? "a later launch before the first frame" : "the first frame");
        std::unique_ptr<AppShell> shell;
        std::unique_ptr<TolvaApp> rest;
        int asks = 0;
        shell = std::make_unique<AppShell>(AppShellDependencies{.defaults = harness.defaults,
                                                                .clock = harness.clock,
                                                                .bus = bus,
                                                                .quit = [this] { ++quits; }},
                                           [&]() -> ShellApplication& {
                                               ++asks;
                                               if (!rest) {
                                                   rest = std::make_unique<TolvaApp>(
                                                       *shell,
                                                       TolvaAppDependencies{.chat = harness.dependencies(),
                                                                            .clock = harness.clock,
                                                                            .bus = bus,
                                                                            .quit = [this] { ++quits; }});
                                               }
                                               return *rest;
                                           });
        shell->start();
        EXPECT_TRUE(shell->mainWindow().isVisible());
        EXPECT_EQ(asks, 0);
        if (forwardedFirst) {
            shell->handleForwardedArguments({});
            EXPECT_EQ(asks, 1);
        }
        ASSERT_TRUE(test::waitUntil([&] { return rest && rest->quickChatPanel() != nullptr; }));
        EXPECT_EQ(&rest->mainWindow(), &shell->mainWindow());
        // Its root view, made once the splash ends, shows the application's state.
        harness.clock.advance(StartupSequence::kSplashTimeout);
        ASSERT_TRUE(shell->startupSequence().appLoaded());
        auto* content = qobject_cast<MainWindowContent*>(shell->mainWindow().centralWidget());
        EXPECT_NE(qobject_cast<AppRootView*>(content->rootView()), nullptr);
    }
}

TEST_F(TolvaAppTest, ClosingTheMainWindowQuitsUnlessTheTrayIconIsOn) {
    TolvaApp& tolva = make();
    tolva.start({});
    EXPECT_FALSE(tolva.menuBarExtra().isInserted());

    harness.defaults.set(AppSettings::kShowMenuBarExtraKey, true);
    EXPECT_TRUE(tolva.menuBarExtra().isInserted());
    tolva.mainWindow().close();
    EXPECT_EQ(quits, 0);

    // Removing the icon clears the setting, and then closing quits.
    tolva.menuBarExtra().remove();
    EXPECT_FALSE(AppSettings::showMenuBarExtra(harness.defaults));
    EXPECT_FALSE(tolva.menuBarExtra().isInserted());
    tolva.mainWindow().show();
    tolva.mainWindow().close();
    EXPECT_EQ(quits, 1);
}

// The working content is made behind the splash while it plays, unseen and not
// yet the root view; the app's loading shows that same view, whole.
TEST_F(TolvaAppTest, TheContentIsMadeBehindTheSplashAndShownOnceTheAppHasLoaded) {
    harness.defaults.set(AppSettings::kHasCompletedOnboardingKey, true);
    TolvaApp& tolva = make();
    tolva.start({});
    // The splash's animation, whose frames pace the making, starts on the clock.
    ASSERT_TRUE(test::waitUntil([this] { return content().splash()->isVisible(); }));
    harness.clock.advance(SplashScreenView::kStartDelay);
    const auto madeWhole = [this] { return content().findChild<KeyboardShortcutOverlayView*>() != nullptr; };
    ASSERT_TRUE(test::waitUntil(madeWhole));
    auto* made = content().findChild<AppRootView*>();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(content().rootView(), nullptr);
    EXPECT_FALSE(made->isVisible());
    EXPECT_NE(content().splash(), nullptr);

    harness.clock.advance(StartupSequence::kSplashTimeout);
    EXPECT_EQ(content().rootView(), made);
    EXPECT_EQ(content().findChildren<AppRootView*>().size(), 1);
    EXPECT_EQ(made->content(), AppRootView::Content::working);
    ASSERT_TRUE(test::waitUntil([made] { return made->isVisible(); }));
}

// A splash ended by the time-out while it still shows fades out; one that has
// faded out by its own end goes at once, as fading it again would show nothing.
TEST_F(TolvaAppTest, ASplashEndedWhileItStillShowsFadesOut) {
    const QPointer<SplashScreenView> splash = startShowingTheSplash();
    EXPECT_FALSE(splash->isClear());

    // The time-out, before the animation has even started: the splash still shows.
    harness.clock.advance(StartupSequence::kSplashTimeout);
    ASSERT_NE(content().rootView(), nullptr);
    EXPECT_EQ(content().splash(), static_cast<QWidget*>(splash.data()));
    EXPECT_TRUE(splash->graphicsEffect() != nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return splash.isNull(); }));
    EXPECT_TRUE(content().rootView()->isVisible());
}

TEST_F(TolvaAppTest, ASplashThatHasFadedOutGoesAtItsEnd) {
    const QPointer<SplashScreenView> splash = startShowingTheSplash();
    harness.clock.advance(SplashScreenView::kStartDelay);
    // The animation runs on real time; its end on the clock comes after it.
    ASSERT_TRUE(test::waitUntil([&] { return splash->isClear(); }));
    harness.clock.advance(SplashScreenView::kFinish - SplashScreenView::kStartDelay);
    ASSERT_TRUE(app->startupSequence().appLoaded());
    EXPECT_TRUE(splash.isNull() || (!splash->isVisible() && splash->graphicsEffect() == nullptr));
    ASSERT_TRUE(test::waitUntil([&] { return splash.isNull(); }));
    EXPECT_EQ(content().splash(), nullptr);
    EXPECT_TRUE(content().rootView()->isVisible());
}

TEST_F(TolvaAppTest, AURLOfTheLaunchWaitsForTheRootViewAndLaterOnesGoAtOnce) {
    TolvaApp& tolva = make();
    tolva.start({QStringLiteral("--unknown-flag"), QStringLiteral("tolva://ask?text=early")});
    EXPECT_NE(content().splash(), nullptr);
    EXPECT_EQ(content().rootView(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(asked.isEmpty());

    harness.clock.advance(StartupSequence::kSplashTimeout);
    ASSERT_NE(qobject_cast<AppRootView*>(content().rootView()), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, QStringList{QStringLiteral("early")});

    tolva.mainWindow().hide();
    tolva.handleForwardedArguments({QStringLiteral("tolva://ask?text=forwarded")});
    EXPECT_TRUE(tolva.mainWindow().isVisible());
    EXPECT_EQ(asked, (QStringList{QStringLiteral("early"), QStringLiteral("forwarded")}));
}

TEST_F(TolvaAppTest, AConversationFileOfTheLaunchOrAForwardedOneIsImportedAndShown) {
    const auto file = [this](const QString& title) {
        const Conversation conversation = Conversation::make(title, Date::fromReferenceSeconds(100));
        return std::pair{conversation, harness.home.write(title + QStringLiteral(".tolva"),
                                                          *conversationJson(conversation))};
    };
    const auto [first, firstFile] = file(QStringLiteral("From the launch"));
    const auto [second, secondFile] = file(QStringLiteral("Forwarded"));
    // The chat, not the first-run wizard, is what takes requests from outside.
    harness.defaults.set(AppSettings::kHasCompletedOnboardingKey, true);
    TolvaApp& tolva = make();
    tolva.start({firstFile});
    harness.clock.advance(StartupSequence::kSplashTimeout);
    ChatViewModel& chat = tolva.state().viewModel();
    ASSERT_TRUE(test::pumpUntil(
        [&] { return chat.currentConversation() && chat.currentConversation()->id == first.id; }));
    EXPECT_NE(chat.conversations().find(first.id), nullptr);

    tolva.handleForwardedArguments({secondFile});
    QCoreApplication::processEvents();
    ASSERT_TRUE(chat.currentConversation().has_value());
    EXPECT_EQ(chat.currentConversation()->id, second.id);
    // A relative path means nothing to the running copy, whose folder is its own.
    const qsizetype listed = chat.conversations().size();
    tolva.handleForwardedArguments({QStringLiteral("Forwarded.tolva")});
    QCoreApplication::processEvents();
    EXPECT_EQ(chat.conversations().size(), listed);
}

// A launch that does not show the welcome window never makes it; one that
// shows it makes it then.
TEST_F(TolvaAppTest, TheWelcomeWindowIsMadeOnlyByALaunchThatShowsIt) {
    harness.defaults.set(AppSettings::kHasCompletedOnboardingKey, true);
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown at launch" : "not shown at launch");
        harness.defaults.set(AppSettings::kShowWelcomeWindowOnLaunchKey, shown);
        TolvaApp& tolva = make();
        tolva.start({});
        harness.clock.advance(StartupSequence::kSplashTimeout);
        QWidget* root = content().rootView();
        ASSERT_NE(qobject_cast<AppRootView*>(root), nullptr);
        ASSERT_TRUE(test::waitUntil([root] { return root->isVisible(); }));
        QCoreApplication::processEvents();
        ASSERT_EQ(tolva.welcomeWindow() != nullptr, shown);
        if (shown) {
            EXPECT_TRUE(tolva.welcomeWindow()->isVisible());
        }
    }
}

TEST_F(TolvaAppTest, TheWelcomeAndSettingsWindowsAreSingleWindows) {
    TolvaApp& tolva = make();
    tolva.openWindow(WindowOpener::kWelcomeWindow);
    WelcomeWindowView* welcome = tolva.welcomeWindow();
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->windowTitle(), QStringLiteral("Welcome to Tolva"));
    EXPECT_EQ(welcome->size(), QSize(780, 480));
    welcome->close();
    tolva.openWindow(WindowOpener::kWelcomeWindow);
    EXPECT_EQ(tolva.welcomeWindow(), welcome);
    EXPECT_TRUE(welcome->isVisible());

    // Ctrl+, opens Settings from the welcome window as from the main one.
    EXPECT_EQ(tolva.settingsWindow(), nullptr);
    welcome->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(welcome));
    QTest::keySequence(welcome, WindowOpener::kSettingsKey);
    ASSERT_NE(tolva.settingsWindow(), nullptr);
    EXPECT_TRUE(tolva.settingsWindow()->isVisible());
    // Closing another window never ends the program.
    tolva.settingsWindow()->close();
    EXPECT_EQ(quits, 0);
}

} // namespace
} // namespace tolva
