// The client against real MCP servers from tests/peers: the reference servers
// over stdio and streamable HTTP, the inspector's own listing, and the SDK's
// server on a WebSocket.
#include "mcp/http_transport.h"
#include "mcp/mcp_connection_manager.h"
#include "mcp_test_peers.h"
#include "support/event_wait.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::peerFile;
using test::peerNode;
using testing::HasSubstr;

QString everythingServer() {
    return peerFile(QStringLiteral("@modelcontextprotocol/server-everything/dist/index.js"));
}

// The id doubles as the display name, and the server is enabled.
MCPServerConfig stdioServer(const QString& id, const QString& command, const QStringList& args) {
    return MCPServerConfig{id, id, true, MCPServerConfig::Stdio{command, args}};
}

// A server process the test starts itself (HTTP or WebSocket), ended with the test.
class PeerProcess {
public:
    PeerProcess(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment) {
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.setProcessEnvironment(environment);
        // Returns without waiting for the program to be up; a failed start is noticed in waitFor,
        // as a process that is not running.
        process_.start();
    }
    ~PeerProcess() {
        // Kills without asking first, then waits up to five seconds so that the process is reaped
        // before its QProcess goes.
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Waits until the output holds `text`; all output so far.
    QByteArray waitFor(const QByteArray& text, QProcess::ProcessChannel channel) {
        // Reading takes the bytes out of the process's buffer, so they are gathered here; a text
        // that arrives in two pieces is still found.
        QByteArray seen;
        (void)QTest::qWaitFor(
            [&] {
                process_.setReadChannel(channel);
                seen += process_.readAll();
                // A process that has ended stops the wait at once instead of using up the 30
                // seconds. The outcome of the wait is dropped, so callers check the returned bytes
                // for the text themselves.
                return seen.contains(text) || process_.state() == QProcess::NotRunning;
            },
            30000);
        return seen;
    }

private:
    QProcess process_;
};

// Listening without a port number lets the system choose one. The probe closes on return, which
// leaves the number for the server about to be started.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The manager is built from the clock and the keychain, so it is declared after them and destroyed
// before them. Each Client has its own keychain and connections, so a second one in the same test
// starts with nothing stored.
struct Client {
    ManualClock clock;
    InMemoryKeychain keychain;
    MCPConnectionManager manager{clock, keychain};

