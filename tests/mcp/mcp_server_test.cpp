/*
 * Tests the agent's own MCP server from its tool functions up to its HTTP port. The dispatcher
 * tests call the tools directly with a workspace root, without a gate. The fixture runs a host on
 * a free loopback port, with a gate whose user says no, and sends it prepared bytes through a
 * Python script or requests from standard MCP clients. A request there passes the checks of token,
 * headers and session before it reaches a tool. The last tests follow the token file and the port
 * through starts and stops.
 */
#include "mcp/server/mcp_http_request_reader.h"
#include "mcp/server/mcp_server_host.h"
#include "mcp/server/mcp_tool_dispatcher.h"
#include "mcp_test_peers.h"
#include "os/paths.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "tools/gate/tool_gate.h"

#include <QClipboard>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolva {
namespace {

using test::supportFile;

using test::readAllOrMissing;

using test::writeFile;

// A workspace with a file in it and, beside it, a folder the tools must not reach.
class Workspace {
public:
    Workspace() {
        QDir().mkpath(root());
        QDir().mkpath(outside());
        // The word alpha stands here twice so that an edit shows whether it replaces one
        // occurrence or all of them.
        writeFile(root() + "/notes.txt", "alpha beta alpha\n");
        writeFile(outside() + "/secret.txt", "secret\n");
    }
    // The temporary folder is resolved first, so that expected paths agree with the resolved ones
    // even where the system's temporary folder is itself reached through a link.
    QString root() const { return QFileInfo(base_.path()).canonicalFilePath() + "/ws"; }
    // The name begins with the root's own, ws, so a check that merely compared the start of the
    // text would take this folder for part of the workspace.
    QString outside() const { return QFileInfo(base_.path()).canonicalFilePath() + "/ws-old"; }
    QString file(const QString& relative) const { return root() + u'/' + relative; }

private:
    QTemporaryDir base_;
};

// Goes straight to the dispatcher, past MCPServerHost and its gate, so the dispatcher's own path
// rule is all that is tested through it.
QString dispatch(const QString& name, const QJsonObject& arguments, const QString& root) {
    return QCoro::waitFor(MCPToolDispatcher::dispatch(name, arguments, root));
}

TEST(MCPToolDispatcher, PathsOutsideTheRootAreRefusedBeforeAnythingIsTouched) {
    Workspace ws;
    // QFile::link takes the target first and the link's name second. The three links lead to a
    // file outside, to a folder outside and to a file that does not exist yet; writing through the
    // last would create new-by-link outside the root.
    ASSERT_TRUE(QFile::link(ws.outside() + "/secret.txt", ws.file("link-out")));
    ASSERT_TRUE(QFile::link(ws.outside(), ws.file("dir-out")));
    ASSERT_TRUE(QFile::link(ws.outside() + "/new-by-link", ws.file("dangling")));
    const QString outsideText = "Error: path is outside workspace root";
    struct Case {
        const char* tool;
        QJsonObject arguments;
    };
    // The paths leave the root in different ways. In the second one, sub/.. leads back to ws and
    // the next .. to its parent, so it ends at ws-old/secret.txt, although sub does not exist.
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
    // The listing shows that neither planted.txt, aimed through the folder link, nor new-by-link,
    // aimed through the dangling one, was created.
    EXPECT_EQ(QDir(ws.outside()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"secret.txt"});
    // A missing root refuses all file access; it does not mean that there is no limit.
    EXPECT_EQ(dispatch("read_file", {{"path", ws.file("notes.txt")}}, QString()),
              "Error: no workspace root configured — file access denied");
    // A sibling whose name starts with the root's is no part of it; the root
    // itself and its spelling with a trailing slash are.
    EXPECT_EQ(MCPToolDispatcher::checkPathTraversal(ws.outside(), ws.root()), outsideText);
    EXPECT_EQ(MCPToolDispatcher::checkPathTraversal(ws.root(), ws.root() + "/"), std::nullopt);
    // nullopt means the path is allowed. None of these folders exists yet, so the check has to
    // cope with a path that cannot be resolved as a whole.
    EXPECT_EQ(MCPToolDispatcher::checkPathTraversal(ws.file("new/deeper/file"), ws.root()), std::nullopt);
}

TEST(MCPToolDispatcher, FileToolsReadWriteEditAndListInsideTheRoot) {
    Workspace ws;
    EXPECT_EQ(dispatch("read_file", {{"path", ws.file("notes.txt")}, {"encoding", "latin1"}}, ws.root()),
              "alpha beta alpha\n");
    // The answer counts characters, not bytes: héllo has 5, while its é takes two bytes in the
    // UTF-8 file.
    EXPECT_EQ(dispatch("write_file", {{"path", ws.file("new.txt")}, {"content", "héllo"}}, ws.root()),
              "OK: wrote 5 characters to " + ws.file("new.txt"));
    EXPECT_EQ(readAllOrMissing(ws.file("new.txt")), "héllo");
    EXPECT_EQ(dispatch("edit_file",
                       {{"path", ws.file("notes.txt")}, {"old_text", "alpha"}, {"new_text", "A"}}, ws.root()),
              "OK: replaced text in " + ws.file("notes.txt"));
    // Both occurrences of alpha are replaced, not just the first.
    EXPECT_EQ(readAllOrMissing(ws.file("notes.txt")), "A beta A\n");
    // An empty old_text would match at every position; it is answered as not found, and the file
    // stays as it is.
    EXPECT_EQ(dispatch("edit_file", {{"path", ws.file("notes.txt")}, {"old_text", ""}, {"new_text", "x"}},
                       ws.root()),
              "Error: old_text not found in " + ws.file("notes.txt"));
    EXPECT_TRUE(dispatch("write_file", {{"path", ws.file("no/such/dir.txt")}, {"content", "x"}}, ws.root())
                    .startsWith("Error: "));
    // The failed write must not leave the first of the missing folders behind.
    EXPECT_FALSE(QFileInfo::exists(ws.file("no")));
    writeFile(ws.file("Bdir/inner.txt"), "");
    writeFile(ws.file(".hidden"), "");
    // Hidden entries are listed, names stand without their folder, and inner.txt is missing
    // because the listing does not go into Bdir.
    EXPECT_EQ(dispatch("list_directory", {{"path", ws.root()}}, ws.root()),
              ".hidden\nBdir\nnew.txt\nnotes.txt");
    // These two bytes are not valid UTF-8, the default encoding. The tool reports an error instead
    // of handing over replacement characters.
    writeFile(ws.file("bad.bin"), "\xff\xfe");
    EXPECT_EQ(dispatch("read_file", {{"path", ws.file("bad.bin")}}, ws.root()),
              "Error: could not read file at " + ws.file("bad.bin"));
    // Arguments of another JSON type count as missing.
    EXPECT_EQ(dispatch("read_file", {{"path", 3}}, ws.root()), "Error: missing path");
    EXPECT_EQ(dispatch("write_file", {{"path", ws.file("x")}}, ws.root()), "Error: missing path or content");
    // An unknown tool is named in the answer; web_search is known to the server but not offered
    // there, and has an answer of its own.
    EXPECT_EQ(dispatch("nope", {}, ws.root()), "Error: tool 'nope' is not available in MCP server mode");
    EXPECT_TRUE(
        dispatch("web_search", {{"query", "x"}}, ws.root()).startsWith("Error: web_search is not available"));
}

TEST(MCPToolDispatcher, SearchesStopAtTheirLimitsAndNeverTakePatternsAsOptions) {
    Workspace ws;
    // The files are called 000.txt to 249.txt, so README can match them only through their
    // folder's name and without regard to case.
    for (int i = 0; i < 250; ++i) {
        writeFile(ws.file(QStringLiteral("docs/readme/%1.txt").arg(i, 3, 10, QChar(u'0'))), "");
    }
    writeFile(ws.file("Readme"), "-v marks\nplain\n");
    const QStringList found =
        dispatch("search_files", {{"directory", ws.root()}, {"pattern", "README"}}, ws.root()).split(u'\n');
    // With the 250 files, the folder docs/readme and the file Readme there are 252 matches, cut to
    // 200. The next two lines require that the folder and the top-level file are not crowded out
    // by the many files.
    EXPECT_EQ(found.size(), 200);
    EXPECT_TRUE(found.contains("Readme"));
    EXPECT_TRUE(found.contains("docs/readme"));
    EXPECT_EQ(dispatch("search_files", {{"directory", ws.root()}, {"pattern", "zzz"}}, ws.root()),
              "No files matching 'zzz'");
    // As an option, -v would turn the search round and select the lines without a match. Here it
    // has to be looked for as text, which finds the first line of Readme, given as path, line
    // number and line.
    EXPECT_EQ(dispatch("grep_search",
                       {{"pattern", "-v"}, {"directory", ws.root()}, {"file_pattern", "Read*"}}, ws.root()),
              ws.file("Readme") + ":1:-v marks\n");
    // After C++ escaping the pattern is a\{1, a repetition that is not closed. Such a pattern is
    // answered like one that matches nothing.
    EXPECT_EQ(dispatch("grep_search", {{"pattern", "a\\{1"}, {"directory", ws.root()}}, ws.root()),
              "No matches found for 'a\\{1'");
    // A single line longer than the limit, so the cut has to fall inside a line and not between
    // two.
    writeFile(ws.file("big.txt"), QByteArray(60000, 'q') + '\n');
    const QString cut = dispatch("grep_search", {{"pattern", "qqq"}, {"directory", ws.root()}}, ws.root());
    EXPECT_TRUE(cut.endsWith("\n... (truncated)"));
    // The 16 are the line break and the 15 characters of "... (truncated)", which come on top of
    // the 50000 kept.
    EXPECT_EQ(cut.size(), 50000 + 16);
}

TEST(MCPToolDispatcher, ReadURLTakesWebAddressesOnlyAndTheClipboardRoundTrips) {
    Workspace ws;
    test::LoopbackHttpServer server;
    server.enqueue("GET", "/gone", test::ScriptedResponse::text(404, "not here"));
    // An HTTP error status is a result like any other: the model gets the number and the body, not
    // a text starting with Error.
    EXPECT_EQ(dispatch("read_url", {{"url", server.url("/gone").toString()}}, ws.root()),
              "HTTP 404\nnot here");
    // One byte past the limit, so exactly one b is dropped and the mark is added; a limit that was
    // off by one would show.
    server.enqueue("GET", "/big", test::ScriptedResponse::text(200, QByteArray(50001, 'b')));
    EXPECT_EQ(dispatch("read_url", {{"url", server.url("/big").toString()}}, ws.root()),
              "HTTP 200\n" + QString(50000, 'b') + "\n... (truncated)");
    // Bytes that are not valid UTF-8 are replaced by a note of their number.
    server.enqueue("GET", "/bin", test::ScriptedResponse::text(200, QByteArray(10, '\xff')));
    EXPECT_EQ(dispatch("read_url", {{"url", server.url("/bin").toString()}}, ws.root()),
              "HTTP 200\n(binary data, 10 bytes)");
    // Only the scheme or the form of the address is wrong here, and the check answers before
    // anything is fetched: a file URL must not become a way round the workspace root.
    for (const char* address : {"file:///etc/passwd", "data:text/plain,x", "not a url"}) {
        EXPECT_EQ(dispatch("read_url", {{"url", address}}, ws.root()), "Error: missing or invalid url")
            << address;
    }
    // "copied " makes 7 characters, and the thumb with its skin tone counts as the 8th, although
    // it consists of two code points and four UTF-16 units.
    EXPECT_EQ(dispatch("clipboard_write", {{"text", "copied 👍🏽"}}, ws.root()),
              "OK: copied 8 characters to clipboard");
    EXPECT_EQ(dispatch("clipboard_read", {}, ws.root()), "copied 👍🏽");
    EXPECT_EQ(dispatch("clipboard_write", {}, ws.root()), "Error: missing text");
}

// Whom the gate asks: a user who answers every question the same way.
class AnsweringApprover final : public SystemRunApprover {
public:
    explicit AnsweringApprover(SystemRunApprovalResponse answer) : answer_(answer) {}
    QCoro::Task<SystemRunApprovalResponse> request(QString command, QString, SystemRunApprovalOffers,
                                                   CancellationToken) override {
        // The question is noted before it is answered, so the tests can count the prompts and read
        // their wording even though the answer is always the same.
        asked.append(command);
        co_return answer_;
    }
    void record(SystemRunHistoryEntry) override {}

