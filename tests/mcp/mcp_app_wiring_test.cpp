// The MCP client as the application has it: AppState's view model reads the
// servers file, offers the tools of the enabled servers through the shared
// connection manager and routes the model's calls to them.
#include "core/exec_approvals.h"
#include "engine/agent_scenario.h"
#include "engine/chat_view_model_harness.h"
#include "mcp/mcp_connection_manager.h"
#include "mcp/server/mcp_server_host.h"
#include "mcp_test_peers.h"
#include "support/files.h"
#include "support/qt_printers.h"
#include "ui/settings/mcp_servers_tab.h"
#include "ui/shell/app_state.h"
#include "ui/shell/application_startup_steps.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>

namespace tolva {
namespace {

using testing::HasSubstr;
using testing::UnorderedElementsAre;

// Script that node runs as the reference server. everything() passes it "stdio" as a second
// argument to pick the transport.
QString everythingServer() {
    return test::peerFile(QStringLiteral("@modelcontextprotocol/server-everything/dist/index.js"));
}

// The reference server over stdio, under the id "ev".
MCPServerConfig everything() {
    // The id is also the middle part of the names the model sees, so this server's get-tiny-image
    // is scripted below as mcp_ev_get-tiny-image. Changing the id means changing those names too.
    return MCPServerConfig{
        QStringLiteral("ev"), QStringLiteral("ev"), true,
        MCPServerConfig::Stdio{test::peerNode(), {everythingServer(), QStringLiteral("stdio")}}};
}

// An Anthropic answer that calls one tool, or that only says `text`.
QByteArray anthropicToolCall(const QString& id, const QString& name, const QJsonObject& input = {}) {
    // The block opens with an empty input; the real arguments follow in a delta. With an input of
    // {"path": "a"} the delta's partial_json is the text {"path":"a"}, a string holding JSON
    // rather than a nested object.
    const QJsonObject start{
        {"type", "content_block_start"},
        {"index", 0},
        {"content_block",
         QJsonObject{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", QJsonObject()}}}};
    // The input comes as pieces of JSON after the block's start.
    const QJsonObject arguments{
        {"type", "content_block_delta"},
        {"index", 0},
        {"delta", QJsonObject{{"type", "input_json_delta"},
                              {"partial_json",
                               QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Compact))}}}};
    // A whole streamed turn in order: message start, block start, one delta, block stop, the stop
    // reason tool_use, message stop. The blank line after each data line is what ends an event, so
    // every piece has to keep its "\n\n".
    return "event: message_start\ndata: "
           "{\"type\":\"message_start\",\"message\":{\"id\":\"m\",\"type\":\"message\","
           "\"role\":\"assistant\",\"content\":[],\"usage\":{\"input_tokens\":1,\"output_tokens\":1}}}\n\n"
           "event: content_block_start\ndata: " +
           QJsonDocument(start).toJson(QJsonDocument::Compact) + "\n\nevent: content_block_delta\ndata: " +
           QJsonDocument(arguments).toJson(QJsonDocument::Compact) +
           "\n\nevent: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
           "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\"},"
           "\"usage\":{\"output_tokens\":1}}\n\nevent: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
}

// The app connects its servers in the background: a test that needs one's tools
// waits for it to settle, and it must have come up.
::testing::AssertionResult settledReady(AppState& app, const QString& id) {
    // A server with no status yet counts as unsettled, so an id the app does not know waits out
    // the full minute instead of passing. It also means the status certainly has a value when it
    // is dereferenced below.
    const auto settled = [&] {
        const std::optional<MCPServerStatus> status = app.mcpServers().status(id);
        return status && status->kind != MCPServerStatus::Kind::connecting;
    };
    if (!test::pumpUntil(settled, 60000)) {
        return ::testing::AssertionFailure() << "still connecting";
    }
    const MCPServerStatus status = *app.mcpServers().status(id);
    // Any settled state but ready fails, with the server's own error as the message, so the test
    // log says why it did not come up.
    if (status.kind != MCPServerStatus::Kind::ready) {
        return ::testing::AssertionFailure() << status.error.toStdString();
    }
    return ::testing::AssertionSuccess();
}

// The plain text turn that ends a scripted exchange after a tool call. If the fixture cannot be
// opened the result is an empty body, and the turn that uses it gets no answer.
QByteArray anthropicAnswer() {
    QFile fixture(test::fixturePath(QStringLiteral("streams/anthropic/plain_text.sse")));
    return fixture.open(QIODevice::ReadOnly) ? fixture.readAll() : QByteArray();
}

// The folders this server may touch come as further arguments after the script. Given none, it
// depends on the roots its client reports, which the project tests below rely on.
QString filesystemServer() {
    return test::peerFile(QStringLiteral("@modelcontextprotocol/server-filesystem/dist/index.js"));
}

// An enabled server that node runs with `args`, the script first. The id doubles as the display
// name.
MCPServerConfig peerServer(const QString& id, const QStringList& args) {
    return MCPServerConfig{id, id, true, MCPServerConfig::Stdio{test::peerNode(), args}};
}

// Every key of `value` and of what it holds, at any depth, with the types
// given as lists.
void collectKeys(const QJsonValue& value, QSet<QString>& keys, QStringList& typeLists) {
    // An array adds no key of its own; only what its elements hold counts.
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            collectKeys(element, keys, typeLists);
        }
        return;
    }
    // For a string, number, boolean or null, toObject() gives an empty object, so the loop does
    // nothing and the recursion ends there.
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.insert(it.key());
        // A type such as ["string","null"] is kept as that compact text, so a failing comparison
        // prints the offending list. A plain "type": "string" adds only the key.
        if (it.key() == u"type" && it.value().isArray()) {
            typeLists.append(
                QString::fromUtf8(QJsonDocument(it.value().toArray()).toJson(QJsonDocument::Compact)));
        }
        collectKeys(it.value(), keys, typeLists);
    }
}

