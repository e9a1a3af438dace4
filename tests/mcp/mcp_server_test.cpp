#include "mcp/server/mcp_server_host.h"
#include "mcp/server/mcp_server_line_processor.h"
#include "mcp/server/mcp_tool_dispatcher.h"

#include "mcp_test_peers.h"
#include "support/files.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"

#include <QClipboard>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tolva {
namespace {

using test::supportFile;

QByteArray line(const QJsonObject& message) {
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

using test::readAllOrMissing;

using test::writeFile;

// A workspace with a file in it and, beside it, a folder the tools must not reach.
class Workspace {
public:
    Workspace() {
        QDir().mkpath(root());
        QDir().mkpath(outside());
        writeFile(root() + "/notes.txt", "alpha beta alpha\n");
        writeFile(outside() + "/secret.txt", "secret\n");
    }
    QString root() const { return QFileInfo(base_.path()).canonicalFilePath() + "/ws"; }
    QString outside() const { return QFileInfo(base_.path()).canonicalFilePath() + "/ws-old"; }
    QString file(const QString& relative) const { return root() + u'/' + relative; }

private:
    QTemporaryDir base_;
};

QString dispatch(const QString& name, const QJsonObject& arguments, const QString& root) {
    return QCoro::waitFor(MCPToolDispatcher::dispatch(name, arguments, root));
}

TEST(MCPToolDispatcher, PathsOutsideTheRootAreRefusedBeforeAnythingIsTouched) {
    Workspace ws;
    ASSERT_TRUE(QFile::link(ws.outside() + "/secret.txt", ws.file("link-out")));
    ASSERT_TRUE(QFile::link(ws.outside(), ws.file("dir-out")));
    ASSERT_TRUE(QFile::link(ws.outside() + "/new-by-link", ws.file("dangling")));
    const QString outsideText = "Error: path is outside workspace root";
    struct Case {
        const char* tool;
        QJsonObject arguments;
    };
    const QList<Case> attempts{
        {"read_file", {{"path", ws.root() + "/../ws-old/secret.txt"}}},
        {"read_file", {{"path", ws.root() + "/sub/../../ws-old/secret.txt"}}},
        {"read_file", {{"path", ws.outside() + "/secret.txt"}}},
        {"read_file", {{"path", ws.file("link-out")}}},
        {"read_file", {{"path", "~/.bashrc"}}},
        {"list_directory", {{"path", "~"}}},
        {"list_directory", {{"path", ws.file("dir-out")}}},
        {"write_file", {{"path", ws.file("link-out")}, {"content", "overwritten"}}},
        {"write_file", {{"path", ws.file("dir-out/planted.txt")}, {"content", "planted"}}},
        {"write_file", {{"path", ws.file("dangling")}, {"content", "planted"}}},
        {"edit_file", {{"path", ws.file("link-out")}, {"old_text", "secret"}, {"new_text", "gone"}}},
        {"search_files", {{"directory", ws.file("dir-out")}, {"pattern", "secret"}}},
        {"grep_search", {{"pattern", "secret"}, {"directory", ws.file("dir-out")}}},
        {"grep_search", {{"pattern", "secret"}, {"directory", "/"}}},
    };
    for (const Case& attempt : attempts) {
        EXPECT_EQ(dispatch(attempt.tool, attempt.arguments, ws.root()), outsideText)
            << attempt.tool << " " << QJsonDocument(attempt.arguments).toJson().toStdString();
    }
    EXPECT_EQ(readAllOrMissing(ws.outside() + "/secret.txt"), "secret\n");
    EXPECT_EQ(QDir(ws.outside()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"secret.txt"});
    EXPECT_EQ(dispatch("read_file", {{"path", ws.file("notes.txt")}}, QString()),
              "Error: no workspace root configured — file access denied");
    // A sibling whose name starts with the root's is no part of it; the root
    // itself and its spelling with a trailing slash are.
    EXPECT_EQ(MCPToolDispatcher::checkPathTraversal(ws.outside(), ws.root()), outsideText);
    EXPECT_EQ(MCPToolDispatcher::checkPathTraversal(ws.root(), ws.root() + "/"), std::nullopt);
    EXPECT_EQ(MCPToolDispatcher::checkPathTraversal(ws.file("new/deeper/file"), ws.root()), std::nullopt);
}

TEST(MCPToolDispatcher, FileToolsReadWriteEditAndListInsideTheRoot) {
    Workspace ws;
    EXPECT_EQ(dispatch("read_file", {{"path", ws.file("notes.txt")}, {"encoding", "latin1"}}, ws.root()),
              "alpha beta alpha\n");
    EXPECT_EQ(dispatch("write_file", {{"path", ws.file("new.txt")}, {"content", "héllo"}}, ws.root()),
              "OK: wrote 5 characters to " + ws.file("new.txt"));
    EXPECT_EQ(readAllOrMissing(ws.file("new.txt")), "héllo");
    EXPECT_EQ(dispatch("edit_file", {{"path", ws.file("notes.txt")}, {"old_text", "alpha"}, {"new_text", "A"}},
                       ws.root()),
              "OK: replaced text in " + ws.file("notes.txt"));
    EXPECT_EQ(readAllOrMissing(ws.file("notes.txt")), "A beta A\n");
    EXPECT_EQ(dispatch("edit_file", {{"path", ws.file("notes.txt")}, {"old_text", ""}, {"new_text", "x"}}, ws.root()),
              "Error: old_text not found in " + ws.file("notes.txt"));
    EXPECT_TRUE(dispatch("write_file", {{"path", ws.file("no/such/dir.txt")}, {"content", "x"}}, ws.root())
                    .startsWith("Error: "));
    EXPECT_FALSE(QFileInfo::exists(ws.file("no")));
    writeFile(ws.file("Bdir/inner.txt"), "");
    writeFile(ws.file(".hidden"), "");
    EXPECT_EQ(dispatch("list_directory", {{"path", ws.root()}}, ws.root()),
              ".hidden\nBdir\nnew.txt\nnotes.txt");
    writeFile(ws.file("bad.bin"), "\xff\xfe");
    EXPECT_EQ(dispatch("read_file", {{"path", ws.file("bad.bin")}}, ws.root()),
              "Error: could not read file at " + ws.file("bad.bin"));
    // Arguments of another JSON type count as missing.
    EXPECT_EQ(dispatch("read_file", {{"path", 3}}, ws.root()), "Error: missing path");
    EXPECT_EQ(dispatch("write_file", {{"path", ws.file("x")}}, ws.root()), "Error: missing path or content");
    EXPECT_EQ(dispatch("nope", {}, ws.root()), "Error: tool 'nope' is not available in MCP server mode");
    EXPECT_TRUE(dispatch("web_search", {{"query", "x"}}, ws.root()).startsWith("Error: web_search is not available"));
}

TEST(MCPToolDispatcher, SearchesStopAtTheirLimitsAndNeverTakePatternsAsOptions) {
    Workspace ws;
    for (int i = 0; i < 250; ++i) {
        writeFile(ws.file(QStringLiteral("docs/readme/%1.txt").arg(i, 3, 10, QChar(u'0'))), "");
    }
    writeFile(ws.file("Readme"), "-v marks\nplain\n");
    const QStringList found =
        dispatch("search_files", {{"directory", ws.root()}, {"pattern", "README"}}, ws.root()).split(u'\n');
    EXPECT_EQ(found.size(), 200);
    EXPECT_TRUE(found.contains("Readme"));
    EXPECT_TRUE(found.contains("docs/readme"));
    EXPECT_EQ(dispatch("search_files", {{"directory", ws.root()}, {"pattern", "zzz"}}, ws.root()),
              "No files matching 'zzz'");
    EXPECT_EQ(dispatch("grep_search", {{"pattern", "-v"}, {"directory", ws.root()}, {"file_pattern", "Read*"}},
                       ws.root()),
              ws.file("Readme") + ":1:-v marks\n");
    EXPECT_EQ(dispatch("grep_search", {{"pattern", "a\\{1"}, {"directory", ws.root()}}, ws.root()),
              "No matches found for 'a\\{1'");
    writeFile(ws.file("big.txt"), QByteArray(60000, 'q') + '\n');
    const QString cut = dispatch("grep_search", {{"pattern", "qqq"}, {"directory", ws.root()}}, ws.root());
    EXPECT_TRUE(cut.endsWith("\n... (truncated)"));
    EXPECT_EQ(cut.size(), 50000 + 16);
}

TEST(MCPToolDispatcher, ReadURLTakesWebAddressesOnlyAndTheClipboardRoundTrips) {
    Workspace ws;
    test::LoopbackHttpServer server;
    server.enqueue("GET", "/gone", test::ScriptedResponse::text(404, "not here"));
    EXPECT_EQ(dispatch("read_url", {{"url", server.url("/gone").toString()}}, ws.root()), "HTTP 404\nnot here");
    server.enqueue("GET", "/big", test::ScriptedResponse::text(200, QByteArray(50001, 'b')));
    EXPECT_EQ(dispatch("read_url", {{"url", server.url("/big").toString()}}, ws.root()),
              "HTTP 200\n" + QString(50000, 'b') + "\n... (truncated)");
    server.enqueue("GET", "/bin", test::ScriptedResponse::text(200, QByteArray(10, '\xff')));
    EXPECT_EQ(dispatch("read_url", {{"url", server.url("/bin").toString()}}, ws.root()), "HTTP 200\n(binary data, 10 bytes)");
    for (const char* address : {"file:///etc/passwd", "data:text/plain,x", "not a url"}) {
        EXPECT_EQ(dispatch("read_url", {{"url", address}}, ws.root()), "Error: missing or invalid url") << address;
    }
    EXPECT_EQ(dispatch("clipboard_write", {{"text", "copied 👍🏽"}}, ws.root()), "OK: copied 8 characters to clipboard");
    EXPECT_EQ(dispatch("clipboard_read", {}, ws.root()), "copied 👍🏽");
    EXPECT_EQ(dispatch("clipboard_write", {}, ws.root()), "Error: missing text");
}

// The server on a free port of 127.0.0.1, spoken to by the raw client script.
class MCPServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.start(0).has_value());
        token = QString::fromUtf8(readAllOrMissing(MCPServerHost::tokenFilePath()).trimmed());
    }

    struct Exchange {
        QList<QJsonObject> replies;
        QByteArray raw;
        int exitCode = -1;
    };

    Exchange exchange(const QList<QByteArray>& writes, bool halfClose = true, qsizetype bigLine = 0) {
        QJsonArray texts;
        for (const QByteArray& write : writes) {
            texts.append(QString::fromUtf8(write));
        }
        QProcess client;
        client.start("/usr/bin/python3", {supportFile("mcp_server_client.py"), QString::number(*host.port())});
        client.write(QJsonDocument(QJsonObject{{"writes", texts}, {"halfClose", halfClose}, {"bigLine", bigLine}}).toJson());
        client.closeWriteChannel();
        Exchange result;
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 30000));
        result.raw = client.readAllStandardOutput();
        result.exitCode = client.exitCode();
        for (const QByteArray& reply : result.raw.split('\n')) {
            if (!reply.isEmpty()) {
                result.replies.append(QJsonDocument::fromJson(reply).object());
            }
        }
        return result;
    }

    QJsonObject authed(QJsonObject params = {}) const {
        params.insert("auth_token", token);
        return params;
    }

    static QJsonObject byId(const QList<QJsonObject>& replies, const QJsonValue& id) {
        for (const QJsonObject& reply : replies) {
            if (reply.value("id") == id) {
                return reply;
            }
        }
        return {};
    }

    Workspace ws;
    MCPServerHost host{ws.root()};
    QString token;
};