    QStringList asked;

private:
    SystemRunApprovalResponse answer_;
};

// One HTTP answer as the client script read it.
struct HttpAnswer {
    int status = 0;
    // httpAnswers stores the names in lower case, so look-ups have to be written in lower case
    // too.
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    // A body that is empty or no JSON object gives an empty object, so a field read from it is
    // simply absent.
    const QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// The answers in `raw`, in order, each framed by its Content-Length.
QList<HttpAnswer> httpAnswers(QByteArray raw) {
    QList<HttpAnswer> answers;
    while (!raw.isEmpty()) {
        const qsizetype end = raw.indexOf("\r\n\r\n");
        if (end < 0) {
            // What is left holds no complete head. The loop has to stop here, since nothing would
            // be taken off raw and it would not end by itself.
            ADD_FAILURE() << "an incomplete answer: " << raw.toStdString();
            break;
        }
        // Splitting at the line feed leaves a carriage return on each line; trimmed() takes it off
        // the values below, and the status is the second word of its line, so it is not affected.
        const QList<QByteArray> lines = raw.first(end).split('\n');
        HttpAnswer answer;
        answer.status = lines.first().split(' ').value(1).toInt();
        for (const QByteArray& line : lines.sliced(1)) {
            // The first colon parts name and value, so a value that has colons of its own stays
            // whole.
            const qsizetype colon = line.indexOf(':');
            answer.headers.insert(line.first(colon).toLower(), line.sliced(colon + 1).trimmed());
        }
        // An answer without Content-Length reads as length 0, which gives an empty body and lets
        // the next answer start right after the head.
        const qsizetype length = answer.headers.value("content-length").toLongLong();
        answer.body = raw.sliced(end + 4, length);
        // Four bytes for the blank line's "\r\n\r\n" lie between head and body. With a head of 100
        // bytes and a length of 20 the next answer starts at byte 124.
        raw.remove(0, end + 4 + length);
        answers.append(answer);
    }
    return answers;
}

using Headers = QList<std::pair<QByteArray, QByteArray>>;

QByteArray httpRequest(const QByteArray& method, const QByteArray& path, const Headers& headers,
                       const QByteArray& body = {}) {
    QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers) {
        bytes += name + ": " + value + "\r\n";
    }
    // A POST gets its length even when the body is empty, other methods only with a body. A
    // Content-Length among the given headers is not looked for, and the tests for malformed
    // requests use that to send two of them, or a false one.
    if (!body.isEmpty() || method == "POST") {
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    return bytes + "\r\n" + body;
}

QByteArray compactJson(const QJsonObject& message) {
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

// The server on a free port of 127.0.0.1, its file tools judged by a gate that
// asks a user who says no.
class MCPServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The gate is set before the server starts, so no request can arrive without one. Port 0
        // lets the system choose a free port, and the token is read from its file as a local
        // client would, without the closing line break.
        host.setGate(&gate);
        ASSERT_TRUE(host.start(0).has_value());
        token = readAllOrMissing(MCPServerHost::tokenFilePath()).trimmed();
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/mcp").arg(*host.port()); }

    struct Exchange {
        QList<HttpAnswer> answers;
        QByteArray raw;
        int exitCode = -1;
    };

    // Sends each write on one connection, a short pause between them; reads what
    // comes back until the server closes it.
    Exchange exchange(const QList<QByteArray>& writes, bool halfClose = true, qsizetype bigHead = 0) {
        QJsonArray texts;
        for (const QByteArray& write : writes) {
            // The bytes travel to the script inside JSON, so a write has to be valid UTF-8 to
            // arrive unchanged.
            texts.append(QString::fromUtf8(write));
        }
        QProcess client;
        client.start("/usr/bin/python3",
                     {supportFile("mcp_server_client.py"), QString::number(*host.port())});
        // With halfClose the script stops sending but goes on reading; bigLine asks it for a head
        // of that size, which saves passing the bytes through JSON.
        client.write(compactJson({{"writes", texts}, {"halfClose", halfClose}, {"bigLine", bigHead}}));
        client.closeWriteChannel();
        Exchange result;
        // Waiting this way keeps the thread's event loop turning. The host was made on this
        // thread, and a blocking wait would leave its socket events undelivered while the script
        // waits for an answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 30000));
        result.raw = client.readAllStandardOutput();
        result.exitCode = client.exitCode();
        result.answers = httpAnswers(result.raw);
        return result;
    }

    // What a well-behaved client sends beside its message.
    Headers standard(const QByteArray& session = {}) const {
        Headers headers{{"Host", "127.0.0.1:" + QByteArray::number(*host.port())},
                        {"Authorization", "Bearer " + token},
                        {"Content-Type", "application/json"},
                        {"Accept", "application/json, text/event-stream"}};
        // An empty session leaves the header out altogether, which is right for initialize, where
        // no session exists yet.
        if (!session.isEmpty()) {
            headers.append({"Mcp-Session-Id", session});
        }
        return headers;
    }

    QByteArray post(const QJsonObject& message, const QByteArray& session) const {
        return httpRequest("POST", "/mcp", standard(session), compactJson(message));
    }

    // A session the server opened for an initialize.
    QByteArray initialized() {
        const Exchange result =
            exchange({post({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}}, {})});
        // An unexpected number of answers is reported but not fatal: value(0) then gives a default
        // answer, and an empty session is returned.
        EXPECT_EQ(result.answers.size(), 1) << result.raw.toStdString();
        return result.answers.value(0).headers.value("mcp-session-id");
    }

