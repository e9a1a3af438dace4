#include "engine/chat_view_model_harness.h"
#include "support/log_capture.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/application_startup_steps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class RecordingQuickChat final : public QuickChatPresenter {
public:
    bool isVisible() const override { return visible; }
    void show() override {
        visible = true;
        ++shown;
    }
    void dismiss() override {
        visible = false;
        ++dismissed;
    }

    bool visible = false;
    int shown = 0;
    int dismissed = 0;
};

class ApplicationStartupStepsTest : public ::testing::Test {
protected:
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    EventBus bus;
    std::unique_ptr<SoftwareUpdateService> updates = std::make_unique<SoftwareUpdateService>();
    GlobalHotkey hotkey;
    RecordingQuickChat quickChat;
    ApplicationStartupSteps steps{ApplicationStartupServices{.connectionMonitor = harness.connection,
                                                             .bus = bus,
                                                             .updateService = *updates,
                                                             .globalHotkey = hotkey,
                                                             .quickChat = quickChat,
                                                             .viewModel = viewModel}};
};

TEST_F(ApplicationStartupStepsTest, TheHotKeyTogglesTheQuickChatPanelWhileTheViewModelLives) {
    steps.installGlobalHotkey();
    hotkey.activate();
    EXPECT_TRUE(quickChat.visible);
    hotkey.activate();
    EXPECT_FALSE(quickChat.visible);
    EXPECT_EQ(quickChat.shown, 1);
    EXPECT_EQ(quickChat.dismissed, 1);

    harness.viewModel.reset();
    hotkey.activate();
    EXPECT_EQ(quickChat.shown, 1);
}

TEST_F(ApplicationStartupStepsTest, AnUpdateCheckRequestReachesTheServiceOnlyWhileItExists) {
    steps.observeUpdateCheck();
    {
        test::LogCapture log;
        bus.post(AppNotification::kCheckForUpdates);
        EXPECT_THAT(log.text(), HasSubstr("Update check requested"));
    }
    updates.reset();
    test::LogCapture log;
    bus.post(AppNotification::kCheckForUpdates);
    EXPECT_THAT(log.text(), Not(HasSubstr("Update check requested")));
}

} // namespace
} // namespace tolva