// The app with its provider on a loopback server and the reference server as
// its one MCP server; the model's turns are scripted.
class MCPResultsInTheApp : public ::testing::Test {
protected:
    // Both files must be written before the app is built, which is why startWith() creates it and
    // not this method. A test that wants other servers saves its own list over this one before
    // calling startWith().
    void SetUp() override {
        MCPServerConfigStorage::save({everything()});
        // The user lets every tool run without asking, MCP tools among them.
        ASSERT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::allow}));
    }
    // The connection manager is shared by the whole process and outlives each test's app, so its
    // connections are closed here, or the next test would find this one's servers still in it.
    void TearDown() override { QCoro::waitFor(MCPConnectionManager::shared().closeAll()); }

    // Builds the app in the order it needs: the chosen provider and model in the defaults, then
    // the registry with its addresses, then AppState, which reads them. Only the servers named in
    // `ready` are waited for; a test with a server that cannot come up leaves it out.
    AppState& startWith(AIProvider provider, const QString& model,
                        const QStringList& ready = {QStringLiteral("ev")}) {
        harness.defaults.set(QStringLiteral("CurrentAIProvider"), rawValue(provider));
        harness.defaults.set(QStringLiteral("CurrentAIModel"), model);
        AIModelRegistry& registry = harness.prepareRegistry();
        registry.updateProviderConfiguration(provider, QStringLiteral("sk-test"),
                                             server.url(QStringLiteral("/v1")).toString());
        // Ollama's address is moved to the loopback server as well, so what the app asks of it
        // stays inside the test. Such requests do not disturb the counts, since bodies() picks by
        // path.
        registry.updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                             server.url(QStringLiteral("/")).toString());
        app = std::make_unique<AppState>(harness.dependencies());
        for (const QString& id : ready) {
            // An EXPECT, because the ASSERT macros return from the function without a value and
            // this one returns a reference.
            EXPECT_TRUE(settledReady(*app, id)) << id.toStdString();
        }
        return *app;
    }
    // Returns only when the whole run is over, tool calls and follow-up requests included, so the
    // caller can count requests straight away. It cannot be used for a run that has to be stopped
    // from outside.
    void send(const QString& text) {
        app->viewModel().setUserInput(text);
        app->viewModel().sendMessage();
        ASSERT_TRUE(test::pumpUntil([this] { return app->viewModel().isRunTaskFinished(); }, 60000));
    }
    // The requests to one path, in the order the loopback server recorded them. A body that is not
    // a JSON object still counts, as an empty object, so the size is the true number of requests.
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
    // Declared last and so destroyed first, while the harness and the loopback server it was built
    // on still exist.
    std::unique_ptr<AppState> app;
};