    QList<QJsonObject> tools(const MCPServerConfig& config) {
        return QCoro::waitFor(manager.fetchTools(config));
    }
    QString call(const MCPServerConfig& config, const QString& tool, const QJsonObject& arguments = {}) {
        return QCoro::waitFor(manager.callTool(config, tool, arguments));
    }
    // Waits for the connections to close while the clock and the keychain still exist.
    ~Client() { QCoro::waitFor(manager.closeAll()); }
};

// Gives the inner "function" object of the first match. No match gives an empty object, which
// callers test with isEmpty.
QJsonObject functionNamed(const QList<QJsonObject>& functions, const QString& name) {
    for (const QJsonObject& function : functions) {
        if (function.value("function").toObject().value("name").toString() == name) {
            return function.value("function").toObject();
        }
    }
    return {};
}

TEST(PeerServers, TheEverythingServerOverStdioAnswersAndListsWhatTheInspectorLists) {
    QTemporaryDir folder;
    // In the command below, bash takes the first word after the script as $0, so this path becomes
    // the file tee appends to. The remaining words are "$@", the server's own command line: node,
    // the script and stdio.
    const QString log = folder.filePath(QStringLiteral("stdin.log"));
    // The server's input is copied to a file on its way, to see the lines we wrote.
    const MCPServerConfig config =
        stdioServer(QStringLiteral("ev"), QStringLiteral("bash"),
                    {QStringLiteral("-c"), QStringLiteral("tee -a \"$0\" | exec \"$@\""), log, peerNode(),
                     everythingServer(), QStringLiteral("stdio")});
    Client client;
    // Kept for the comparison with the inspector at the end of the test.
    const QList<QJsonObject> ours = client.tools(config);
    ASSERT_FALSE(ours.isEmpty());

    EXPECT_EQ(client.call(config, QStringLiteral("echo"), {{"message", "hello"}}),
              QStringLiteral("Echo: hello"));
    // 2 and 40 make 42; the sentence around the number is the server's and is left open.
    EXPECT_THAT(client.call(config, QStringLiteral("get-sum"), {{"a", 2}, {"b", 40}}).toStdString(),
                HasSubstr("42"));
    // It asks us for our roots first; the empty answer is no error.
    const QString roots = client.call(config, QStringLiteral("get-roots-list"));
    EXPECT_THAT(roots.toStdString(), HasSubstr("no roots are currently configured"));

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Both of the first two lines are indexed below. The split also yields an empty piece after
    // the last newline.
    ASSERT_GE(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first.value("method").toString(), QStringLiteral("initialize"));
    // Request ids start at 1 on a new connection, and the handshake takes the first.
    EXPECT_EQ(first.value("id").toInteger(), 1);
    // Compared as a whole object, so an id on this line would fail: a JSON-RPC message with an id
    // is a request, not a notification.
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object(),
              QJsonObject({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));

    // The inspector starts a second server with the same node and script, so its listing does not
    // depend on our connection.
    QProcess inspector;
    inspector.start(
        peerNode(),
        {peerFile(QStringLiteral("@modelcontextprotocol/inspector/clients/launcher/build/index.js")),
         QStringLiteral("--cli"), peerNode(), everythingServer(), QStringLiteral("stdio"),
         QStringLiteral("--method"), QStringLiteral("tools/list")});
    ASSERT_TRUE(inspector.waitForFinished(test::hangBoundMs()));
    const QJsonArray listed =
        QJsonDocument::fromJson(inspector.readAllStandardOutput()).object().value("tools").toArray();
    // Without a lower bound an empty or unreadable listing would skip the loop and pass.
    ASSERT_GE(listed.size(), 5);
    // Runs one way: each tool the inspector lists must be in ours, while an extra tool of ours
    // would not fail here.
    for (const QJsonValue& value : listed) {
        const QJsonObject tool = value.toObject();
        const QString name = tool.value("name").toString();
        SCOPED_TRACE(name.toStdString());
        const QJsonObject function = functionNamed(ours, QStringLiteral("mcp_ev_") + name);
        ASSERT_FALSE(function.isEmpty()) << "missing from our list";
        // A tool without a description gives an undefined value on both sides if we leave the key
        // out too.
        EXPECT_EQ(function.value("description"), tool.value("description"));
        // Read as arrays, so a missing "required" equals an empty one.
        EXPECT_EQ(function.value("parameters").toObject().value("required").toArray(),
                  tool.value("inputSchema").toObject().value("required").toArray());
    }
}

TEST(PeerServers, TheFilesystemServerReadsAndWritesAFixture) {
    QTemporaryDir root;
    // The temporary folder may lie behind a symbolic link. Resolving it once gives the server's
    // allowed folder and the paths in the calls the same spelling.
    const QString canonical = QDir(root.path()).canonicalPath();
    QFile fixture(canonical + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(fixture.open(QIODevice::WriteOnly));
    fixture.write("first line\nsecond line\n");
    // Closing flushes the text to disk before the server is asked to read it.
    fixture.close();
    const MCPServerConfig config = stdioServer(
        QStringLiteral("fs"), peerNode(),
        {peerFile(QStringLiteral("@modelcontextprotocol/server-filesystem/dist/index.js")), canonical});
    Client client;
    ASSERT_FALSE(functionNamed(client.tools(config), QStringLiteral("mcp_fs_write_file")).isEmpty());
    EXPECT_EQ(client.call(config, QStringLiteral("read_text_file"), {{"path", canonical + "/notes.txt"}}),
              QStringLiteral("first line\nsecond line\n"));
    EXPECT_THAT(client
                    .call(config, QStringLiteral("write_file"),
                          {{"path", canonical + "/made.txt"}, {"content", "written by the client"}})
                    .toStdString(),
                HasSubstr("Successfully wrote"));
    // Looks at the file itself, since the server's answer alone would not show that the content
    // arrived unchanged.
    QFile made(canonical + QStringLiteral("/made.txt"));
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_EQ(made.readAll(), QByteArray("written by the client"));
}

TEST(PeerServers, TheEverythingServerOverStreamableHttpKeepsItsSessionAndAnswers) {
    const quint16 port = freePort();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The server takes its port from the environment, so the number is chosen before it starts.
    environment.insert(QStringLiteral("PORT"), QString::number(port));
    PeerProcess server(peerNode(), {everythingServer(), QStringLiteral("streamableHttp")}, environment);
    // Connecting before the server listens would be refused. The text is checked again because the
    // wait also ends on a timeout or when the process exits.
    ASSERT_THAT(server.waitFor("listening", QProcess::StandardError).toStdString(), HasSubstr("listening"));

    // The endpoint as its documentation gives it.
    const QString url = QStringLiteral("http://127.0.0.1:%1/mcp").arg(port);
    const MCPServerConfig config{QStringLiteral("web"), QStringLiteral("web"), true,
                                 MCPServerConfig::Http{url}};
    Client client;
    EXPECT_FALSE(functionNamed(client.tools(config), QStringLiteral("mcp_web_echo")).isEmpty());
    // Every request after the handshake needs the session it opened.
    EXPECT_EQ(client.call(config, QStringLiteral("echo"), {{"message", "over http"}}),
              QStringLiteral("Echo: over http"));
    // 1 and 2 make 3. This is a further request in the same session, after the listing and the
    // echo.
    EXPECT_THAT(client.call(config, QStringLiteral("get-sum"), {{"a", 1}, {"b", 2}}).toStdString(),
                HasSubstr("3"));
    // The server asks for the roots on a stream of its own; the answer comes in time.
    EXPECT_THAT(client.call(config, QStringLiteral("get-roots-list")).toStdString(),
                HasSubstr("no roots are currently configured"));

    // The same through a bare transport: the session id is the server's.
    HTTPTransport transport(url, client.clock);
    // A bare transport does no handshake by itself, so the initialize request is written out here,
    // with its own id and a limit of 30 seconds. It opens a session apart from the client's.
    const auto reply = QCoro::waitFor(
        transport.sendRequest(1, QStringLiteral("initialize"),
                              QJsonObject{{"protocolVersion", "2024-11-05"},
                                          {"capabilities", QJsonObject()},
                                          {"clientInfo", QJsonObject{{"name", "t"}, {"version", "1"}}}},
                              std::chrono::seconds(30)));
    ASSERT_TRUE(reply.has_value()) << reply.error().description().toStdString();
    // The id is there once initialize has been answered, and close forgets it again, as the last
    // line checks.
    ASSERT_TRUE(transport.sessionId().has_value());
    EXPECT_FALSE(transport.sessionId()->isEmpty());
    QCoro::waitFor(transport.close());
    EXPECT_FALSE(transport.sessionId().has_value());
}

TEST(PeerServers, EveryContentTypeOfTheEverythingServerReachesTheModelsText) {
    const MCPServerConfig config =
        stdioServer(QStringLiteral("ev"), peerNode(), {everythingServer(), QStringLiteral("stdio")});
    Client client;
    ASSERT_FALSE(client.tools(config).isEmpty());
    // The type is fixed and the byte count is left open, so another image of the same type would
    // still match.
    EXPECT_THAT(client.call(config, QStringLiteral("get-tiny-image")).toStdString(),
                testing::ContainsRegex(R"(\[image: image/png, [0-9]+ bytes\])"));
    EXPECT_THAT(client.call(config, QStringLiteral("get-resource-links"), {{"count", 2}}).toStdString(),
                HasSubstr("[resource link: "));
    EXPECT_THAT(client
                    .call(config, QStringLiteral("get-resource-reference"),
                          {{"resourceType", "Text"}, {"resourceId", 1}})
                    .toStdString(),
                HasSubstr("[resource: "));
    // This tool returns structured content, and the field name must show up in the text the model
    // gets.
    const QString structured =
        client.call(config, QStringLiteral("get-structured-content"), {{"location", "New York"}});
    EXPECT_THAT(structured.toStdString(), HasSubstr("temperature"));
}

TEST(PeerServers, ALongOperationReportsProgressAndAStopReachesTheServerAsCancelled) {
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("stdin.log"));
    const MCPServerConfig config =
        stdioServer(QStringLiteral("ev"), QStringLiteral("bash"),
                    {QStringLiteral("-c"), QStringLiteral("tee -a \"$0\" | exec \"$@\""), log, peerNode(),
                     everythingServer(), QStringLiteral("stdio")});
    Client client;
    // Client::call takes neither a stop token nor a progress handler, so the test uses the
    // connection itself. It is the manager's connection for this config, so the echo at the end
    // goes to the same server.
    const std::shared_ptr<MCPConnection> connection = QCoro::waitFor(client.manager.connection(config));
    ASSERT_TRUE(QCoro::waitFor(connection->connect()));
    const CancellationToken stop;
    // The handler below holds a reference to this list, so it is declared before the running call
    // and outlives it.
    QList<MCPProgress> progress;
    auto running = connection->callTool(QStringLiteral("trigger-long-running-operation"),
                                        {{"duration", 30}, {"steps", 30}}, stop,
                                        [&](const MCPProgress& p) { progress.append(p); });
    // 30 steps in 30 seconds is about one report a second, so two arrive well within the 20 second
    // limit while most of the work is still ahead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress.size() >= 2; }, 20000));
    EXPECT_EQ(progress[0].progress, 1);
    EXPECT_EQ(progress[0].total, 30);
    // The token is const and can still be cancelled. The call is unfinished at this point, so its
    // end comes from the stop and not from the server's result.
    stop.cancel();
    const auto stopped = QCoro::waitFor(std::move(running));
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind, MCPError::Kind::cancelled);
    // The call may end before tee has written the line, as tee is a process of its own. The file
    // is therefore opened afresh on each look until the notification is in it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("notifications/cancelled");
        },
        10000));
    // The same server goes on.
    EXPECT_EQ(client.call(config, QStringLiteral("echo"), {{"message", "still here"}}),
              QStringLiteral("Echo: still here"));
}

