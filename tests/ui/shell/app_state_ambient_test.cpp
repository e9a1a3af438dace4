// The application's wiring of the learning tools and the ambient services.

#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "ui/shell/app_state.h"
#include "ui/shell/application_startup_steps.h"

#include <QCoroTask>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// The learning tools change the agent's own state, which is asked about: the
// user lets each call go ahead.
QString callThroughTheDispatcher(ChatViewModel& vm, const QString& tool, const QString& arguments) {
    // The offer names just the tool under call, as a built-in, so the dispatcher is handed no
    // other tool.
    OfferedTools offered;
    offered.builtInNames.insert(tool);
    // Held as a task instead of awaited here: the call may stop to ask for approval, and the
    // answer comes from the polling below on this same thread.
    QCoro::Task<QString> call =
        vm.executeToolCall(tool, arguments, offered, CancellationToken(), std::nullopt);
    EXPECT_TRUE(test::waitUntil([&] {
        // Looked up afresh on each poll, so a call that asks nothing passes straight through and
        // one that asks twice is answered twice. The id ties the answer to the request just seen.
        if (const auto& asked = vm.pendingSystemRunApproval()) {
            vm.respondToSystemRunApproval(SystemRunApprovalResponse::allowOnce, asked->id);
        }
        return call.isReady();
    }));
    // A call still unfinished at the timeout yields a marker text, since waiting on it here could
    // block with nobody left to answer; the caller's comparison then fails readably.
    return call.isReady() ? QCoro::waitFor(std::move(call)) : QStringLiteral("<still running>");
}

TEST(AppStateAmbient, TheLearningToolsReachTheBrainStoresAndTheChat) {
    test::ViewModelHarness harness;
    harness.prepareRegistry();
    AppState state(harness.dependencies());
    ChatViewModel& vm = state.viewModel();
    const QString project =
        QFileInfo(harness.home.write(QStringLiteral("work/app/README.md"), "")).canonicalPath();
    vm.setWorkingDirectory(project);

    EXPECT_TRUE(
        callThroughTheDispatcher(vm, QStringLiteral("add_goal"), QStringLiteral(R"({"title":"Ship it"})"))
            .startsWith(QStringLiteral("Goal queued: \"Ship it\" [ship-it] priority 1.")));
    // No message has been sent in this test, so there is no finished run and the fixed text comes
    // back.
    EXPECT_EQ(callThroughTheDispatcher(vm, QStringLiteral("reflect"), QStringLiteral("{}")),
              QStringLiteral("No completed runs to reflect on yet."));
    EXPECT_EQ(callThroughTheDispatcher(vm, QStringLiteral("remember"),
                                       QStringLiteral(R"({"content":"Builds use ninja"})")),
              QStringLiteral("Remembered (project tier): Builds use ninja"));
    // Counted through the view model's own memory, which shows that the tool wrote to the store
    // the chat uses.
    EXPECT_EQ(QCoro::waitFor(vm.advancedMemory()->projectCount()), 1);
}

TEST(AppStateAmbient, TheAwarenessFollowsTheChatFolderAndTheStartUpStartsTheDesktopMonitor) {
    test::ViewModelHarness harness;
    harness.prepareRegistry();
    // Set before AppState is built, so the service finds the setting already on.
    harness.defaults.set(AmbientCodeAwarenessService::kEnabledKey, true);
    AppState state(harness.dependencies());
    const QString project =
        QFileInfo(harness.home.write(QStringLiteral("work/app/main.py"), "")).canonicalPath();
    // The folder goes to the follower but is read back from the awareness service, so the link
    // between the two is what gets checked.
    state.ambientFolderFollower().setWorkingDirectory(project);
    EXPECT_EQ(state.ambientCodeAwareness().workingDirectory(), project);
    EXPECT_NE(state.ambientCodeAwareness().folderWatch(), nullptr);

    // Building AppState must leave the monitor idle; the check after the step then credits the
    // start to startDesktopMonitor.
    EXPECT_FALSE(state.ambientMonitor().isMonitoring());
    ApplicationStartupSteps steps(ApplicationStartupServices{.connectionMonitor = harness.connection,
                                                             .bus = EventBus::shared(),
                                                             .updateService = state.updateService(),
                                                             .globalHotkey = state.globalHotkey(),
                                                             .quickChat = QuickChatPresenter::none(),
                                                             .viewModel = state.viewModel(),
                                                             .ambientMonitor = &state.ambientMonitor()});
    steps.startDesktopMonitor();
    EXPECT_TRUE(state.ambientMonitor().isMonitoring());
}

} // namespace
} // namespace tolva