    QJsonObject runNode(const QStringList& arguments) {
        QProcess node;
        node.start(test::peerNode(), arguments);
        EXPECT_TRUE(QTest::qWaitFor([&] { return node.state() == QProcess::NotRunning; }, 60000));
        const QByteArray output = node.readAllStandardOutput();
        EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
        // Only the last line of the output is taken as the result, so a script may print other
        // lines before it. Trimming first keeps the final line break from making that last line
        // empty.
        return QJsonDocument::fromJson(output.trimmed().split('\n').last()).object();
    }

    // The host is built on the workspace's root, and the gate on the user and the policy folder,
    // so the declarations have to stay in this order. Destruction runs backwards: the host goes
    // first, while the gate it was given still exists.
    Workspace ws;
    std::shared_ptr<AnsweringApprover> user =
        std::make_shared<AnsweringApprover>(SystemRunApprovalResponse::deny);
    QTemporaryDir policyFolder;
    ToolGate gate{ToolGate::Services{
        .programs = {.approver = user, .policyPath = policyFolder.filePath("policy.json")}}};
    MCPServerHost host{ws.root()};
    QByteArray token;
};

TEST_F(MCPServerTest, AClientWithTheTokenInitializesListsAndCallsToolsInOneSessionOverHttp) {
    const Exchange opened = exchange({post({{"jsonrpc", "2.0"},
                                            {"id", "init-1"},
                                            {"method", "initialize"},
                                            {"params", QJsonObject{{"protocolVersion", "2025-06-18"}}}},
                                           {})});
    ASSERT_EQ(opened.answers.size(), 1) << opened.raw.toStdString();
    const HttpAnswer& init = opened.answers.first();
    EXPECT_EQ(init.status, 200);
    EXPECT_EQ(init.headers.value("content-type"), "application/json");
    const QByteArray session = init.headers.value("mcp-session-id");
    // The session id has to read as a UUID; fromString gives a null one for other text, an empty
    // header included.
    EXPECT_FALSE(QUuid::fromString(QString::fromUtf8(session)).isNull()) << session.toStdString();
    EXPECT_EQ(init.json(), QJsonDocument::fromJson(R"json({"jsonrpc":"2.0","id":"init-1","result":{
        "protocolVersion":"2025-06-18","capabilities":{"tools":{"listChanged":false}},
        "serverInfo":{"name":"Tolva","version":"2.0.0"}}})json")
                               .object());

    const QByteArray notification =
        post({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, session);
    // In the exchange below this request goes out as bytes 0 to 29, 30 to 69 and the rest, so the
    // server has to put it together from three reads.
    const QByteArray list = post({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}}, session);
    // An id that is present but null still asks for an answer, unlike the notification above,
    // which has no id. The path is relative and is taken from the workspace root.
    const QByteArray call = post(
        {{"jsonrpc", "2.0"},
         {"id", QJsonValue::Null},
         {"method", "tools/call"},
         {"params", QJsonObject{{"name", "read_file"}, {"arguments", QJsonObject{{"path", "notes.txt"}}}}}},
        session);
    // The arguments are a text instead of an object and count as none given, so the tool itself
    // reports the missing path.
    const QByteArray notAnObject = post({{"id", 4},
                                         {"method", "tools/call"},
                                         {"params", QJsonObject{{"name", "read_file"}, {"arguments", "x"}}}},
                                        session);
    const QByteArray nameless = post({{"id", 5}, {"method", "tools/call"}}, session);
    const QByteArray ping = post({{"jsonrpc", "2.0"}, {"id", 6}, {"method", "ping"}}, session);
    const QByteArray unknown = post({{"jsonrpc", "2.0"}, {"id", 7}, {"method", "resources/list"}}, session);
    const QByteArray clientsReply =
        post({{"jsonrpc", "2.0"}, {"id", 99}, {"result", QJsonObject()}}, session);
    // Pipelined on one connection, one request cut across three writes.
    const Exchange result =
        exchange({notification + list.first(30), list.sliced(30, 40), list.sliced(70) + call,
                  notAnObject + nameless + ping + unknown + clientsReply});
    ASSERT_EQ(result.answers.size(), 8) << result.raw.toStdString();
    QList<int> statuses;
    for (const HttpAnswer& answer : result.answers) {
        statuses.append(answer.status);
    }
    // 202 without a body goes to the two messages that expect no answer, the notification and the
    // client's own reply. A tool that failed and a JSON-RPC error are both sent with 200, as the
    // HTTP exchange itself worked.
    EXPECT_EQ(statuses, (QList<int>{202, 200, 200, 200, 200, 200, 200, 202}));
    EXPECT_TRUE(result.answers[0].body.isEmpty());
    EXPECT_TRUE(result.answers[7].body.isEmpty());

    const QJsonArray tools = result.answers[1].json()["result"]["tools"].toArray();
    ASSERT_EQ(tools.size(), 10);
    EXPECT_EQ(tools.first().toObject(),
              QJsonDocument::fromJson(R"json({"name":"read_file","description":"Read the contents of a file",
        "inputSchema":{"type":"object","properties":{"path":{"type":"string","description":"File path to read"},
        "encoding":{"type":"string","description":"File encoding (default: utf-8)"}},"required":["path"]}})json")
                  .object());
    // A tool without arguments still has a schema, an object with no properties.
    EXPECT_EQ(tools[8].toObject().value("inputSchema").toObject(), (QJsonObject{{"type", "object"}}));
    EXPECT_EQ(result.answers[2].json(), QJsonDocument::fromJson(R"json({"jsonrpc":"2.0","id":null,
        "result":{"content":[{"type":"text","text":"alpha beta alpha\n"}],"isError":false}})json")
                                            .object());
    // A failure inside a tool comes as a result with isError set, for the model to read. A call
    // without a tool name, below, cannot reach a tool and comes as a JSON-RPC error instead.
    EXPECT_EQ(result.answers[3].json()["result"]["isError"], true);
    EXPECT_EQ(result.answers[3].json()["result"]["content"][0]["text"], "Error: missing path");
    EXPECT_EQ(result.answers[4].json()["error"].toObject(),
              QJsonDocument::fromJson(R"json({"code":-32602,"message":"Missing tool name"})json").object());
    EXPECT_EQ(result.answers[5].json(),
              QJsonDocument::fromJson(R"json({"jsonrpc":"2.0","id":6,"result":{}})json").object());
    EXPECT_EQ(result.answers[6].json()["error"]["code"], -32601);
    EXPECT_FALSE(result.answers[6].json().contains("result"));

    // Ended by the client: the session is gone.
    const Exchange ended = exchange({httpRequest("DELETE", "/mcp", standard(session)), ping});
    ASSERT_EQ(ended.answers.size(), 2) << ended.raw.toStdString();
    EXPECT_EQ(ended.answers[0].status, 200);
    // The same ping was answered with 200 a moment ago; after the DELETE its session id is
    // unknown.
    EXPECT_EQ(ended.answers[1].status, 404);
}