TEST(PeerServers, TheReferenceServersOfferEveryToolWithItsSchemaWhole) {
    QTemporaryDir root;
    const QString canonical = QDir(root.path()).canonicalPath();
    Client client;
    const QList<QJsonObject> filesystem = client.tools(stdioServer(
        QStringLiteral("fs"), peerNode(),
        {peerFile(QStringLiteral("@modelcontextprotocol/server-filesystem/dist/index.js")), canonical}));
    // Walks from a function to one of its properties. A missing step gives an empty object, so an
    // absent tool or property fails the checks below and does not crash.
    const auto property = [](const QJsonObject& function, const char* name) {
        return function.value("parameters")
            .toObject()
            .value("properties")
            .toObject()
            .value(QString::fromUtf8(name))
            .toObject();
    };
    // "paths" is an array, and the type of its items must survive the conversion.
    EXPECT_EQ(property(functionNamed(filesystem, QStringLiteral("mcp_fs_read_multiple_files")), "paths")
                  .value("items")
                  .toObject()
                  .value("type")
                  .toString(),
              QStringLiteral("string"));
    // One level deeper: the items of "edits" are objects, and their own properties must still be
    // there.
    EXPECT_TRUE(property(functionNamed(filesystem, QStringLiteral("mcp_fs_edit_file")), "edits")
                    .value("items")
                    .toObject()
                    .contains("properties"));

    const QList<QJsonObject> thinking = client.tools(stdioServer(
        QStringLiteral("think"), peerNode(),
        {peerFile(QStringLiteral("@modelcontextprotocol/server-sequential-thinking/dist/index.js"))}));
    EXPECT_FALSE(functionNamed(thinking, QStringLiteral("mcp_think_sequentialthinking")).isEmpty());

    // The env program sets the variable and then runs node, because the stdio config is built here
    // from a command and arguments alone. The memory file thus lands in the temporary folder and
    // goes with it.
    const QList<QJsonObject> memory = client.tools(stdioServer(
        QStringLiteral("mem"), QStringLiteral("env"),
        {QStringLiteral("MEMORY_FILE_PATH=") + canonical + QStringLiteral("/memory.jsonl"), peerNode(),
         peerFile(QStringLiteral("@modelcontextprotocol/server-memory/dist/index.js"))}));
    EXPECT_TRUE(property(functionNamed(memory, QStringLiteral("mcp_mem_create_entities")), "entities")
                    .value("items")
                    .toObject()
                    .contains("properties"));
}