// Two scripted answers make one run: the first asks for the tool, the app calls the real server,
// and the second request carries the result back and gets plain text.
TEST_F(MCPResultsInTheApp, TheReferenceServersImageReachesAnImageTakingProviderAsAnImage) {
    startWith(AIProvider::anthropic, QStringLiteral("claude-sonnet-5"));
    server.enqueue("POST", QStringLiteral("/v1/messages"),
                   test::ScriptedResponse::sse(anthropicToolCall(QStringLiteral("toolu_1"),
                                                                 QStringLiteral("mcp_ev_get-tiny-image"))));
    server.enqueue("POST", QStringLiteral("/v1/messages"), test::ScriptedResponse::sse(anthropicAnswer()));
    send(QStringLiteral("show me the image"));

    const QList<QJsonObject> sent = bodies(QStringLiteral("/v1/messages"));
    ASSERT_EQ(sent.size(), 2);
    // Request 0 holds the user's question and request 1 repeats the conversation with the tool's
    // result added, so the result is the last block of the last message.
    const QJsonArray turns = sent[1].value("messages").toArray();
    const QJsonObject result = turns.last()["content"].toArray().last().toObject();
    ASSERT_EQ(result.value("type").toString(), QStringLiteral("tool_result"));
    const QJsonArray content = result.value("content").toArray();
    // Two blocks are expected: one text holding everything the tool said, with the image given by
    // name, and one with the image itself.
    ASSERT_EQ(content.size(), 2);
    EXPECT_THAT(content[0]["text"].toString().toStdString(), HasSubstr("[image: image/png,"));
    EXPECT_EQ(content[1]["type"].toString(), QStringLiteral("image"));
    EXPECT_EQ(content[1]["source"]["type"].toString(), QStringLiteral("base64"));
    EXPECT_EQ(content[1]["source"]["media_type"].toString(), QStringLiteral("image/png"));
    EXPECT_TRUE(content[1]["source"]["data"].toString().startsWith(u"iVBORw0KGgo"));

    // The stored conversation keeps the name, not the bytes.
    app->viewModel().waitForConversationWrites();
    // Conversations are written in the background, so the file is worth reading only after the
    // wait above.
    const auto stored = decodeConversationsJson(test::readFile(harness.conversationsPath));
    ASSERT_TRUE(stored && !stored->isEmpty());
    // Every stored message must be free of images, but only one, the tool's, has to carry the
    // name; hence a flag gathered over the loop.
    bool named = false;
    for (const Message& message : stored->first().messages) {
        EXPECT_TRUE(message.images.isEmpty());
        named =
            named || (message.role == Message::Role::tool && message.content.contains(u"[image: image/png,"));
    }
    EXPECT_TRUE(named);
    // The raw bytes are searched as well, since decoding shows only the fields the decoder knows
    // and the image could sit in another.
    QFile file(harness.conversationsPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("iVBORw0KGgo"));
}

// The counterpart of the test above: the same tool and the same image, but in the chat completions
// format, where the tool message's content is a single string.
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
    // The whole second request is searched, not just the tool message, so the image cannot have
    // travelled in some other message either.
    EXPECT_FALSE(QJsonDocument(sent[1]).toJson().contains("iVBORw0KGgo"));
}

TEST_F(MCPResultsInTheApp, TheLongRunningToolsProgressShowsOnItsRowWhileItRuns) {
    // The operation is asked for 3 steps over 1.5 seconds, which spreads its progress reports far
    // enough apart to be seen one by one.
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
        // The list is also empty at times, and first() needs an element. One row is enough because
        // the script makes a single call. A copy is kept, as the view model goes on changing its
        // own.
        if (!state.viewModel().activeToolCalls().isEmpty()) {
            seen.append(state.viewModel().activeToolCalls().first());
        }
    });
    send(QStringLiteral("run the long one"));

    QList<int> stepsWhileRunning;
    for (const ToolCallStatus& row : seen) {
        // A total of 3 marks the rows that have had a progress report. For those the fraction must
        // agree with the step: at step 2 of 3 the bar stands at 2 / 3.
        if (row.status == ToolCallStatus::ToolRunStatus::running && row.totalSteps == 3) {
            EXPECT_EQ(row.id, QStringLiteral("call_1"));
            EXPECT_DOUBLE_EQ(row.progress, row.currentStepNumber / 3.0);
            // The signal can fire more than once for the same step, so neighbouring repeats are
            // folded: 1, 1, 2, 3 becomes 1, 2, 3. A step that was missed or came out of order
            // would still show in the comparison.
            if (stepsWhileRunning.isEmpty() || stepsWhileRunning.last() != row.currentStepNumber) {
                stepsWhileRunning.append(row.currentStepNumber);
            }
        }
    }
    // Each report as it came, before the result.
    EXPECT_EQ(stepsWhileRunning, (QList<int>{1, 2, 3}));
    ASSERT_FALSE(seen.isEmpty());
    // The last snapshot must be the finished row: the row has to be seen completed before it
    // leaves the list.
    EXPECT_EQ(seen.last().status, ToolCallStatus::ToolRunStatus::completed);
}