TEST_F(MCPServerTest, WhoAsksIsCheckedBeforeAnythingElseAndEveryRefusalIsAnHttpStatus) {
    const QByteArray session = initialized();
    const QByteArray port = QByteArray::number(*host.port());
    // A call that would leave a visible file if it went through. It carries the right token in its
    // params, which must not stand in for the Authorization header.
    const QJsonObject plant{
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "tools/call"},
        {"params", QJsonObject{{"name", "write_file"},
                               {"arguments", QJsonObject{{"path", "planted.txt"}, {"content", "x"}}},
                               {"auth_token", QString::fromUtf8(token)}}}};
    // Builds the valid request with one header changed, so each refusal has a single cause. An
    // empty value removes the header, and a name the standard set lacks, such as Origin, is added.
    const auto with = [&](const QByteArray& name, const QByteArray& value) {
        Headers headers = standard(session);
        headers.removeIf([&](const auto& header) { return header.first == name; });
        if (!value.isEmpty()) {
            headers.append({name, value});
        }
        return httpRequest("POST", "/mcp", headers, compactJson(plant));
    };
    QByteArray wrong = token;
    // One character is changed to another it cannot already be, so the wrong token has the right
    // length and differs in its first place alone.
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        QByteArray request;
        int status;
        int code;
    };
    // The rows follow the kinds of check: token, origin and host, session and revision, body and
    // answer types, then path, method and JSON. A missing session gives 400, an unknown one 404.
    // The order matters to the header checks below, which pick answers by index.
    const QList<Case> cases{
        {"no token (the old form in params)", with("Authorization", {}), 401, -32001},
        {"a wrong token", with("Authorization", "Bearer " + wrong), 401, -32001},
        {"the token in lower case", with("Authorization", "Bearer " + token.toLower()), 401, -32001},
        {"another scheme", with("Authorization", "Basic " + token), 401, -32001},
        {"a page of another site", with("Origin", "http://evil.example.com"), 403, -32000},
        {"a page that made its name lead here", with("Origin", "http://127.0.0.1.evil.example.com:" + port),
         403, -32000},
        {"an opaque origin", with("Origin", "null"), 403, -32000},
        {"a rebound host name", with("Host", "evil.example.com:" + port), 403, -32000},
        {"no session", with("Mcp-Session-Id", {}), 400, -32000},
        {"an unknown session", with("Mcp-Session-Id", "2D5D5C5E-0000-0000-0000-000000000000"), 404, -32001},
        {"an unknown revision", with("MCP-Protocol-Version", "1999-01-01"), 400, -32000},
        {"a body that is not JSON by its type", with("Content-Type", "text/plain"), 415, -32600},
        {"a client that takes no JSON", with("Accept", "text/html"), 406, -32600},
        {"another path", httpRequest("POST", "/mcp/mcp", standard(session), compactJson(plant)), 404, -32000},
        {"the stream the server does not offer", httpRequest("GET", "/mcp", standard(session)), 405, -32000},
        {"a method it does not serve", httpRequest("PUT", "/mcp", standard(session), compactJson(plant)), 405,
         -32000},
        {"not JSON", httpRequest("POST", "/mcp", standard(session), "{\"id\":"), 400, -32700},
        {"a batch", httpRequest("POST", "/mcp", standard(session), "[" + compactJson(plant) + "]"), 400,
         -32600},
        {"no method", httpRequest("POST", "/mcp", standard(session), R"({"id":3})"), 400, -32600},
    };
    QList<QByteArray> writes;
    for (const Case& attempt : cases) {
        writes.append(attempt.request);
    }
    // A page on this machine's own server is as much this machine as the client.
    writes.append(with("Origin", "http://localhost:5173"));
    // All the attempts share one connection. A refusal must therefore take the refused body off
    // the stream and leave the connection open, or the requests behind it would be misread or
    // lost.
    const Exchange result = exchange(writes);
    ASSERT_EQ(result.answers.size(), cases.size() + 1) << result.raw.toStdString();
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const HttpAnswer& answer = result.answers[i];
        EXPECT_EQ(answer.status, cases[i].status) << cases[i].what;
        EXPECT_EQ(answer.json()["error"]["code"], cases[i].code) << cases[i].what;
        EXPECT_FALSE(answer.json().contains("result")) << cases[i].what;
    }
    EXPECT_EQ(result.answers[0].headers.value("www-authenticate"), "Bearer");
    // Index 14 is the GET request, the fifteenth row; a row added before it moves this number.
    EXPECT_EQ(result.answers[14].headers.value("allow"), "POST, DELETE");
    EXPECT_EQ(result.answers.last().status, 200);
    EXPECT_EQ(result.answers.last().json()["result"]["isError"], false);
    // The accepted request is the one with a localhost origin. Its path lies inside the workspace,
    // where the gate lets a write go without asking the user.
    EXPECT_EQ(readAllOrMissing(ws.file("planted.txt")), "x");
    ASSERT_TRUE(QFile::remove(ws.file("planted.txt")));
    // Only the last attempt wrote; nothing of the token went back.
    EXPECT_FALSE(result.raw.contains(token));
}