TEST(PeerServers, TheEverythingServersOlderSseModeIsReachedThroughTheFallback) {
    const quint16 port = freePort();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PORT"), QString::number(port));
    PeerProcess server(peerNode(), {everythingServer(), QStringLiteral("sse")}, environment);
    // In this mode the text to wait for is "running", not "listening".
    ASSERT_THAT(server.waitFor("running", QProcess::StandardError).toStdString(), HasSubstr("running"));
    // Configured as an ordinary HTTP server; nothing but the /sse path differs, so the client has
    // to find the older protocol by itself.
    const MCPServerConfig config{QStringLiteral("old"), QStringLiteral("old"), true,
                                 MCPServerConfig::Http{QStringLiteral("http://127.0.0.1:%1/sse").arg(port)}};
    Client client;
    EXPECT_FALSE(functionNamed(client.tools(config), QStringLiteral("mcp_old_echo")).isEmpty());
    EXPECT_EQ(client.call(config, QStringLiteral("echo"), {{"message", "old style"}}),
              QStringLiteral("Echo: old style"));
}

TEST(PeerServers, AnSdkServerThatChangesItsToolsLogsFailsAndDropsItsSessionIsFollowed) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The fixture script lies outside node_modules, so node needs this path to find the SDK.
    environment.insert(QStringLiteral("NODE_PATH"), test::peersPath(QStringLiteral("node_modules")));
    PeerProcess server(peerNode(), {test::supportFile(QStringLiteral("mcp_sdk_fixture_server.cjs"))},
                       environment);
    // The fixture picks its port and prints it as its first line. If it ends early the result is
    // empty or some other output, and the next line catches the empty case.
    const QByteArray port = server.waitFor("\n", QProcess::StandardOutput).trimmed();
    ASSERT_FALSE(port.isEmpty());
    const MCPServerConfig config{
        QStringLiteral("sdk"), QStringLiteral("sdk"), true,
        MCPServerConfig::Http{QStringLiteral("http://127.0.0.1:%1/mcp").arg(QString::fromUtf8(port))}};
    Client client;
    // Started before the first connection, so messages from the handshake onwards are captured.
    test::LogCapture log;
    // Five tools before "grow" is called; the sixth is looked up by name further down.
    ASSERT_EQ(client.tools(config).size(), 5);
    const std::shared_ptr<MCPConnection> connection = QCoro::waitFor(client.manager.connection(config));
    int changes = 0;
    // Set after the first listing, so the count covers later changes only.
    connection->setToolsChangedHandler([&] { ++changes; });

    EXPECT_EQ(client.call(config, QStringLiteral("grow")), QStringLiteral("grown"));
    // Told on the server's own stream; listed again by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 1000));
    // The new tool must be offered under the server's prefix like the first five.
    EXPECT_FALSE(functionNamed(client.tools(config), QStringLiteral("mcp_sdk_grown")).isEmpty());

    EXPECT_EQ(client.call(config, QStringLiteral("log")), QStringLiteral("logged"));
    // The log line travels apart from the tool's answer and can arrive after it, so it is polled
    // for up to five seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.text("com.tolva.mcp").find("fixture log") != std::string::npos; }, 5000));
    EXPECT_THAT(log.text("com.tolva.mcp"), HasSubstr("MCP server sdk [warning]: fixture log"));

    // A tool that reports failure comes back as text with "Error: " in front, not as an exception.
    EXPECT_EQ(client.call(config, QStringLiteral("fail")), QStringLiteral("Error: it failed"));

    EXPECT_EQ(client.call(config, QStringLiteral("drop")), QStringLiteral("dropped"));
    // Runs the event loop for a moment, so that what follows from the drop is handled before the
    // next call.
    QTest::qWait(100);
    // The next call meets the forgotten session, initializes again and is answered.
    EXPECT_EQ(client.call(config, QStringLiteral("hello")), QStringLiteral("hello"));
    EXPECT_THAT(log.text("com.tolva.mcp"), HasSubstr("ended the session; initializing again"));
}

