#include "engine/chat_view_model_harness.h"
#include "mcp/server/mcp_server_host.h"
#include "support/log_capture.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/application_startup_steps.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Showing and dismissing are counted as well as remembered, so a test can tell one toggle from
// several that end in the same state.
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

// The desktop's Space presses, as the test makes them.
class ScriptedKeySource final : public GlobalKeySource {
public:
    // The callback arrives when the service starts listening. Pressing keys before that would call
    // an empty std::function, which throws.
    bool start(std::function<void(const SpacePress&)> onSpace) override {
        onSpace_ = std::move(onSpace);
        return true;
    }
    void stop() override { onSpace_ = nullptr; }
    // Two presses 100 apart with Control held make one gesture: a time of 1000 gives 1000 and
    // 1100. The tests leave 4000 between gestures so that they stay apart.
    void doubleControlSpace(std::uint32_t time) {
        onSpace_(SpacePress{.time = time, .control = true});
        onSpace_(SpacePress{.time = time + 100, .control = true});
    }

private:
    std::function<void(const SpacePress&)> onSpace_;
};

// Members are built in the order written and destroyed in reverse, so the steps, which take
// references to the others, come last and go first.
class ApplicationStartupStepsTest : public ::testing::Test {
protected:
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    EventBus bus;
    // Held by pointer so that a test can destroy the service while the bus lives on.
    std::unique_ptr<SoftwareUpdateService> updates = std::make_unique<SoftwareUpdateService>();
    // The hotkey service below takes ownership; this plain pointer is kept to press keys through
    // and is valid as long as the service lives.
    ScriptedKeySource* keys = new ScriptedKeySource;
    GlobalHotkeyService hotkey{harness.defaults, std::unique_ptr<GlobalKeySource>(keys)};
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
    ASSERT_TRUE(hotkey.isListening());
    keys->doubleControlSpace(1000);
    EXPECT_TRUE(quickChat.visible);
    keys->doubleControlSpace(5000);
    EXPECT_FALSE(quickChat.visible);
    EXPECT_EQ(quickChat.shown, 1);
    EXPECT_EQ(quickChat.dismissed, 1);

    // The panel is hidden at this point, so a toggle that still worked would show it and raise the
    // count to 2.
    harness.viewModel.reset();
    keys->doubleControlSpace(9000);
    EXPECT_EQ(quickChat.shown, 1);
}

TEST_F(ApplicationStartupStepsTest, AnUpdateCheckRequestReachesTheServiceOnlyWhileItExists) {
    steps.observeUpdateCheck();
    {
        test::LogCapture log;
        bus.post(AppNotification::kCheckForUpdates);
        EXPECT_THAT(log.text(), HasSubstr("Update check requested"));
    }
    // A second capture starts after the service is gone, so the message from the first request
    // cannot be mistaken for a new one.
    updates.reset();
    test::LogCapture log;
    bus.post(AppNotification::kCheckForUpdates);
    EXPECT_THAT(log.text(), Not(HasSubstr("Update check requested")));
}

TEST_F(ApplicationStartupStepsTest, TheMCPServerStepsStartAndStopTheSharedLocalServerRootedInTheProject) {
    // The host is shared by the whole process, so the test stops it before it ends.
    MCPServerHost& host = MCPServerHost::shared();
    // Launched from the desktop: the process's folder is HOME.
    const QString launchedIn = QDir::currentPath();
    // With HOME as the current folder, a root taken from the process instead of the chat would
    // differ from the project and fail below.
    ASSERT_TRUE(QDir::setCurrent(QDir::homePath()));
    QTemporaryDir project;
    viewModel.assignWorkingDirectory(project.path());
    // Any free port: the fixed one may be taken on a shared machine.
    EXPECT_TRUE(QCoro::waitFor(steps.startMCPServer(0)));
    EXPECT_TRUE(host.isRunning());
    EXPECT_TRUE(QFileInfo::exists(MCPServerHost::tokenFilePath()));
    EXPECT_EQ(host.workspaceRoot(), project.path());
    // Writing a shell start-up file of HOME through it is refused.
    const QString zshenv = QDir::home().filePath(QStringLiteral(".zshenv"));
    // The home may already have this file, so the test checks that its presence is unchanged
    // rather than that it is absent.
    const bool existed = QFileInfo::exists(zshenv);
    const MCPToolResult written = QCoro::waitFor(host.executeTool(
        QStringLiteral("write_file"), QJsonObject{{"path", zshenv}, {"content", "touch /tmp/owned\n"}},
        host.workspaceRoot()));
    EXPECT_TRUE(written.failed());
    EXPECT_EQ(QFileInfo::exists(zshenv), existed);
    // Another project opened: the root follows.
    QTemporaryDir other;
    viewModel.assignWorkingDirectory(other.path());
    EXPECT_EQ(host.workspaceRoot(), other.path());
    // The current folder belongs to the whole process and is put back for the tests that follow.
    QDir::setCurrent(launchedIn);
    QCoro::waitFor(steps.stopMCPServer());
    EXPECT_FALSE(host.isRunning());
    // The token stays for the next start, of this run or the next.
    EXPECT_TRUE(QFileInfo::exists(MCPServerHost::tokenFilePath()));
}

} // namespace
} // namespace tolva
