// The client against real MCP servers from tests/peers: the reference servers
// over stdio and streamable HTTP, the inspector's own listing, and the SDK's
// server on a WebSocket.
#include "mcp/http_transport.h"
#include "mcp/mcp_connection_manager.h"

#include "mcp_test_peers.h"
#include "support/qt_printers.h"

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

MCPServerConfig stdioServer(const QString& id, const QString& command, const QStringList& args) {
    return MCPServerConfig{id, id, true, MCPServerConfig::Stdio{command, args}};
}

// A server process the test starts itself (HTTP or WebSocket), ended with the test.
class PeerProcess {
public:
    PeerProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.setProcessEnvironment(environment);
        process_.start();
    }
    ~PeerProcess() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Waits until the output holds `text`; all output so far.
    QByteArray waitFor(const QByteArray& text, QProcess::ProcessChannel channel) {
        QByteArray seen;
        QTest::qWaitFor(
            [&] {
                process_.setReadChannel(channel);
                seen += process_.readAll();
                return seen.contains(text) || process_.state() == QProcess::NotRunning;
            },
            30000);
        return seen;
    }

private:
    QProcess process_;
};

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

struct Client {
    ManualClock clock;
    InMemoryKeychain keychain;
    MCPConnectionManager manager{clock, keychain};

    QList<QJsonObject> tools(const MCPServerConfig& config) { return QCoro::waitFor(manager.fetchTools(config)); }
    QString call(const MCPServerConfig& config, const QString& tool, const QJsonObject& arguments = {}) {
        return QCoro::waitFor(manager.callTool(config, QStringLiteral("mcp_") + config.id + u'_' + tool, arguments));
    }
    ~Client() { QCoro::waitFor(manager.closeAll()); }
};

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
    const QString log = folder.filePath(QStringLiteral("stdin.log"));
    // The server's input is copied to a file on its way, to see the lines we wrote.
    const MCPServerConfig config = stdioServer(
        QStringLiteral("ev"), QStringLiteral("bash"),
        {QStringLiteral("-c"), QStringLiteral("tee -a \"$0\" | exec \"$@\""), log, peerNode(), everythingServer(),
         QStringLiteral("stdio")});
    Client client;
    const QList<QJsonObject> ours = client.tools(config);
    ASSERT_FALSE(ours.isEmpty());

    EXPECT_EQ(client.call(config, QStringLiteral("echo"), {{"message", "hello"}}), QStringLiteral("Echo: hello"));
    EXPECT_THAT(client.call(config, QStringLiteral("get-sum"), {{"a", 2}, {"b", 40}}).toStdString(), HasSubstr("42"));
    // It asks us for our roots first; the empty answer is no error.
    const QString roots = client.call(config, QStringLiteral("get-roots-list"));
    EXPECT_THAT(roots.toStdString(), HasSubstr("no roots are currently configured"));

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first.value("method").toString(), QStringLiteral("initialize"));
    EXPECT_EQ(first.value("id").toInteger(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object(),
              QJsonObject({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));

    QProcess inspector;
    inspector.start(peerNode(), {peerFile(QStringLiteral("@modelcontextprotocol/inspector/clients/launcher/build/index.js")),
                                 QStringLiteral("--cli"), peerNode(), everythingServer(), QStringLiteral("stdio"),
                                 QStringLiteral("--method"), QStringLiteral("tools/list")});
    ASSERT_TRUE(inspector.waitForFinished(60000));
    const QJsonArray listed = QJsonDocument::fromJson(inspector.readAllStandardOutput()).object().value("tools").toArray();
    ASSERT_GE(listed.size(), 5);
    for (const QJsonValue& value : listed) {
        const QJsonObject tool = value.toObject();
        const QString name = tool.value("name").toString();
        SCOPED_TRACE(name.toStdString());
        const QJsonObject function = functionNamed(ours, QStringLiteral("mcp_ev_") + name);
        ASSERT_FALSE(function.isEmpty()) << "missing from our list";
        EXPECT_EQ(function.value("description"), tool.value("description"));
        EXPECT_EQ(function.value("parameters").toObject().value("required").toArray(),
                  tool.value("inputSchema").toObject().value("required").toArray());
    }
}

TEST(PeerServers, TheFilesystemServerReadsAndWritesAFixture) {
    QTemporaryDir root;
    const QString canonical = QDir(root.path()).canonicalPath();
    QFile fixture(canonical + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(fixture.open(QIODevice::WriteOnly));
    fixture.write("first line\nsecond line\n");
    fixture.close();
    const MCPServerConfig config = stdioServer(
        QStringLiteral("fs"), peerNode(),
        {peerFile(QStringLiteral("@modelcontextprotocol/server-filesystem/dist/index.js")), canonical});
    Client client;
    ASSERT_FALSE(functionNamed(client.tools(config), QStringLiteral("mcp_fs_write_file")).isEmpty());
    EXPECT_EQ(client.call(config, QStringLiteral("read_text_file"), {{"path", canonical + "/notes.txt"}}),
              QStringLiteral("first line\nsecond line\n"));
    EXPECT_THAT(client.call(config, QStringLiteral("write_file"),
                            {{"path", canonical + "/made.txt"}, {"content", "written by the client"}})
                    .toStdString(),
                HasSubstr("Successfully wrote"));
    QFile made(canonical + QStringLiteral("/made.txt"));
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_EQ(made.readAll(), QByteArray("written by the client"));
}

TEST(PeerServers, TheEverythingServerOverStreamableHttpKeepsItsSessionAndAnswers) {
    const quint16 port = freePort();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PORT"), QString::number(port));
    PeerProcess server(peerNode(), {everythingServer(), QStringLiteral("streamableHttp")}, environment);
    ASSERT_THAT(server.waitFor("listening", QProcess::StandardError).toStdString(), HasSubstr("listening"));

    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    const MCPServerConfig config{QStringLiteral("web"), QStringLiteral("web"), true, MCPServerConfig::Http{url}};
    Client client;
    EXPECT_FALSE(functionNamed(client.tools(config), QStringLiteral("mcp_web_echo")).isEmpty());
    // Every request after the handshake needs the session it opened.
    EXPECT_EQ(client.call(config, QStringLiteral("echo"), {{"message", "over http"}}), QStringLiteral("Echo: over http"));
    EXPECT_THAT(client.call(config, QStringLiteral("get-sum"), {{"a", 1}, {"b", 2}}).toStdString(), HasSubstr("3"));

    // The same through a bare transport: the session id is the server's.
    HTTPTransport transport(url, client.clock);
    const auto reply = QCoro::waitFor(transport.sendRequest(
        1, QStringLiteral("initialize"),
        QJsonObject{{"protocolVersion", "2024-11-05"}, {"capabilities", QJsonObject()},
                    {"clientInfo", QJsonObject{{"name", "t"}, {"version", "1"}}}},
        std::chrono::seconds(30)));
    ASSERT_TRUE(reply.has_value()) << reply.error().description().toStdString();
    ASSERT_TRUE(transport.sessionId().has_value());
    EXPECT_FALSE(transport.sessionId()->isEmpty());
    QCoro::waitFor(transport.close());
    EXPECT_FALSE(transport.sessionId().has_value());
}

TEST(PeerServers, AWebSocketServerAnswersInReverseAndADroppedSocketFailsEveryWaitingCall) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NODE_PATH"), test::peersPath(QStringLiteral("node_modules")));
    PeerProcess server(peerNode(), {test::supportFile(QStringLiteral("mcp_websocket_server.cjs"))}, environment);
    const QByteArray port = server.waitFor("\n", QProcess::StandardOutput).trimmed();
    ASSERT_FALSE(port.isEmpty());

    const MCPServerConfig config{QStringLiteral("ws"), QStringLiteral("ws"), true,
                                 MCPServerConfig::WebSocket{QStringLiteral("ws://127.0.0.1:") + QString::fromUtf8(port)}};
    Client client;
    auto connection = QCoro::waitFor(client.manager.connection(config));
    ASSERT_TRUE(QCoro::waitFor(connection->connect()).has_value());
    // Ids 2 and 3; the server answers 3 first.
    auto first = connection->callTool(QStringLiteral("wait"), {{"tag", "first"}});
    auto second = connection->callTool(QStringLiteral("wait"), {{"tag", "second"}});
    const auto secondResult = QCoro::waitFor(std::move(second));
    EXPECT_FALSE(first.isReady());
    const auto firstResult = QCoro::waitFor(std::move(first));
    ASSERT_TRUE(firstResult && secondResult);
    EXPECT_EQ(firstResult->textContent(), QStringLiteral("answer first"));
    EXPECT_EQ(secondResult->textContent(), QStringLiteral("answer second"));

    // Two calls wait; the server drops the socket: both fail at once, no clock moves.
    auto hangA = client.manager.callTool(config, QStringLiteral("mcp_ws_hang"), {});
    auto hangB = client.manager.callTool(config, QStringLiteral("mcp_ws_hang"), {});
    EXPECT_EQ(QCoro::waitFor(std::move(hangA)), QStringLiteral("Error: Transport error: Connection closed"));
    EXPECT_EQ(QCoro::waitFor(std::move(hangB)), QStringLiteral("Error: Transport error: Connection closed"));
    EXPECT_EQ(connection->state().kind, MCPConnectionState::Kind::error);
    // The next use connects afresh.
    EXPECT_EQ(client.tools(config).size(), 2);
}

// The probe program, built beside this test executable.
QString conformanceProbe() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tolva_mcp_conformance_probe");
}