TEST(PeerServers, AServerThatRequiresHeadersIsReachedWithTheConfiguredOnesAndTheFileHoldsNoValue) {
    test::TemporaryHome home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NODE_PATH"), test::peersPath(QStringLiteral("node_modules")));
    // The names are in lower case here and capitalised in the config; HTTP header names match
    // without regard to case, while the values must be equal.
    environment.insert(QStringLiteral("REQUIRED_HEADERS"),
                       QStringLiteral(R"({"authorization": "Bearer x", "x-tenant": "blue"})"));
    PeerProcess server(peerNode(), {test::supportFile(QStringLiteral("mcp_sdk_fixture_server.cjs"))},
                       environment);
    const QByteArray port = server.waitFor("\n", QProcess::StandardOutput).trimmed();
    ASSERT_FALSE(port.isEmpty());
    // The config carries the names of the headers and not their values; those go into the vault
    // further down.
    MCPServerConfig::Http http{QStringLiteral("http://127.0.0.1:%1/mcp").arg(QString::fromUtf8(port)),
                               {QStringLiteral("Authorization"), QStringLiteral("X-Tenant")}};
    const MCPServerConfig config{QStringLiteral("auth"), QStringLiteral("auth"), true, http};

    {
        // Nothing stored yet: the server refuses, and no value shows in the log.
        Client client;
        test::LogCapture log;
        // A refused connection gives an empty list and no exception.
        EXPECT_TRUE(client.tools(config).isEmpty());
        EXPECT_THAT(log.text("com.tolva.mcp"), HasSubstr("no stored value for its header Authorization"));
    }
    // A new client with an empty keychain, so the refusal above leaves no connection or state
    // behind.
    Client client;
    // The values are stored under the server's id, so this must use the id the config connects
    // with.
    ASSERT_TRUE(QCoro::waitFor(
        client.manager.vault().updateHeaders(config.id, http.secretHeaders,
                                             {{QStringLiteral("Authorization"), QStringLiteral("Bearer x")},
                                              {QStringLiteral("X-Tenant"), QStringLiteral("blue")}})));
    // A fresh capture: it covers the connection that really sends the value, where a leak into the
    // log could happen.
    test::LogCapture log;
    EXPECT_EQ(client.tools(config).size(), 5);
    EXPECT_EQ(client.call(config, QStringLiteral("hello")), QStringLiteral("hello"));
    EXPECT_EQ(log.text("com.tolva.mcp").find("Bearer x"), std::string::npos);

    // Writes into the temporary home set up at the top, so the user's own servers file is not
    // touched.
    MCPServerConfigStorage::save({config});
    QFile file(MCPServerConfigStorage::configPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_THAT(written.toStdString(), HasSubstr("X-Tenant"));
    // The names are written and the values are not: anyone reading the file learns which headers
    // are needed, not what they hold.
    EXPECT_FALSE(written.contains("Bearer x") || written.contains("blue"));
    // Loading gives back an equal config, so leaving out the values loses nothing the config
    // itself holds.
    EXPECT_EQ(MCPServerConfigStorage::load(), QList<MCPServerConfig>{config});
}

TEST(PeerServers, AWebSocketServerAnswersInReverseAndADroppedSocketFailsEveryWaitingCall) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NODE_PATH"), test::peersPath(QStringLiteral("node_modules")));
    PeerProcess server(peerNode(), {test::supportFile(QStringLiteral("mcp_websocket_server.cjs"))},
                       environment);
    const QByteArray port = server.waitFor("\n", QProcess::StandardOutput).trimmed();
    ASSERT_FALSE(port.isEmpty());

    const MCPServerConfig config{
        QStringLiteral("ws"), QStringLiteral("ws"), true,
        MCPServerConfig::WebSocket{QStringLiteral("ws://127.0.0.1:") + QString::fromUtf8(port)}};
    Client client;
    // Held for the whole test, so its state can still be read after the socket is gone.
    auto connection = QCoro::waitFor(client.manager.connection(config));
    ASSERT_TRUE(QCoro::waitFor(connection->connect()).has_value());
    // Ids 2 and 3; the server answers 3 first.
    auto first = connection->callTool(QStringLiteral("wait"), {{"tag", "first"}});
    // Both calls are under way before either is waited for; waiting for the first here would leave
    // the server nothing to answer in reverse.
    auto second = connection->callTool(QStringLiteral("wait"), {{"tag", "second"}});
    const auto secondResult = QCoro::waitFor(std::move(second));
    // The second answer is in and the first is still open, which shows that replies are matched by
    // id and not by order of arrival.
    EXPECT_FALSE(first.isReady());
    const auto firstResult = QCoro::waitFor(std::move(first));
    ASSERT_TRUE(firstResult && secondResult);
    EXPECT_EQ(firstResult->textContent(), QStringLiteral("answer first"));
    EXPECT_EQ(secondResult->textContent(), QStringLiteral("answer second"));

    // Two calls wait; the server drops the socket: both fail at once, no clock moves.
    auto hangA = client.manager.callTool(config, QStringLiteral("hang"), {});
    // These go through the manager, which turns the transport error into the text a tool call
    // returns.
    auto hangB = client.manager.callTool(config, QStringLiteral("hang"), {});
    EXPECT_EQ(QCoro::waitFor(std::move(hangA)), QStringLiteral("Error: Transport error: Connection closed"));
    EXPECT_EQ(QCoro::waitFor(std::move(hangB)), QStringLiteral("Error: Transport error: Connection closed"));
    // The dropped connection object itself stays in the error state, even though the manager can
    // connect again.
    EXPECT_EQ(connection->state().kind, MCPConnectionState::Kind::error);
    // The next use connects afresh.
    EXPECT_EQ(client.tools(config).size(), 2);
}