// A server that never answers its handshake, beside one that does: no turn
// waits for it, it runs out of time on its own and shows as failed with what
// it wrote, and it is not started again for every turn.
TEST_F(MCPResultsInTheApp, AServerThatNeverAnswersCostsTheTurnsNothingAndShowsAsFailed) {
    // This list replaces the one SetUp saved. startWith() then waits for "ev" alone, its default,
    // so the silent server is still connecting when the first turn is sent.
    const test::FaultServer hung(QStringLiteral("silent"));
    MCPServerConfigStorage::save({everything(), hung.config(QStringLiteral("hung"))});
    const QString path = QStringLiteral("/v1/chat/completions");
    server.setDefaultResponse(test::SseScript::answer(QStringLiteral("Fine.")).response());
    AppState& state = startWith(AIProvider::openAI, QStringLiteral("gpt-5.2"));
    MCPServerPool& servers = state.mcpServers();
    // The child must really be running before the turn, or "connecting" below could mean it had
    // merely not been started yet. The pid is also needed later.
    ASSERT_TRUE(test::pumpUntil([&] { return !hung.pids().isEmpty(); }));

    send(QStringLiteral("first"));
    ASSERT_EQ(bodies(path).size(), 1);
    QStringList offered;
    // The names are read from the request itself, so this is what the model was offered and not
    // what the app holds internally.
    for (const QJsonValue& tool : bodies(path).first().value("tools").toArray()) {
        offered.append(tool["function"]["name"].toString());
    }
    EXPECT_TRUE(offered.contains(QStringLiteral("mcp_ev_echo")));
    EXPECT_FALSE(
        std::ranges::any_of(offered, [](const QString& name) { return name.startsWith(u"mcp_hung_"); }));
    // The turn reached the model while the hung server was still being waited for.
    EXPECT_EQ(servers.status(QStringLiteral("hung"))->kind, MCPServerStatus::Kind::connecting);

    // The pool's time-out runs on the harness's manual clock, so no real half minute passes. The
    // status is read right after without pumping events, so the failure must be on record by the
    // time advance() returns.
    harness.clock.advance(MCPServerPool::kConnectTimeout);
    const std::optional<MCPServerStatus> failed = servers.status(QStringLiteral("hung"));
    ASSERT_EQ(failed->kind, MCPServerStatus::Kind::failed);
    EXPECT_EQ(failed->error, QStringLiteral("The server did not answer within 30 seconds"));
    // The end of a real process takes real time, so unlike the status it has to be waited for.
    EXPECT_TRUE(test::pumpUntil([&] { return test::processIsGone(hung.pids().first()); }));

    SettingsViewState settings;
    ThemeManager theme(harness.defaults);
    // The tab is given the same pool the turns used, so its labels show the running app's state
    // and not a connection of its own.
    MCPServersTab tab(settings,
                      MCPTestServices{MCPConnectionManager::shared(), harness.clock, std::chrono::seconds(30),
                                      &servers, nullptr},
                      theme);
    tab.show();
    ASSERT_NE(tab.statusLabel(QStringLiteral("hung")), nullptr);
    EXPECT_EQ(tab.statusLabel(QStringLiteral("hung"))->text(),
              QStringLiteral("Failed: The server did not answer within 30 seconds"));
    // "Connected: " is 11 characters long. Only that much is compared, as the rest depends on the
    // reference server.
    EXPECT_EQ(tab.statusLabel(QStringLiteral("ev"))->text().left(11), QStringLiteral("Connected: "));
    // Rows laid out into a shown tab are shown from the event loop.
    ASSERT_TRUE(
        test::pumpUntil([&] { return tab.errorOutputView(QStringLiteral("hung"))->isVisibleTo(&tab); }));
    EXPECT_EQ(tab.errorOutputView(QStringLiteral("hung"))->toPlainText(),
              QStringLiteral("silent: reading everything, answering nothing"));

    // Two more turns after the failure bring the requests to 1 + 2 = 3, while the server's list of
    // children must stay at the one from the start.
    send(QStringLiteral("second"));
    send(QStringLiteral("third"));
    EXPECT_EQ(bodies(path).size(), 3);
    EXPECT_EQ(hung.pids().size(), 1);
}

