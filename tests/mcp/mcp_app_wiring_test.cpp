// The MCP client as the application has it: AppState's view model reads the
// servers file, offers the tools of the enabled servers through the shared
// connection manager and routes the model's calls to them.
#include "engine/chat_view_model_harness.h"
#include "mcp/mcp_connection_manager.h"
#include "ui/shell/app_state.h"

#include "mcp_test_peers.h"
#include "support/qt_printers.h"

#include <QCoroTask>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using testing::UnorderedElementsAre;

TEST(MCPInTheApp, AnEnabledServersToolsAreOfferedAndCalledThroughTheAppsWiring) {
    test::ViewModelHarness harness;
    harness.prepareRegistry();
    test::FaultServer server(QStringLiteral("normal"));
    MCPServerConfig off = server.config(QStringLiteral("off"));
    off.enabled = false;
    MCPServerConfigStorage::save({server.config(QStringLiteral("faults")), off});

    AppState app(harness.dependencies());
    ChatViewModel& viewModel = app.viewModel();
    const OfferedTools offered = QCoro::waitFor(viewModel.loadMCPTools());
    EXPECT_THAT(offered.mcpRoutes.keys(),
                UnorderedElementsAre(QStringLiteral("mcp_faults_echo"), QStringLiteral("mcp_faults_env")));
    EXPECT_EQ(offered.mcpRoutes.value(QStringLiteral("mcp_faults_echo")),
              (McpToolRoute{QStringLiteral("faults"), QStringLiteral("echo")}));

    const QString answer = QCoro::waitFor(viewModel.executeToolCall(
        QStringLiteral("mcp_faults_echo"), QStringLiteral(R"({"text": "from the app"})"), offered, CancellationToken(),
        std::nullopt));
    EXPECT_EQ(answer, QStringLiteral("Echo: from the app"));
    // One child for the listing and the call; the disabled server never started.
    EXPECT_EQ(server.pids().size(), 1);
    QCoro::waitFor(MCPConnectionManager::shared().closeAll());
}

} // namespace
} // namespace tolva