// The probe program, built beside this test executable.
QString conformanceProbe() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tolva_mcp_conformance_probe");
}

// The exit code stays at -1 until a suite has finished, so a run that never ended cannot pass for
// a success.
struct SuiteRun {
    int exitCode = -1;
    QString report;
};

// The conformance suite's client scenarios, with the probe program as the
// client; the suite's exit status and report, colours and all.
SuiteRun conformance(const QStringList& selection) {
    // Used as the working directory, so files the suite writes there vanish when the function
    // returns.
    QTemporaryDir results;
    QProcess suite;
    suite.setWorkingDirectory(results.path());
    // Both output channels go into one report, so a failed check prints errors in their place
    // among the results.
    suite.setProcessChannelMode(QProcess::MergedChannels);
    suite.start(peerNode(),
                QStringList{peerFile(QStringLiteral("@modelcontextprotocol/conformance/dist/index.js")),
                            QStringLiteral("client"), QStringLiteral("--command"), conformanceProbe()} +
                    selection);
    // After a timeout the code is -1 and the report says so; the QProcess destructor then kills
    // the suite.
    if (!suite.waitForFinished(test::hangBoundMs())) {
        return {-1, QStringLiteral("<the suite did not finish>")};
    }
    return {suite.exitCode(), QString::fromUtf8(suite.readAll())};
}