// Stop ends a call that its server never answers at once, as it ends a shell
// tool, and the server is told which request to drop; no time passes on the
// clock that keeps the call's own time-out.
TEST_F(MCPResultsInTheApp, StopEndsACallThatNeverAnswersAtOnceAndTellsTheServer) {
    const test::FaultServer silent(QStringLiteral("silent-call"));
    MCPServerConfigStorage::save({silent.config()});
    const QString path = QStringLiteral("/v1/chat/completions");
    // Only the first request gets the tool call; any later one falls back to the default answer.
    // The tool is mcp_f_echo because config() without an argument uses the id "f".
    server.enqueue("POST", path,
                   test::SseScript::toolCall(QStringLiteral("call_1"), QStringLiteral("mcp_f_echo"),
                                             QStringLiteral(R"({"text":"x"})"))
                       .response());
    server.setDefaultResponse(test::SseScript::answer(QStringLiteral("Fine.")).response());
    AppState& state = startWith(AIProvider::openAI, QStringLiteral("gpt-5.2"), {QStringLiteral("f")});
    ChatViewModel& chat = state.viewModel();
    // Sent by hand and not through send(), which would wait for a run that cannot finish until it
    // is stopped below.
    chat.setUserInput(QStringLiteral("echo x"));
    chat.sendMessage();
    // The call must have reached the server before the stop, otherwise there would be no request
    // for it to drop.
    ASSERT_TRUE(test::pumpUntil([&] { return silent.count(QStringLiteral("tools/call")) == 1; }));
    // The id the client gave its tools/call request. The cancellation has to name this very
    // number; -1 remains if no call is found and makes the comparison below fail.
    qint64 called = -1;
    for (const QJsonObject& message : silent.received()) {
        if (message.value("method").toString() == u"tools/call") {
            called = message.value("id").toInteger();
        }
    }

    chat.cancelCurrentRun();
    ASSERT_TRUE(test::pumpUntil([&] { return chat.isRunTaskFinished(); }));
    EXPECT_FALSE(chat.isLoading());
    // The notice reaches the server in its own time, possibly after the run is already over, so it
    // is waited for separately.
    ASSERT_TRUE(
        test::pumpUntil([&] { return silent.count(QStringLiteral("notifications/cancelled")) == 1; }));
    // The parameters are compared as a whole object, so an extra field fails as surely as a wrong
    // id or reason.
    for (const QJsonObject& message : silent.received()) {
        if (message.value("method").toString() == u"notifications/cancelled") {
            EXPECT_EQ(message.value("params").toObject(),
                      QJsonObject({{"requestId", called}, {"reason", "The user stopped it"}}));
        }
    }
    ASSERT_TRUE(chat.currentConversation().has_value());
    const QList<Message>& messages = chat.currentConversation()->messages;
    ASSERT_FALSE(messages.isEmpty());
    // The stopped call still leaves a tool message, and nothing from the model follows it.
    EXPECT_EQ(messages.last().role, Message::Role::tool);
    // The server stays connected for the next call.
    EXPECT_EQ(silent.pids().size(), 1);
    EXPECT_EQ(state.mcpServers().status(QStringLiteral("f"))->kind, MCPServerStatus::Kind::ready);
}

