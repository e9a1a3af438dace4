// The MCP client as the application has it: AppState's view model reads the
// servers file, offers the tools of the enabled servers through the shared
// connection manager and routes the model's calls to them.
#include "engine/agent_scenario.h"
#include "engine/chat_view_model_harness.h"
#include "mcp/mcp_connection_manager.h"
#include "mcp/server/mcp_server_host.h"
#include "mcp_test_peers.h"
#include "support/qt_printers.h"
#include "ui/shell/app_state.h"
#include "ui/shell/application_startup_steps.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using testing::HasSubstr;
using testing::UnorderedElementsAre;

QString everythingServer() {
    return test::peerFile(QStringLiteral("@modelcontextprotocol/server-everything/dist/index.js"));
}

// The reference server over stdio, under the id "ev".
MCPServerConfig everything() {
    return MCPServerConfig{
        QStringLiteral("ev"), QStringLiteral("ev"), true,
        MCPServerConfig::Stdio{test::peerNode(), {everythingServer(), QStringLiteral("stdio")}}};
}

// An Anthropic answer that calls one tool, or that only says `text`.
QByteArray anthropicToolCall(const QString& id, const QString& name) {
    const QJsonObject start{
        {"type", "content_block_start"},
        {"index", 0},
        {"content_block",
         QJsonObject{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", QJsonObject()}}}};
    return "event: message_start\ndata: "
           "{\"type\":\"message_start\",\"message\":{\"id\":\"m\",\"type\":\"message\","
           "\"role\":\"assistant\",\"content\":[],\"usage\":{\"input_tokens\":1,\"output_tokens\":1}}}\n\n"
           "event: content_block_start\ndata: " +
           QJsonDocument(start).toJson(QJsonDocument::Compact) +
           "\n\nevent: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
           "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\"},"
           "\"usage\":{\"output_tokens\":1}}\n\nevent: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
}

// The app connects its servers in the background: a test that needs one's tools
// waits for it to settle, and it must have come up.
::testing::AssertionResult settledReady(AppState& app, const QString& id) {
    const auto settled = [&] {
        const std::optional<MCPServerStatus> status = app.mcpServers().status(id);
        return status && status->kind != MCPServerStatus::Kind::connecting;
    };
    if (!test::pumpUntil(settled, 60000)) {
        return ::testing::AssertionFailure() << "still connecting";
    }
    const MCPServerStatus status = *app.mcpServers().status(id);
    if (status.kind != MCPServerStatus::Kind::ready) {
        return ::testing::AssertionFailure() << status.error.toStdString();
    }
    return ::testing::AssertionSuccess();
}

QByteArray anthropicAnswer() {
    QFile fixture(test::fixturePath(QStringLiteral("streams/anthropic/plain_text.sse")));
    return fixture.open(QIODevice::ReadOnly) ? fixture.readAll() : QByteArray();
}

// The app with its provider on a loopback server and the reference server as
// its one MCP server; the model's turns are scripted.
class MCPResultsInTheApp : public ::testing::Test {
protected:
    void SetUp() override { MCPServerConfigStorage::save({everything()}); }
    void TearDown() override { QCoro::waitFor(MCPConnectionManager::shared().closeAll()); }

    AppState& startWith(AIProvider provider, const QString& model) {
        harness.defaults.set(QStringLiteral("CurrentAIProvider"), rawValue(provider));
        harness.defaults.set(QStringLiteral("CurrentAIModel"), model);
        AIModelRegistry& registry = harness.prepareRegistry();
        registry.updateProviderConfiguration(provider, QStringLiteral("sk-test"),
                                             server.url(QStringLiteral("/v1")).toString());
        registry.updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                             server.url(QStringLiteral("/")).toString());
        app = std::make_unique<AppState>(harness.dependencies());
        EXPECT_TRUE(settledReady(*app, QStringLiteral("ev")));
        return *app;
    }
    void send(const QString& text) {
        app->viewModel().setUserInput(text);
        app->viewModel().sendMessage();
        ASSERT_TRUE(test::pumpUntil([this] { return app->viewModel().isRunTaskFinished(); }, 60000));
    }
    QList<QJsonObject> bodies(const QString& path) const {
        QList<QJsonObject> found;
        for (const test::RecordedRequest& request : server.requests()) {
            if (request.path == path) {
                found.append(QJsonDocument::fromJson(request.body).object());
            }
        }
        return found;
    }

    test::LoopbackHttpServer server;
    test::ViewModelHarness harness;
    std::unique_ptr<AppState> app;
};

TEST_F(MCPResultsInTheApp, TheReferenceServersImageReachesAnImageTakingProviderAsAnImage) {
    startWith(AIProvider::anthropic, QStringLiteral("claude-sonnet-5"));
    server.enqueue("POST", QStringLiteral("/v1/messages"),
                   test::ScriptedResponse::sse(anthropicToolCall(QStringLiteral("toolu_1"),
                                                                 QStringLiteral("mcp_ev_get-tiny-image"))));
    server.enqueue("POST", QStringLiteral("/v1/messages"), test::ScriptedResponse::sse(anthropicAnswer()));
    send(QStringLiteral("show me the image"));

    const QList<QJsonObject> sent = bodies(QStringLiteral("/v1/messages"));
    ASSERT_EQ(sent.size(), 2);
    const QJsonArray turns = sent[1].value("messages").toArray();
    const QJsonObject result = turns.last()["content"].toArray().last().toObject();
    ASSERT_EQ(result.value("type").toString(), QStringLiteral("tool_result"));
    const QJsonArray content = result.value("content").toArray();
    ASSERT_EQ(content.size(), 2);
    EXPECT_THAT(content[0]["text"].toString().toStdString(), HasSubstr("[image: image/png,"));
    EXPECT_EQ(content[1]["type"].toString(), QStringLiteral("image"));
    EXPECT_EQ(content[1]["source"]["type"].toString(), QStringLiteral("base64"));
    EXPECT_EQ(content[1]["source"]["media_type"].toString(), QStringLiteral("image/png"));
    EXPECT_TRUE(content[1]["source"]["data"].toString().startsWith(u"iVBORw0KGgo"));

    // The stored conversation keeps the name, not the bytes.
    app->viewModel().waitForConversationWrites();
    const auto stored = decodeConversationsJson(test::readFile(harness.conversationsPath));
    ASSERT_TRUE(stored && !stored->isEmpty());
    bool named = false;
    for (const Message& message : stored->first().messages) {
        EXPECT_TRUE(message.images.isEmpty());
        named =
            named || (message.role == Message::Role::tool && message.content.contains(u"[image: image/png,"));
    }
    EXPECT_TRUE(named);
    QFile file(harness.conversationsPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("iVBORw0KGgo"));
}

TEST_F(MCPResultsInTheApp, AProviderWithoutImageInputReadsTheImageByName) {
    startWith(AIProvider::openAI, QStringLiteral("gpt-5.2"));
    const QString path = QStringLiteral("/v1/chat/completions");
    server.enqueue(
        "POST", path,
        test::SseScript::toolCall(QStringLiteral("call_1"), QStringLiteral("mcp_ev_get-tiny-image"))
            .response());
    server.enqueue("POST", path, test::SseScript::answer(QStringLiteral("A logo.")).response());
    send(QStringLiteral("show me the image"));

    const QList<QJsonObject> sent = bodies(path);
    ASSERT_EQ(sent.size(), 2);
    const QJsonObject tool = sent[1].value("messages").toArray().last().toObject();
    EXPECT_EQ(tool.value("role").toString(), QStringLiteral("tool"));
    EXPECT_THAT(tool.value("content").toString().toStdString(), HasSubstr("[image: image/png,"));
    EXPECT_FALSE(QJsonDocument(sent[1]).toJson().contains("iVBORw0KGgo"));
}

TEST_F(MCPResultsInTheApp, TheLongRunningToolsProgressShowsOnItsRowWhileItRuns) {
    AppState& state = startWith(AIProvider::openAI, QStringLiteral("gpt-5.2"));
    const QString path = QStringLiteral("/v1/chat/completions");
    server.enqueue("POST", path,
                   test::SseScript::toolCall(QStringLiteral("call_1"),
                                             QStringLiteral("mcp_ev_trigger-long-running-operation"),
                                             QStringLiteral(R"({"duration": 1.5, "steps": 3})"))
                       .response());
    server.enqueue("POST", path, test::SseScript::answer(QStringLiteral("Done.")).response());
    // What the rows were given to draw, each time it changed.
    QList<ToolCallStatus> seen;
    QObject::connect(&state.viewModel(), &ChatViewModel::activeToolCallsChanged, [&] {
        if (!state.viewModel().activeToolCalls().isEmpty()) {
            seen.append(state.viewModel().activeToolCalls().first());
        }
    });
    send(QStringLiteral("run the long one"));

    QList<int> stepsWhileRunning;
    for (const ToolCallStatus& row : seen) {
        if (row.status == ToolCallStatus::ToolRunStatus::running && row.totalSteps == 3) {
            EXPECT_EQ(row.id, QStringLiteral("call_1"));
            EXPECT_DOUBLE_EQ(row.progress, row.currentStepNumber / 3.0);
            if (stepsWhileRunning.isEmpty() || stepsWhileRunning.last() != row.currentStepNumber) {
                stepsWhileRunning.append(row.currentStepNumber);
            }
        }
    }
    // Each report as it came, before the result.
    EXPECT_EQ(stepsWhileRunning, (QList<int>{1, 2, 3}));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last().status, ToolCallStatus::ToolRunStatus::completed);
}

TEST(MCPInTheApp, AnEnabledServersToolsAreOfferedAndCalledThroughTheAppsWiring) {
    test::ViewModelHarness harness;
    harness.prepareRegistry();
    test::FaultServer server(QStringLiteral("normal"));
    MCPServerConfig off = server.config(QStringLiteral("off"));
    off.enabled = false;
    MCPServerConfigStorage::save({server.config(QStringLiteral("faults")), off});

    AppState app(harness.dependencies());
    ASSERT_TRUE(settledReady(app, QStringLiteral("faults")));
    EXPECT_EQ(app.mcpServers().status(QStringLiteral("off")), std::nullopt);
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

// Started by the app's own start-up step from a desktop launch, whose folder is
// HOME: the server serves the open project, its writes are judged by the app's
// gate, and HOME's shell start-up file stays as it was.
TEST(MCPInTheApp, TheLocalServerStartedFromAHomeLaunchServesTheProjectThroughTheAppsGate) {
    test::ViewModelHarness harness;
    harness.prepareRegistry();
    AppState state(harness.dependencies());
    EventBus bus;
    SoftwareUpdateService updates;
    ApplicationStartupSteps steps{ApplicationStartupServices{.connectionMonitor = harness.connection,
                                                             .bus = bus,
                                                             .updateService = updates,
                                                             .globalHotkey = state.globalHotkey(),
                                                             .quickChat = QuickChatPresenter::none(),
                                                             .viewModel = state.viewModel()}};
    const QString launchedIn = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QDir::homePath()));
    const QString zshenv = QDir::home().filePath(QStringLiteral(".zshenv"));
    {
        QFile file(zshenv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("export EDITOR=vi\n");
    }
    QTemporaryDir project;
    const QString root = QFileInfo(project.path()).canonicalFilePath();
    state.viewModel().assignWorkingDirectory(root);
    // Any free port: the fixed one may be taken on a shared machine.
    ASSERT_TRUE(QCoro::waitFor(steps.startMCPServer(0)));
    MCPServerHost& host = MCPServerHost::shared();
    EXPECT_EQ(host.workspaceRoot(), root);
    for (const QString& path : {zshenv, QStringLiteral("~/.zshenv"), QStringLiteral("../../.zshenv")}) {
        const MCPToolResult written = QCoro::waitFor(host.executeTool(
            QStringLiteral("write_file"), QJsonObject{{"path", path}, {"content", "touch ~/owned\n"}},
            host.workspaceRoot()));
        EXPECT_TRUE(written.failed()) << path.toStdString();
    }
    QFile kept(zshenv);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "export EDITOR=vi\n");
    EXPECT_FALSE(QFileInfo::exists(QDir::home().filePath(QStringLiteral("owned"))));
    // The gate is the app's: inside the project a write goes ahead unasked.
    const MCPToolResult inside = QCoro::waitFor(
        host.executeTool(QStringLiteral("write_file"), QJsonObject{{"path", "notes.md"}, {"content", "kept"}},
                         host.workspaceRoot()));
    EXPECT_FALSE(inside.failed()) << inside.modelText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/notes.md")));
    QDir::setCurrent(launchedIn);
    QCoro::waitFor(steps.stopMCPServer());
}

} // namespace
} // namespace tolva