TEST_F(MCPServerTest, AClientWithTheTokenListsAndCallsToolsWithItsIdsReturned) {
    const QByteArray init = line({{"jsonrpc", "2.0"}, {"id", "init-1"}, {"method", "initialize"}, {"params", authed()}});
    const QByteArray initialized = line({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}, {"params", authed()}});
    const QByteArray list = line({{"id", 2}, {"method", "tools/list"}, {"params", authed()}});
    QByteArray call = line({{"id", QJsonValue::Null},
                            {"method", "tools/call"},
                            {"params", authed({{"name", "read_file"}, {"arguments", QJsonObject{{"path", ws.file("notes.txt")}}}})}});
    call.replace("\n", "\r\n");
    const QByteArray errorText = line({{"id", 4},
                                       {"method", "tools/call"},
                                       {"params", authed({{"name", "read_file"}, {"arguments", "not an object"}})}});
    const QByteArray nameless = line({{"id", 5}, {"method", "tools/call"}, {"params", authed()}});
    const QByteArray ping = line({{"id", 6}, {"method", "ping"}, {"params", authed()}});
    // Two requests in one write, one cut in three, junk lines in between.
    const Exchange result = exchange({init + initialized, list.first(5), list.sliced(5, 10), list.sliced(15) + call,
                                      "\n[1,2]\n{\"id\":9}\nnot json\n" + errorText + nameless + ping});
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_EQ(result.replies.size(), 7) << result.raw.toStdString();

    EXPECT_EQ(byId(result.replies, "init-1").value("result").toObject(),
              QJsonDocument::fromJson(R"json({"protocolVersion":"2024-11-05","capabilities":{"tools":{"listChanged":false}},
                                         "serverInfo":{"name":"Tolva","version":"2.0.0"}})json").object());
    const auto notification = std::find_if(result.replies.begin(), result.replies.end(),
                                           [](const QJsonObject& reply) { return !reply.contains("id"); });
    ASSERT_NE(notification, result.replies.end());
    EXPECT_EQ(*notification, QJsonDocument::fromJson(R"json({"jsonrpc":"2.0","result":{}})json").object());

    const QJsonArray tools = byId(result.replies, 2).value("result").toObject().value("tools").toArray();
    ASSERT_EQ(tools.size(), 10);
    EXPECT_EQ(tools.first().toObject(), QJsonDocument::fromJson(R"json({"name":"read_file","description":"Read the contents of a file",
        "inputSchema":{"type":"object","properties":{"path":{"type":"string","description":"File path to read"},
        "encoding":{"type":"string","description":"File encoding (default: utf-8)"}},"required":["path"]}})json").object());
    const QJsonObject bareSchema{{"type", "object"}};
    EXPECT_EQ(tools[8].toObject().value("inputSchema").toObject(), bareSchema);

    EXPECT_EQ(byId(result.replies, QJsonValue::Null).value("result").toObject(),
              QJsonDocument::fromJson(R"json({"content":[{"type":"text","text":"alpha beta alpha\n"}],"isError":false})json").object());
    EXPECT_EQ(byId(result.replies, 4).value("result").toObject().value("isError"), true);
    EXPECT_EQ(byId(result.replies, 4).value("result").toObject().value("content")[0].toObject().value("text"),
              "Error: missing path");
    EXPECT_EQ(byId(result.replies, 5).value("result").toObject().value("content")[0].toObject().value("text"),
              "Error: missing tool name");
    const QJsonObject unknown{{"error", "Unknown method: ping"}};
    EXPECT_EQ(byId(result.replies, 6).value("result").toObject(), unknown);
}