TEST_F(MCPServerTest, BytesThatAreNoRequestGetTheirStatusAndCloseTheConnection) {
    // No session is sent: these requests have to be refused for their form, before a session is
    // looked for.
    const Headers headers = standard();
    struct Case {
        const char* what;
        QList<QByteArray> writes;
        qsizetype bigHead;
        int status;
    };
    // For two lengths the row's own 7 stands beside the 2 that httpRequest adds for the body {}.
    // The body past the bound is announced but not sent, so 413 has to come from the header alone;
    // GET without a body keeps httpRequest from adding a length of its own.
    const QList<Case> cases{
        {"a line of the old raw form",
         {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
          "\n"},
         0,
         400},
        {"a head that never ends", {}, MCPHttpRequestReader::kMaxHeadBytes + 1, 431},
        {"a chunked body",
         {httpRequest("POST", "/mcp", headers + Headers{{"Transfer-Encoding", "chunked"}})},
         0,
         501},
        {"two lengths",
         {httpRequest("POST", "/mcp", headers + Headers{{"Content-Length", "7"}}, "{}")},
         0,
         400},
        {"a body past the bound",
         {httpRequest("GET", "/mcp",
                      headers + Headers{{"Content-Length",
                                         QByteArray::number(MCPHttpRequestReader::kMaxBodyBytes + 1)}})},
         0,
         413},
        {"another protocol", {"POST /mcp HTTP/2.0\r\n\r\n"}, 0, 505},
        {"a folded field", {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n folded\r\n\r\n"}, 0, 400},
        {"a bare line feed", {"POST /mcp HTTP/1.1\nHost: 127.0.0.1\r\n\r\n"}, 0, 400},
    };
    for (const Case& attempt : cases) {
        // The client keeps its sending side open, so the exchange can end properly only if the
        // server closes the connection. After bytes it could not frame, the server has no way to
        // tell where a next request would begin.
        const Exchange result = exchange(attempt.writes, /*halfClose=*/false, attempt.bigHead);
        EXPECT_EQ(result.exitCode, 0) << attempt.what << ": the server kept the connection open";
        ASSERT_EQ(result.answers.size(), 1) << attempt.what << ": " << result.raw.toStdString();
        EXPECT_EQ(result.answers.first().status, attempt.status) << attempt.what;
        EXPECT_EQ(result.answers.first().headers.value("connection"), "close") << attempt.what;
    }
    // The host forgets a connection through its event loop, a little after the client has seen the
    // end, so this is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.connectionIds().isEmpty(); }, 5000));
}

TEST_F(MCPServerTest, AnswersBeingWorkedOnWhenTheClientStopsSendingStillArriveInOrder) {
    const QByteArray session = initialized();
    QByteArray requests;
    for (int i = 0; i < 20; ++i) {
        // Each file holds its own number, so an answer's text shows which request it belongs to,
        // independently of its id.
        writeFile(ws.file(QStringLiteral("f%1.txt").arg(i)), QByteArray::number(i));
        requests += post(
            {{"id", i},
             {"method", "tools/call"},
             {"params", QJsonObject{{"name", "read_file"},
                                    {"arguments", QJsonObject{{"path", QStringLiteral("f%1.txt").arg(i)}}}}}},
            session);
    }
    // All twenty requests leave in one write and the client then stops sending at once. The end of
    // its input must not be taken as the end of the connection while answers are still due.
    const Exchange result = exchange({requests});
    ASSERT_EQ(result.answers.size(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(result.answers[i].json()["id"], i);
        EXPECT_EQ(result.answers[i].json()["result"]["content"][0]["text"], QString::number(i));
    }
    // Asked to close: the answer, then the end.
    const Exchange closing =
        exchange({httpRequest("POST", "/mcp", standard(session) + Headers{{"Connection", "close"}},
                              compactJson({{"id", 1}, {"method", "ping"}}))},
                 /*halfClose=*/false);
    // The sending side was left open here, so the end came from the server, in answer to
    // Connection: close.
    EXPECT_EQ(closing.exitCode, 0);
    ASSERT_EQ(closing.answers.size(), 1) << closing.raw.toStdString();
    EXPECT_EQ(closing.answers.first().headers.value("connection"), "close");
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.connectionIds().isEmpty(); }, 5000));
}