// Every client scenario against the baseline in tests/peers: initialize,
// tools_call and sse-retry pass; those of what the client does not offer
// (OAuth, elicitation) are listed there as expected to fail, so a scenario that
// starts to fail, or one that starts to pass unlisted, fails this.
TEST(PeerServers, TheConformanceSuiteKeepsItsBaseline) {
    // The suite compares its failures with the baseline file, so exit code 0 means that the two
    // agree.
    const SuiteRun all =
        conformance({QStringLiteral("--suite"), QStringLiteral("all"), QStringLiteral("--expected-failures"),
                     test::peersPath(QStringLiteral("conformance-baseline.yml"))});
    EXPECT_EQ(all.exitCode, 0) << all.report.toStdString();
    // The exit code alone would stay 0 if one of these were moved to the baseline, so their check
    // marks are looked for by name.
    for (const char* passing : {"initialize", "tools_call", "sse-retry"}) {
        EXPECT_THAT(all.report.toStdString(), HasSubstr(std::string("\u2713 ") + passing + ":")) << passing;
    }
    // The client offers no elicitation and says so when asked: the scenario
    // fails on its checks of filled-in defaults, not by a hang or a crash.
    const SuiteRun elicitation =
        conformance({QStringLiteral("--scenario"), QStringLiteral("elicitation-sep1034-client-defaults")});
    // -32601 is the JSON-RPC code for "method not found". The exit code is not looked at here, as
    // this scenario is expected to fail.
    EXPECT_THAT(elicitation.report.toStdString(), HasSubstr("Elicitation failed: MCP error -32601"));
}

} // namespace
} // namespace tolva
