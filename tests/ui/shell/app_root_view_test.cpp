#include "engine/chat_view_model_harness.h"
#include "ui/onboarding/onboarding_view.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/app_root_view.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/content_view.h"
#include "ui/shell/first_launch_seeding.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

class RecordingWindows final : public WindowOpener {
public:
    void openWindow(const QString& identifier) override { opened.append(identifier); }
    QStringList opened;
};

class AppRootViewTest : public ::testing::Test {
public:
    // The root view of a launch whose settings, key and files the test prepared.
    AppRootView& launch() {
        ChatViewModel& viewModel = harness.viewModel ? *harness.viewModel : harness.start();
        localModels = std::make_unique<MultiProviderAIService>(*harness.registry, harness.defaults);
        view = std::make_unique<AppRootView>(AppRootViewDependencies{.viewModel = viewModel,
                                                                     .frameLoop = frameLoop,
                                                                     .themeManager = theme,
                                                                     .layoutOptions = layout,
                                                                     .defaults = harness.defaults,
                                                                     .clock = harness.clock,
                                                                     .windows = windows,
                                                                     .bus = bus,
                                                                     .registry = *harness.registry,
                                                                     .localModels = *localModels});
        view->show();
        return *view;
    }

    bool onboardingCompleted() const { return AppSettings::hasCompletedOnboarding(harness.defaults); }

    test::ViewModelHarness harness;
    ThemeManager theme{harness.defaults};
    LayoutOptions layout{harness.defaults};
    FrameLoopService frameLoop{harness.clock};
    EventBus bus;
    RecordingWindows windows;
    std::unique_ptr<MultiProviderAIService> localModels;
    std::unique_ptr<AppRootView> view;
};

TEST_F(AppRootViewTest, AFirstLaunchShowsOnboardingUntilItCompletesThenTheMainContent) {
    harness.defaults.set(AppSettings::kShowWelcomeWindowOnLaunchKey, false);
    AppRootView& root = launch();
    // The launch's own empty conversation is no sign of an earlier user.
    ASSERT_EQ(harness.viewModel->conversations().size(), 1);
    EXPECT_EQ(root.content(), AppRootView::Content::onboarding);
    EXPECT_FALSE(onboardingCompleted());
    EXPECT_TRUE(windows.opened.isEmpty());

    auto* wizard = qobject_cast<OnboardingView*>(root.contentWidget());
    ASSERT_NE(wizard, nullptr);
    wizard->completeOnboarding();
    EXPECT_TRUE(onboardingCompleted());
    EXPECT_EQ(root.content(), AppRootView::Content::working);
    EXPECT_NE(qobject_cast<ContentView*>(root.contentWidget()), nullptr);
    // Just onboarded without a project: the welcome window, whatever the launch setting says.
    EXPECT_EQ(windows.opened, QStringList{WindowOpener::kWelcomeWindow});

    // Restarting onboarding from the settings brings a fresh wizard back at once.
    const QPointer<QWidget> content = root.contentWidget();
    harness.defaults.set(AppSettings::kHasCompletedOnboardingKey, false);
    EXPECT_EQ(root.content(), AppRootView::Content::onboarding);
    EXPECT_NE(qobject_cast<OnboardingView*>(root.contentWidget()), nullptr);
    EXPECT_TRUE(content.isNull());

    root.seeding().waitForFinished();
    EXPECT_TRUE(QFileInfo::exists(FirstLaunchSeeding::globalMindPath()));
}

// A user of an earlier version has no onboarding flag; the launch sets it and,
// since that is a change of it, opens the welcome window for a user without a
// project, whatever the launch setting says.
void expectOnboardingSkipped(AppRootViewTest& test, AppRootView& root) {
    EXPECT_TRUE(test.onboardingCompleted());
    EXPECT_EQ(root.content(), AppRootView::Content::working);
    EXPECT_TRUE(test.windows.opened.contains(WindowOpener::kWelcomeWindow));
}

TEST_F(AppRootViewTest, AUserWithAConfiguredProviderSkipsOnboarding) {
    harness.defaults.set(AppSettings::kShowWelcomeWindowOnLaunchKey, false);
    harness.prepareRegistry().updateProviderConfiguration(AIProvider::anthropic,
                                                          QStringLiteral("sk-ant-test"), std::nullopt);
    expectOnboardingSkipped(*this, launch());
}

TEST_F(AppRootViewTest, AUserWithASavedConversationSkipsOnboarding) {
    harness.defaults.set(AppSettings::kShowWelcomeWindowOnLaunchKey, false);
    harness.writeConversationsFile(test::conversationsFixture("minimal.json"));
    expectOnboardingSkipped(*this, launch());
}

TEST_F(AppRootViewTest, ALaterLaunchOpensTheWelcomeWindowOnlyWhenAskedAndNoProjectIsOpen) {
    struct Case {
        const char* name;
        bool showOnLaunch;
        QString workingDirectory;
        bool opens;
    };
    const Case cases[] = {
        {"asked, no project", true, QString(), true},
        {"not asked", false, QString(), false},
        {"asked, a project open", true, QStringLiteral("/tmp/project"), false},
    };
    for (const Case& c : cases) {
        view.reset();
        harness.viewModel.reset();
        windows.opened.clear();
        harness.defaults.set(AppSettings::kHasCompletedOnboardingKey, true);
        harness.defaults.set(AppSettings::kShowWelcomeWindowOnLaunchKey, c.showOnLaunch);
        harness.defaults.set(ChatViewModel::kWorkingDirectoryKey, c.workingDirectory);

        launch();
        EXPECT_EQ(windows.opened.contains(WindowOpener::kWelcomeWindow), c.opens) << c.name;
    }
}

TEST_F(AppRootViewTest, WhatsNewOpensOverOnboardingAndGoesWhenDismissed) {
    AppRootView& root = launch();
    ASSERT_EQ(root.content(), AppRootView::Content::onboarding);

    bus.post(AppNotification::kWhatsNew);
    ASSERT_NE(root.whatsNewSheet(), nullptr);
    EXPECT_TRUE(root.whatsNewSheet()->isVisible());
    bus.post(AppNotification::kWhatsNew);
    EXPECT_EQ(root.findChildren<WhatsNewSheet*>().size(), 1);

    EXPECT_EQ(root.whatsNewSheet()->size(), QSize(WhatsNewSheet::kWidth, WhatsNewSheet::kHeight));
    auto* proceed = root.whatsNewSheet()->findChild<QPushButton*>(QStringLiteral("WhatsNewContinue"));
    ASSERT_NE(proceed, nullptr);
    proceed->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(root.whatsNewSheet(), nullptr);
    EXPECT_EQ(AppRootView::whatsNewFeatures().size(), 10);
}

TEST_F(AppRootViewTest, LeavingTheForegroundStopsARunningClockAndComingBackDoesNotRestartIt) {
    AppRootView& root = launch();
    frameLoop.markStreaming(std::chrono::seconds(5));
    ASSERT_TRUE(frameLoop.isRunning());

    root.applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(frameLoop.isRunning());
    root.applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(frameLoop.isRunning());
}

} // namespace
} // namespace tolva