// The conformance suite's client scenario, with the probe program as the client;
// the suite's report, colours and all.
QString conformance(const QString& scenario) {
    QTemporaryDir results;
    QProcess suite;
    suite.setWorkingDirectory(results.path());
    suite.setProcessChannelMode(QProcess::MergedChannels);
    suite.start(peerNode(), {peerFile(QStringLiteral("@modelcontextprotocol/conformance/dist/index.js")),
                             QStringLiteral("client"), QStringLiteral("--command"),
                             conformanceProbe(), QStringLiteral("--scenario"), scenario});
    if (!suite.waitForFinished(90000)) {
        return QStringLiteral("<the suite did not finish>");
    }
    return QString::fromUtf8(suite.readAll());
}

TEST(PeerServers, TheConformanceSuitePassesToolsCallAndFailsInitializeOnlyOverTheVersion) {
    const QString toolsCall = conformance(QStringLiteral("tools_call"));
    EXPECT_THAT(toolsCall.toStdString(), HasSubstr("Passed: 1/1, 0 failed"));
    EXPECT_THAT(toolsCall.toStdString(), HasSubstr("OVERALL: PASSED"));

    // The client speaks the protocol version it was built for; the suite wants a
    // newer one, and that is all it finds wrong.
    const QString initialize = conformance(QStringLiteral("initialize"));
    EXPECT_THAT(initialize.toStdString(), HasSubstr("Passed: 0/1, 1 failed"));
    EXPECT_THAT(initialize.toStdString(), HasSubstr("Version mismatch: expected 2025-11-25, got 2024-11-05"));
    EXPECT_EQ(initialize.count(QStringLiteral("Error: ")), 1);
}

} // namespace
} // namespace tolva