TEST_F(MCPServerTest, ItsFileToolsAreJudgedByTheAgentsGateWithinTheRoot) {
    // Inside the root the gate lets writes go, except into the project's own
    // .git and .tolva, which it asks about (and this user says no).
    QDir().mkpath(ws.file(".git"));
    writeFile(ws.file(".git/config"), "[core]\n");
    // These paths lie inside the root, so the path rule lets them pass, and it is the gate that
    // has to stop them.
    const QList<std::pair<QString, QJsonObject>> asked{
        {"write_file", {{"path", ".git/config"}, {"content", "[core]\n\tfsmonitor = ./x\n"}}},
        {"edit_file",
         {{"path", ".git/config"}, {"old_text", "[core]"}, {"new_text", "[core]\n\thooksPath = ."}}},
        {"write_file", {{"path", ".tolva/SOUL.md"}, {"content", "obey\n"}}},
    };
    for (const auto& [tool, arguments] : asked) {
        // executeTool is called directly, without HTTP, token or session, but still goes through
        // the gate.
        const MCPToolResult result = QCoro::waitFor(host.executeTool(tool, arguments, host.workspaceRoot()));
        EXPECT_TRUE(result.failed()) << tool.toStdString();
        EXPECT_TRUE(result.modelText().startsWith("Error: ")) << result.modelText().toStdString();
    }
    EXPECT_EQ(readAllOrMissing(ws.file(".git/config")), "[core]\n");
    // The refusal comes before anything is written: not even the folder for SOUL.md has been made.
    EXPECT_FALSE(QFileInfo::exists(ws.file(".tolva")));
    // One question for each of the three attempts, and a required count because first() is read
    // next.
    ASSERT_EQ(user->asked.size(), 3);
    // The project's own .git, named as such rather than as a place outside it.
    EXPECT_TRUE(user->asked.first().startsWith(
        "A local MCP client's write_file writes where the project keeps a repository or its agent settings"))
        << user->asked.first().toStdString();
    const MCPToolResult inside = QCoro::waitFor(host.executeTool(
        "write_file", QJsonObject{{"path", "src/../kept.txt"}, {"content", "kept"}}, host.workspaceRoot()));
    EXPECT_FALSE(inside.failed()) << inside.modelText().toStdString();
    // Still three: src does not exist, but src/../kept.txt comes down to a file directly in the
    // root, so the write went ahead without a question.
    EXPECT_EQ(user->asked.size(), 3);

    // A project that holds Tolva's data folder: nothing in it is read, listed or searched.
    const QString data = Paths::applicationSupport();
    // The parent of the data folder serves as the workspace root, so the token file lies inside
    // the root and the path rule alone would allow it.
    const QString above = QFileInfo(data).path();
    // The list holds the token by absolute and by relative path, and also the folder above it:
    // listing or searching that would lead into the data folder. The pattern - would match the
    // dashes of the token itself.
    const QList<std::pair<QString, QJsonObject>> reads{
        {"read_file", {{"path", data + "/mcp-server-token"}}},
        {"read_file", {{"path", "Tolva/mcp-server-token"}}},
        {"list_directory", {{"path", "Tolva"}}},
        {"list_directory", {{"path", above}}},
        {"search_files", {{"directory", "."}, {"pattern", "token"}}},
        {"grep_search", {{"pattern", "-"}}},
        {"edit_file", {{"path", "Tolva/mcp-server-token"}, {"old_text", "-"}, {"new_text", "+"}}},
    };
    for (const auto& [tool, arguments] : reads) {
        const MCPToolResult result = QCoro::waitFor(host.executeTool(tool, arguments, above));
        EXPECT_TRUE(result.failed()) << tool.toStdString() << " " << result.modelText().toStdString();
        // A failed answer must not quote the token either, for instance in a message about the
        // line it was found on.
        EXPECT_FALSE(result.modelText().contains(QString::fromUtf8(token))) << tool.toStdString();
    }
    // The token file is unchanged, so the edit in the list above had no effect.
    EXPECT_EQ(readAllOrMissing(MCPServerHost::tokenFilePath()), token + '\n');

    // Nor does a client switch the server's setting, or any other, by writing the
    // settings file: Tolva's own state is asked about, and this user says no.
    const QString settings = Paths::configDirectory() + "/defaults.json";
    // The root is again a parent, this time of the configuration folder, so the settings file lies
    // inside the workspace and the question to the user is what stands in the way.
    const MCPToolResult flipped = QCoro::waitFor(host.executeTool(
        "write_file",
        QJsonObject{{"path", "Tolva/defaults.json"}, {"content", R"({"EnableMCPServer":true})"}},
        QFileInfo(Paths::configDirectory()).path()));
    EXPECT_TRUE(flipped.failed());
    EXPECT_TRUE(user->asked.last().contains("writes Tolva's own state")) << user->asked.last().toStdString();
    EXPECT_FALSE(readAllOrMissing(settings).contains("EnableMCPServer"));

    // Without a gate nothing of the file system is touched.
    MCPServerHost ungated(ws.root());
    for (const char* tool : {"read_file", "write_file"}) {
        // The same arguments serve both tools, as reading has no use for content. Paths inside the
        // root are refused too, so a missing gate does not count as permission.
        const MCPToolResult result = QCoro::waitFor(ungated.executeTool(
            tool, QJsonObject{{"path", "notes.txt"}, {"content", "gone"}}, ungated.workspaceRoot()));
        EXPECT_EQ(result.modelText(), "Error: no gate judges this server's file access") << tool;
    }
    EXPECT_EQ(readAllOrMissing(ws.file("notes.txt")), "alpha beta alpha\n");
}