TEST_F(MCPServerTest, EveryMessageWithoutTheRightTokenGetsOnlyTheAuthenticationResult) {
    const QJsonObject refusal = QJsonDocument::fromJson(
        R"json({"error":{"code":-32600,"message":"Authentication required. Provide 'auth_token' in params."}})json").object();
    const QJsonObject write{{"name", "write_file"}, {"arguments", QJsonObject{{"path", ws.file("planted.txt")}, {"content", "x"}}}};
    QJsonObject wrong = write;
    wrong.insert("auth_token", QString(token).replace(0, 1, token[0] == u'A' ? "B" : "A"));
    QJsonObject numeric = write;
    numeric.insert("auth_token", 1234);
    QJsonObject lowered = write;
    lowered.insert("auth_token", token.toLower());
    const Exchange result = exchange({
        line({{"id", 1}, {"method", "initialize"}, {"params", QJsonObject{{"protocolVersion", "2024-11-05"}}}}),
        line({{"id", 2}, {"method", "tools/list"}}),
        line({{"id", 3}, {"method", "tools/call"}, {"params", write}}),
        line({{"id", 4}, {"method", "tools/call"}, {"params", wrong}}),
        line({{"id", 5}, {"method", "tools/call"}, {"params", numeric}}),
        line({{"id", 6}, {"method", "tools/call"}, {"params", lowered}}),
        line({{"id", 7}, {"method", "tools/call"}, {"params", "token"}}),
        line({{"method", "notifications/initialized"}}),
    });
    ASSERT_EQ(result.replies.size(), 8) << result.raw.toStdString();
    for (const QJsonObject& reply : result.replies) {
        EXPECT_EQ(reply.value("result").toObject(), refusal) << QJsonDocument(reply).toJson().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(ws.file("planted.txt")));
    // The token went nowhere the client could see.
    EXPECT_FALSE(result.raw.contains(token.toUtf8()));
}