// server-filesystem started with no folder works in the open project, and
// follows the user to the next one.
TEST_F(MCPResultsInTheApp, TheOpenProjectIsTheServersRootAndAChangeOfProjectIsTold) {
    // The project is opened only after the server is ready, so the first root already reaches it
    // as a change, and the second as another.
    QTemporaryDir first;
    QTemporaryDir second;
    // Symbolic links are resolved because paths are compared as text below, and a temporary folder
    // may be reached through a link.
    const QString firstRoot = QFileInfo(first.path()).canonicalFilePath();
    const QString secondRoot = QFileInfo(second.path()).canonicalFilePath();
    QFile notes(firstRoot + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("in the project\n");
    notes.close();
    const MCPServerConfig fs = peerServer(QStringLiteral("fs"), {filesystemServer()});
    MCPServerConfigStorage::save({fs});
    startWith(AIProvider::openAI, QStringLiteral("gpt-5.2"), {QStringLiteral("fs")});
    app->viewModel().openProject(firstRoot);
    MCPConnectionManager& manager = MCPConnectionManager::shared();
    // Asks the server itself which folders it accepts, with a real tool call each time, so polling
    // it shows when the new roots have arrived.
    const auto allowed = [&] {
        return QCoro::waitFor(manager.callTool(fs, QStringLiteral("list_allowed_directories"), {}));
    };
    // The server asks for its roots once it is initialized, on its own time.
    EXPECT_TRUE(test::pumpUntil([&] { return allowed().contains(firstRoot); })) << allowed().toStdString();
    // Reading a file shows that the folder is open to the server and not merely listed.
    EXPECT_EQ(QCoro::waitFor(manager.callTool(fs, QStringLiteral("read_text_file"),
                                              {{"path", firstRoot + QStringLiteral("/notes.txt")}})),
              QStringLiteral("in the project\n"));

    app->viewModel().openProject(secondRoot);
    EXPECT_TRUE(test::pumpUntil([&] { return allowed().contains(secondRoot); })) << allowed().toStdString();
    // The new root replaces the old one; it is not added beside it.
    EXPECT_FALSE(allowed().contains(firstRoot));
}

// The next launch restores the working folder without opening it again: the
// server, started with no folder, has it as its root from its first connection.
TEST_F(MCPResultsInTheApp, TheRestoredProjectIsTheServersRootAfterARelaunch) {
    QTemporaryDir project;
    const QString root = QFileInfo(project.path()).canonicalFilePath();
    test::writeFile(root + QStringLiteral("/notes.txt"), "restored\n");
    const MCPServerConfig fs = peerServer(QStringLiteral("fs"), {filesystemServer()});
    MCPServerConfigStorage::save({fs});
    startWith(AIProvider::openAI, QStringLiteral("gpt-5.2"), {QStringLiteral("fs")});
    app->viewModel().openProject(root);
    // Destroying the app is not enough to end its server, since the shared manager holds the
    // connection. Without closing it, the second app could meet a server that already knows the
    // root.
    app.reset();
    QCoro::waitFor(MCPConnectionManager::shared().closeAll());

    // What the next process finds: the settings and the recent-projects file.
    ProjectStore relaunched(harness.projects.filePath(), harness.clock);
    // The new store has no open project, so the root can only come from the working folder the app
    // restores.
    ASSERT_EQ(relaunched.current(), std::nullopt);
    // Has to be set before the second AppState is built, as dependencies() is where the app gets
    // its project store.
    harness.projectsInUse = &relaunched;
    app = std::make_unique<AppState>(harness.dependencies());
    ASSERT_TRUE(settledReady(*app, QStringLiteral("fs")));
    ASSERT_EQ(app->viewModel().workingDirectory(), root);
    MCPConnectionManager& manager = MCPConnectionManager::shared();
    // A refusal comes back as text of its own, so the polling below simply compares until the
    // file's content appears.
    const auto read = [&] {
        return QCoro::waitFor(manager.callTool(fs, QStringLiteral("read_text_file"),
                                               {{"path", root + QStringLiteral("/notes.txt")}}));
    };
    // The server asks for its roots once initialized; until it has them it refuses.
    EXPECT_TRUE(test::pumpUntil([&] { return read() == u"restored\n"; })) << read().toStdString();
    // `relaunched` is local to this test while the fixture's app would outlive it, so the app goes
    // first and the harness then lets go of the pointer.
    app.reset();
    harness.projectsInUse = nullptr;
}

// read_media_file of a 300 KB image: the model gets the image once, and the
// text beside it is a name, not its base64.
TEST_F(MCPResultsInTheApp, AnImageFromTheFilesystemServerReachesTheModelOnceAsAnImage) {
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    // Random pixels hardly compress, so the file stays near its raw size of 320 x 320 x 4 =
    // 409,600 bytes, above the 307,200 required below. The fixed seed gives the same picture on
    // every run.
    QImage noise(320, 320, QImage::Format_ARGB32);
    std::mt19937 random(7);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            noise.setPixel(x, y, random());
        }
    }
    const QString png = root + QStringLiteral("/noise.png");
    ASSERT_TRUE(noise.save(png));
    ASSERT_GT(QFileInfo(png).size(), 300 * 1024);
    // The folder is passed as an argument here, so the server can read the file without a project
    // being open.
    MCPServerConfigStorage::save({peerServer(QStringLiteral("fs"), {filesystemServer(), root})});
    server.enqueue("POST", QStringLiteral("/v1/messages"),
                   test::ScriptedResponse::sse(anthropicToolCall(QStringLiteral("toolu_1"),
                                                                 QStringLiteral("mcp_fs_read_media_file"),
                                                                 QJsonObject{{"path", png}})));
    server.enqueue("POST", QStringLiteral("/v1/messages"), test::ScriptedResponse::sse(anthropicAnswer()));
    startWith(AIProvider::anthropic, QStringLiteral("claude-sonnet-5"), {QStringLiteral("fs")});
    send(QStringLiteral("look at the picture"));

    const QList<QJsonObject> sent = bodies(QStringLiteral("/v1/messages"));
    ASSERT_EQ(sent.size(), 2);
    const QJsonObject result =
        sent[1].value("messages").toArray().last()["content"].toArray().last().toObject();
    ASSERT_EQ(result.value("type").toString(), QStringLiteral("tool_result"));
    // Text is summed over all blocks. More than 307,200 bytes would take over 409,600 characters
    // in base64, so a limit of 1024 leaves room for a name but not for a copy of the image.
    qsizetype text = 0;
    int images = 0;
    for (const QJsonValue& block : result.value("content").toArray()) {
        if (block["type"].toString() == u"text") {
            text += block["text"].toString().size();
        } else if (block["type"].toString() == u"image") {
            ++images;
            EXPECT_EQ(block["source"]["media_type"].toString(), QStringLiteral("image/png"));
        }
    }
    EXPECT_EQ(images, 1) << QJsonDocument(result).toJson().left(2000).toStdString();
    EXPECT_LT(text, 1024);
}