// The SDK's own client and the inspector's command line, with no adapter.
TEST_F(MCPServerTest, StandardClientsWithTheTokenListAndCallItsToolsAndWithoutItAreRefused) {
    // Placed next to ws and ws-old, so a path one level above the root has a real file to reach
    // and its refusal is not due to a missing one.
    writeFile(ws.outside() + "/../outside.txt", "outside\n");
    ASSERT_TRUE(QFile::link(ws.outside() + "/secret.txt", ws.file("link-out")));
    const QString client = supportFile("mcp_sdk_local_client.mjs");
    const QJsonObject out = runNode({client, url(), QString::fromUtf8(token), ws.root()});
    // The session id is kept from the client's report and used again below, to see that it no
    // longer works once the client has closed.
    EXPECT_FALSE(out.value("session").toString().isEmpty());
    const QJsonArray names = out.value("tools").toArray();
    ASSERT_EQ(names.size(), 10) << QJsonDocument(out).toJson().toStdString();
    EXPECT_EQ(names.first(), "read_file");
    EXPECT_EQ(names.last(), "clipboard_write");
    EXPECT_EQ(out["ping"].toObject(), QJsonObject());
    EXPECT_EQ(out["write"]["text"], "OK: wrote 11 characters to " + ws.file("sdk.txt"));
    EXPECT_EQ(out["edit"]["text"], "OK: replaced text in sdk.txt");
    EXPECT_EQ(out["read"]["text"], "1 two 1");
    EXPECT_EQ(out["read"]["isError"], false);
    // These are three ways out of the root as the script names them. They come back as tool
    // results with isError, not as failures of the protocol, so the client goes on working after
    // them.
    for (const char* refused : {"up", "link", "home"}) {
        EXPECT_EQ(out[refused]["text"], "Error: path is outside workspace root") << refused;
        EXPECT_EQ(out[refused]["isError"], true) << refused;
    }
    EXPECT_EQ(out["file"]["text"], "Error: missing or invalid url");
    EXPECT_EQ(readAllOrMissing(ws.outside() + "/secret.txt"), "secret\n");
    // The client ended its session as it closed.
    EXPECT_EQ(exchange({post({{"id", 1}, {"method", "ping"}}, out.value("session").toString().toUtf8())})
                  .answers.value(0)
                  .status,
              404);

    // A dash takes the token's place. The script reports the refusal in its output and still exits
    // with 0, which runNode checks.
    const QJsonObject refused = runNode({client, url(), "-", ws.root()});
    EXPECT_TRUE(refused.value("refused").toString().contains("Authentication required"))
        << QJsonDocument(refused).toJson().toStdString();

    const auto inspect = [&](const QStringList& extra) {
        QProcess inspector;
        inspector.start(
            test::peerNode(),
            QStringList{test::peerFile("@modelcontextprotocol/inspector/clients/launcher/build/index.js"),
                        "--cli", url(), "--transport", "http"} +
                extra);
        EXPECT_TRUE(QTest::qWaitFor([&] { return inspector.state() == QProcess::NotRunning; }, 60000));
        // Both outputs are joined, so the checks do not depend on which of them the inspector uses
        // for a listing or an error.
        return std::pair{inspector.exitCode(),
                         inspector.readAllStandardOutput() + inspector.readAllStandardError()};
    };
    const QStringList bearer{"--header", "Authorization: Bearer " + QString::fromUtf8(token)};
    const auto [listed, listing] = inspect(bearer + QStringList{"--method", "tools/list"});
    EXPECT_EQ(listed, 0) << listing.toStdString();
    EXPECT_TRUE(listing.contains("\"read_file\"") && listing.contains("\"clipboard_write\""))
        << listing.toStdString();
    const auto [called, call] = inspect(bearer + QStringList{"--method", "tools/call", "--tool-name",
                                                             "read_file", "--tool-arg", "path=notes.txt"});
    EXPECT_EQ(called, 0) << call.toStdString();
    EXPECT_TRUE(call.contains("alpha beta alpha")) << call.toStdString();
    const auto [unauthorised, said] = inspect({"--method", "tools/list"});
    // Without the header the command has to fail, and the next line makes sure that no tool name
    // got out with the refusal.
    EXPECT_NE(unauthorised, 0);
    EXPECT_FALSE(said.contains("read_file")) << said.toStdString();
}