TEST_F(MCPServerTest, RepliesBeingWorkedOnWhenTheClientStopsSendingStillArrive) {
    for (int i = 0; i < 20; ++i) {
        writeFile(ws.file(QStringLiteral("f%1.txt").arg(i)), QByteArray::number(i));
    }
    QByteArray requests;
    for (int i = 0; i < 20; ++i) {
        requests += line({{"id", i},
                          {"method", "tools/call"},
                          {"params", authed({{"name", "read_file"},
                                             {"arguments", QJsonObject{{"path", ws.file(QStringLiteral("f%1.txt").arg(i))}}}})}});
    }
    const Exchange result = exchange({requests});
    ASSERT_EQ(result.replies.size(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(byId(result.replies, i).value("result")["content"][0]["text"], QString::number(i));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.connectionIds().isEmpty(); }, 5000));
}

TEST_F(MCPServerTest, ALineOverSixteenMebibytesClosesTheConnection) {
    const Exchange result = exchange({line({{"id", 1}, {"method", "tools/list"}, {"params", authed()}})},
                                     /*halfClose=*/false, MCPServerLineProcessor::kMaxLineBytes + 1);
    EXPECT_EQ(result.exitCode, 0) << "the server kept the connection open";
    EXPECT_TRUE(result.replies.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.connectionIds().isEmpty(); }, 5000));
}