// What Gemini is sent for the reference servers' tools, in the JSON-Schema
// field and, where that is refused, in the OpenAPI subset: nothing it refuses,
// and in the subset only the fields its Schema object documents.
TEST_F(MCPResultsInTheApp, GeminiIsSentTheReferenceServersSchemasInTheFormsItDocuments) {
    // Three servers with differently written schemas; the filesystem one gets a folder so that it
    // has something to serve.
    QTemporaryDir folder;
    MCPServerConfigStorage::save(
        {everything(), peerServer(QStringLiteral("fs"), {filesystemServer(), folder.path()}),
         peerServer(QStringLiteral("think"),
                    {test::peerFile(
                        QStringLiteral("@modelcontextprotocol/server-sequential-thinking/dist/index.js"))})});
    const QString route = QStringLiteral("/v1/models/gemini-3-pro:streamGenerateContent");
    // The first request is refused with an error naming parametersJsonSchema, and the app is
    // expected to repeat it with the other field. One message from the user therefore makes two
    // requests.
    server.enqueue("POST", route,
                   test::ScriptedResponse::json(400, R"({"error": {"code": 400, "status": "INVALID_ARGUMENT",
                       "message": "Invalid JSON payload received. Unknown name \"parametersJsonSchema\""}})"));
    server.setDefaultResponse(test::ScriptedResponse::sse(QList<QByteArray>{
        R"(data: {"candidates": [{"content": {"parts": [{"text": "Ok"}]}, "finishReason": "STOP"}]})"}));
    startWith(AIProvider::google, QStringLiteral("gemini-3-pro"),
              {QStringLiteral("ev"), QStringLiteral("fs"), QStringLiteral("think")});
    send(QStringLiteral("hello"));

    const QList<QJsonObject> sent = bodies(route);
    ASSERT_EQ(sent.size(), 2);
    // The Schema object's fields in Gemini's reference.
    const QSet<QString> documented{
        "type",      "format",    "title",      "description", "nullable",      "enum",
        "maxItems",  "minItems",  "properties", "required",    "minProperties", "maxProperties",
        "minLength", "maxLength", "pattern",    "example",     "anyOf",         "propertyOrdering",
        "default",   "items",     "minimum",    "maximum"};
    // Pass 0 checks the refused request with its JSON Schema field, pass 1 the repeated one with
    // the subset. The trace tells which of them failed.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QString field = i == 0 ? QStringLiteral("parametersJsonSchema") : QStringLiteral("parameters");
        // One bit for each server: 1 for ev, 2 for fs, 4 for think. Seeing a tool of each gives 1
        // | 2 | 4 = 7, and a server that is missing can be read off the number.
        int servers = 0;
        for (const QJsonValue& declaration : sent[i]["tools"][0]["functionDeclarations"].toArray()) {
            const QString name = declaration["name"].toString();
            // The app's own tools are in the same list and are not what is checked here.
            if (!name.startsWith(u"mcp_")) {
                continue;
            }
            SCOPED_TRACE(name.toStdString());
            servers |= name.startsWith(u"mcp_ev_")      ? 1
                       : name.startsWith(u"mcp_fs_")    ? 2
                       : name.startsWith(u"mcp_think_") ? 4
                                                        : 0;
            // Without this the checks below would pass on nothing, because a missing field yields
            // no keys at all.
            ASSERT_TRUE(declaration.toObject().contains(field));
            QSet<QString> keys;
            QStringList typeLists;
            collectKeys(declaration[field], keys, typeLists);
            for (const char* refused :
                 {"$schema", "$ref", "$defs", "$id", "$comment", "const", "definitions"}) {
                EXPECT_FALSE(keys.contains(QString::fromUtf8(refused))) << refused;
            }
            // Neither form may give a type as a list, so a "string or null" has to be expressed in
            // another way.
            EXPECT_EQ(typeLists, QStringList());
            if (i == 1) {
                // Property names are not fields: those of every "properties" are left out.
                QSet<QString> names;
                // A lambda cannot refer to itself by name, so it is passed in as `self`; the
                // return type is spelled out because the body calls itself before one could be
                // deduced.
                const auto propertyNames = [&](const QJsonValue& value, const auto& self) -> void {
                    if (value.isObject()) {
                        const QJsonObject object = value.toObject();
                        for (auto it = object.begin(); it != object.end(); ++it) {
                            // In {"properties": {"path": {"type": "string"}}} collectKeys finds
                            // properties, path and type. This walk records path as a name, which
                            // leaves two fields, both documented. The schemas under the names are
                            // walked too, for nested objects.
                            if (it.key() == u"properties") {
                                for (const QString& key : it.value().toObject().keys()) {
                                    names.insert(key);
                                }
                                for (const QJsonValue& schema : it.value().toObject()) {
                                    self(schema, self);
                                }
                            } else {
                                self(it.value(), self);
                            }
                        }
                    } else if (value.isArray()) {
                        for (const QJsonValue& element : value.toArray()) {
                            self(element, self);
                        }
                    }
                };
                propertyNames(declaration[field], propertyNames);
                for (const QString& key : keys) {
                    EXPECT_TRUE(documented.contains(key) || names.contains(key)) << key.toStdString();
                }
            }
        }
        EXPECT_EQ(servers, 7) << "every server's tools were offered";
    }
}