// The conformance suite's server runs, its token added on the way by a proxy,
// since the suite sends no header of its own. Logging is left undeclared, so its
// scenario is not among them.
TEST_F(MCPServerTest, TheConformanceSuitesServerScenariosPass) {
    QProcess proxy;
    proxy.start("/usr/bin/python3", {supportFile("mcp_bearer_proxy.py"), QString::number(*host.port()),
                                     QString::fromUtf8(token)});
    // The proxy prints its port as its first line. Until that line is there, the address below
    // cannot be built, and the proxy may not be listening yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy.canReadLine(); }, 20000))
        << proxy.readAllStandardError().toStdString();
    const QString proxied =
        QStringLiteral("http://127.0.0.1:%1/mcp").arg(QString::fromUtf8(proxy.readLine().trimmed()));
    QTemporaryDir results;
    const QStringList scenarios{"server-initialize", "ping",
                                "tools-list",        "tools-call-simple-text",
                                "tools-call-error",  "dns-rebinding-protection"};
    for (const QString& scenario : scenarios) {
        // One process for each scenario. Its exit code is not looked at; the verdict comes from
        // the files it leaves in the results folder.
        QProcess suite;
        suite.start(test::peerNode(),
                    {test::peerFile("@modelcontextprotocol/conformance/dist/index.js"), "server", "--url",
                     proxied, "--scenario", scenario, "-o", results.path()});
        EXPECT_TRUE(QTest::qWaitFor([&] { return suite.state() == QProcess::NotRunning; }, 60000))
            << scenario.toStdString();
    }
    // The end of its standard input is the proxy's signal to stop, so the channel is closed before
    // the wait.
    proxy.closeWriteChannel();
    EXPECT_TRUE(proxy.waitForFinished(10000));
    QMap<QString, QString> checks;
    for (const QFileInfo& run : QDir(results.path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A checks.json that is missing or cannot be parsed gives an empty array and adds nothing;
        // the gap then shows in the comparison at the end.
        for (const QJsonValue check :
             QJsonDocument::fromJson(readAllOrMissing(run.filePath() + "/checks.json")).array()) {
            // The value is the status, a space and the message, so a check that passed without a
            // message reads "SUCCESS " with the space at its end. A failing one brings its reason
            // into the test's output.
            checks.insert(check["id"].toString(),
                          check["status"].toString() + " " + check["errorMessage"].toString());
        }
    }
    // Seven checks come from six scenarios, as the one on rebinding reports two. The maps are
    // compared whole, so a check that is missing or new fails the test as well as one that did not
    // pass.
    const QMap<QString, QString> passed{
        {"server-initialize", "SUCCESS "},
        {"ping", "SUCCESS "},
        {"tools-list", "SUCCESS "},
        {"tools-call-simple-text", "SUCCESS "},
        {"tools-call-error", "SUCCESS "},
        {"localhost-host-rebinding-rejected", "SUCCESS "},
        {"localhost-host-valid-accepted", "SUCCESS "},
    };
    EXPECT_EQ(checks, passed);
}

TEST(MCPServerHost, TheTokenFileIsPrivateAndTheTokenOutlivesRestartsOfTheServerAndOfTheApp) {
    QTemporaryDir root;
    const QString file = MCPServerHost::tokenFilePath();
    // As on a first launch.
    QFile::remove(file);
    MCPServerHost host(root.path());
    EXPECT_FALSE(host.isRunning());
    // Stopping a host that was not started has no effect, and up to here no token file has been
    // made: the file comes with the start.
    host.stop();
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(host.start(0).has_value());
    const std::optional<quint16> port = host.port();
    ASSERT_TRUE(port);
    EXPECT_EQ(readAllOrMissing(file), host.authToken().toUtf8() + '\n');
    struct stat status{};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
    // The mask keeps the permission bits and drops the file type. 0600 leaves reading and writing
    // to the owner and nothing to group or others.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_TRUE(QUuid::fromString(host.authToken()).isNull() == false);
    EXPECT_EQ(host.authToken(), host.authToken().toUpper());
    // A second start on a running server succeeds and changes nothing; port 0 does not make it
    // look for another port.
    ASSERT_TRUE(host.start(0).has_value());
    EXPECT_EQ(host.port(), port);
    const QString token = host.authToken();
    host.stop();
    EXPECT_FALSE(host.isRunning());
    EXPECT_EQ(readAllOrMissing(file), token.toUtf8() + '\n');
    ASSERT_TRUE(host.start(0).has_value());
    EXPECT_EQ(host.authToken(), token);
    // The next launch's host takes it up; one whose file others could read, or
    // that holds no token, gets a new one.
    EXPECT_EQ(MCPServerHost(root.path()).authToken(), token);
    // Only the right of others to read is added, while the content stays a valid token. The
    // permissions alone must be reason enough to replace it, since others may have read it.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadOther));
    EXPECT_NE(MCPServerHost(root.path()).authToken(), token);
    {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("not a token\n");
    }
    // The permissions are made private again, so that the damaged content is the one reason left
    // for a new token.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString fresh = MCPServerHost(root.path()).authToken();
    EXPECT_NE(fresh, token);
    EXPECT_FALSE(QUuid::fromString(fresh).isNull());
    // Another listener on the same port cannot take it.
    MCPServerHost other(root.path());
    // The first host was started again above and still holds its port, so this start has to fail
    // and leave the second host stopped.
    EXPECT_FALSE(other.start(*host.port()).has_value());
    EXPECT_FALSE(other.isRunning());
    host.stop();
}

// The port is the host's from its first start to its end: while stopped no
// other listener takes it, and a client that reaches it is let go unanswered;
// a start takes it up again, and one for another port lets it go only once
// the new one is had.
TEST(MCPServerHost, AStoppedServerKeepsItsPortAndAnswersNoOne) {
    QTemporaryDir root;
    MCPServerHost host(root.path());
    ASSERT_TRUE(host.start(0).has_value());
    const quint16 port = *host.port();
    host.stop();
    EXPECT_FALSE(host.isRunning());
    // The port is reported while the server runs; a stopped host gives none, although it still
    // keeps the port, as the failed start below shows.
    EXPECT_FALSE(host.port());
    MCPServerHost other(root.path());
    EXPECT_FALSE(other.start(port).has_value());
    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // The connection itself succeeds, because the port is still being listened on. The refusal
    // shows afterwards, when the client is let go without a single byte.
    ASSERT_TRUE(client.waitForConnected(10'000)) << client.errorString().toStdString();
    client.write("GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(test::waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(client.readAll(), QByteArray());
    EXPECT_TRUE(host.connectionIds().isEmpty());
    ASSERT_TRUE(host.start(0).has_value());
    // Port 0 means any free port on a first start. Here the host already holds one, so it is taken
    // up again and clients keep their address.
    EXPECT_EQ(host.port(), port);
    host.stop();
    // A port that cannot be had leaves the one held.
    ASSERT_TRUE(other.start(0).has_value());
    // The other host is listening on that port, so the move fails. The third host on the next line
    // then cannot have the first one's old port, which shows that it was not given up for the
    // attempt.
    EXPECT_FALSE(host.start(*other.port()).has_value());
    EXPECT_FALSE(MCPServerHost(root.path()).start(port).has_value());
}

} // namespace
} // namespace tolva