// The SDK's own client, its transport adding the token, through socat.
TEST_F(MCPServerTest, AnSdkClientWithTheTokenWorksInTheRootAndIsRefusedOutsideIt) {
    writeFile(ws.outside() + "/../outside.txt", "outside\n");
    ASSERT_TRUE(QFile::link(ws.outside() + "/secret.txt", ws.file("link-out")));
    const auto run = [&](const QString& key) {
        QProcess client;
        client.start(test::peerNode(), {supportFile("mcp_sdk_local_client.mjs"), QString::number(*host.port()), key, ws.root()});
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 60000));
        const QByteArray output = client.readAllStandardOutput();
        EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(output.trimmed().split('\n').last()).object();
    };
    const QJsonObject out = run(token);
    const QJsonArray names = out.value("tools").toArray();
    ASSERT_EQ(names.size(), 10) << QJsonDocument(out).toJson().toStdString();
    EXPECT_EQ(names.first(), "read_file");
    EXPECT_EQ(names.last(), "clipboard_write");
    EXPECT_EQ(out["write"]["text"], "OK: wrote 11 characters to " + ws.file("sdk.txt"));
    EXPECT_EQ(out["edit"]["text"], "OK: replaced text in " + ws.file("sdk.txt"));
    EXPECT_EQ(out["read"]["text"], "1 two 1");
    EXPECT_EQ(out["read"]["isError"], false);
    for (const char* refused : {"up", "link", "home"}) {
        EXPECT_EQ(out[refused]["text"], "Error: path is outside workspace root") << refused;
        EXPECT_EQ(out[refused]["isError"], true) << refused;
    }
    EXPECT_EQ(out["file"]["text"], "Error: missing or invalid url");
    EXPECT_EQ(readAllOrMissing(ws.outside() + "/secret.txt"), "secret\n");

    const QJsonObject refused = run("-");
    EXPECT_TRUE(refused.contains("refused")) << QJsonDocument(refused).toJson().toStdString();

    // The inspector's command line, which knows of no token, fails at the handshake.
    QProcess inspector;
    inspector.start(test::peerNode(), {test::peerFile("@modelcontextprotocol/inspector/clients/launcher/build/index.js"),
                                       "--cli", "socat", "-", QStringLiteral("TCP:127.0.0.1:%1").arg(*host.port()),
                                       "--method", "tools/list"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return inspector.state() == QProcess::NotRunning; }, 60000));
    const QByteArray said = inspector.readAllStandardOutput() + inspector.readAllStandardError();
    EXPECT_NE(inspector.exitCode(), 0);
    EXPECT_TRUE(said.contains("initialize")) << said.toStdString();
    EXPECT_FALSE(said.contains("read_file")) << said.toStdString();
}

TEST(MCPServerHost, TheTokenFileIsPrivateLivesWhileTheServerRunsAndTheTokenOutlivesRestarts) {
    QTemporaryDir root;
    MCPServerHost host(root.path());
    const QString file = MCPServerHost::tokenFilePath();
    EXPECT_FALSE(host.isRunning());
    host.stop();
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(host.start(0).has_value());
    const std::optional<quint16> port = host.port();
    ASSERT_TRUE(port);
    EXPECT_EQ(readAllOrMissing(file), host.authToken().toUtf8() + '\n');
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_TRUE(QUuid::fromString(host.authToken()).isNull() == false);
    EXPECT_EQ(host.authToken(), host.authToken().toUpper());
    ASSERT_TRUE(host.start(0).has_value());
    EXPECT_EQ(host.port(), port);
    const QString token = host.authToken();
    host.stop();
    EXPECT_FALSE(host.isRunning());
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(host.start(0).has_value());
    EXPECT_EQ(host.authToken(), token);
    // Another listener on the same port cannot take it.
    MCPServerHost other(root.path());
    EXPECT_FALSE(other.start(*host.port()).has_value());
    EXPECT_FALSE(other.isRunning());
    host.stop();
}

} // namespace
} // namespace tolva