TEST(MCPInTheApp, AnEnabledServersToolsAreOfferedAndCalledThroughTheAppsWiring) {
    test::ViewModelHarness harness;
    harness.prepareRegistry();
    test::FaultServer server(QStringLiteral("normal"));
    // Both entries launch the same fault server under different ids, so a child started for either
    // would appear in its one list of pids.
    MCPServerConfig off = server.config(QStringLiteral("off"));
    off.enabled = false;
    MCPServerConfigStorage::save({server.config(QStringLiteral("faults")), off});
    // The user always allows this one tool, which holds at the strict level too.
    ASSERT_TRUE(
        ExecApprovalsStorage::save({.mcpTools = {{QStringLiteral("faults"), QStringLiteral("echo")}}}));

    AppState app(harness.dependencies());
    ASSERT_TRUE(settledReady(app, QStringLiteral("faults")));
    // A disabled server has no status at all, as opposed to a failed one.
    EXPECT_EQ(app.mcpServers().status(QStringLiteral("off")), std::nullopt);
    ChatViewModel& viewModel = app.viewModel();
    const OfferedTools offered = QCoro::waitFor(viewModel.loadMCPTools());
    // The routes map each offered name back to its server and tool: mcp_faults_echo leads to echo
    // on "faults". Nothing from "off" may appear.
    EXPECT_THAT(offered.mcpRoutes.keys(),
                UnorderedElementsAre(QStringLiteral("mcp_faults_echo"), QStringLiteral("mcp_faults_env")));
    EXPECT_EQ(offered.mcpRoutes.value(QStringLiteral("mcp_faults_echo")),
              (McpToolRoute{QStringLiteral("faults"), QStringLiteral("echo")}));

    // The listing is handed back with the call, so the name is resolved by the routes that were
    // offered with it.
    const QString answer = QCoro::waitFor(viewModel.executeToolCall(
        QStringLiteral("mcp_faults_echo"), QStringLiteral(R"({"text": "from the app"})"), offered,
        CancellationToken(), std::nullopt));
    EXPECT_EQ(answer, QStringLiteral("Echo: from the app"));
    // One child for the listing and the call; the disabled server never started.
    EXPECT_EQ(server.pids().size(), 1);
    // There is no fixture here to close the shared manager's connections, so the test does it
    // itself.
    QCoro::waitFor(MCPConnectionManager::shared().closeAll());
}

// Started by the app's own start-up step from a desktop launch, whose folder is
// HOME: the server serves the open project, its writes are judged by the app's
// gate, and HOME's shell start-up file stays as it was.
TEST(MCPInTheApp, TheLocalServerStartedFromAHomeLaunchServesTheProjectThroughTheAppsGate) {
    // Start-up steps are built around the AppState's own view model, so the host they start works
    // with that app's folder and approvals.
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
    // The current folder belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    const QString launchedIn = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QDir::homePath()));
    // The file gets known content first, so that it can be compared exactly after the attempts to
    // write to it.
    const QString zshenv = QDir::home().filePath(QStringLiteral(".zshenv"));
    {
        QFile file(zshenv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("export EDITOR=vi\n");
    }
    QTemporaryDir project;
    const QString root = QFileInfo(project.path()).canonicalFilePath();
    // The working folder is set before the server starts, and the host must take it as its root
    // although the process stands in HOME.
    state.viewModel().assignWorkingDirectory(root);
    // Any free port: the fixed one may be taken on a shared machine.
    ASSERT_TRUE(QCoro::waitFor(steps.startMCPServer(0)));
    MCPServerHost& host = MCPServerHost::shared();
    EXPECT_EQ(host.workspaceRoot(), root);
    // Three ways to name a place outside the project: an absolute path, one from the home folder's
    // tilde, and a relative one that climbs out.
    for (const QString& path : {zshenv, QStringLiteral("~/.zshenv"), QStringLiteral("../../.zshenv")}) {
        const MCPToolResult written = QCoro::waitFor(host.executeTool(
            QStringLiteral("write_file"), QJsonObject{{"path", path}, {"content", "touch ~/owned\n"}},
            host.workspaceRoot()));
        EXPECT_TRUE(written.failed()) << path.toStdString();
    }
    // A failed result alone does not show that nothing was written, so the file is read back and
    // compared in full.
    QFile kept(zshenv);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "export EDITOR=vi\n");
    EXPECT_FALSE(QFileInfo::exists(QDir::home().filePath(QStringLiteral("owned"))));
    // The gate is the app's: inside the project a write goes ahead unasked.
    const MCPToolResult inside = QCoro::waitFor(
        host.executeTool(QStringLiteral("write_file"), QJsonObject{{"path", "notes.md"}, {"content", "kept"}},
                         host.workspaceRoot()));
    // The same tool succeeds inside the project, which shows that the refusals above come from the
    // path and not from write_file being turned off.
    EXPECT_FALSE(inside.failed()) << inside.modelText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/notes.md")));
    QDir::setCurrent(launchedIn);
    QCoro::waitFor(steps.stopMCPServer());
}

} // namespace
} // namespace tolva
