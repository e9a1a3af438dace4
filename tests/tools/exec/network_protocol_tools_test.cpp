/*
 * Checks the WebSocket and GraphQL executors against servers on the loopback address, and that the
 * routing table has working executors for the network and media tools. The WebSocket tests share
 * one Python process, which picks its behaviour by the path and logs what it receives and how
 * connections close. They wait for lines of that log and then move a ManualClock, so a timeout
 * passes without real waiting. The GraphQL tests script the answer of an HTTP server and look at
 * the request it recorded.
 */
#include "support/event_wait.h"
#include "support/fixtures.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "tools/exec/network_protocol_tools.h"
#include "tools/exec/tool_routing.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::ScriptedResponse;

// tests/support/websocket-peer for the whole suite: starting Python is the slow part.
class WebSocketPeer {
public:
    // The peer is told where to log and prints its port as the first line of its output. If
    // nothing arrives within the bound, or the line is no number, the port stays 0, which SetUp
    // takes as a failed start.
    WebSocketPeer() : log_(directory_.filePath(QStringLiteral("peer.log"))) {
        // Errors of the peer go straight to the output of the tests, and its standard output stays
        // free for the port.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {test::fixturePath(QStringLiteral("../support/websocket-peer")), log_});
        if (process_.waitForReadyRead(test::hangBoundMs())) {
            port_ = process_.readLine().trimmed().toUShort();
        }
    }
    // Waiting for the end makes sure the process is gone before the directory with its log is
    // removed.
    ~WebSocketPeer() {
        process_.kill();
        process_.waitForFinished();
    }

    // Nothing is put between the port and the path, so the path has to begin with a slash.
    QString url(const QString& path) const {
        return QStringLiteral("ws://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    quint16 port() const { return port_; }

    // The file is opened afresh at each call to see what the other process has added since. Until
    // it exists, the log counts as empty.
    QStringList log() const {
        QFile file(log_);
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                   : QStringList();
    }
    // The peer writes in its own time, so this keeps looking until the whole line is there or the
    // wait gives up. Lines of earlier tests stay in the log, so a line proves something about the
    // current send only if its path or message has not been used before.
    bool logged(const QString& line) const {
        return test::waitUntil([&] { return log().contains(line); });
    }

private:
    // Comes first because the path of the log is made from it, and so that it is destroyed last,
    // after the process.
    QTemporaryDir directory_;
    QString log_;
    QProcess process_;
    quint16 port_ = 0;
};

// The peer is shared by the whole suite, but every test gets a clock of its own, so time moved in
// one test does not reach the next.
class WebsocketSend : public testing::Test {
protected:
    static void SetUpTestSuite() { peer = new WebSocketPeer; }
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
    }
    // A fatal failure here keeps the test body from running, so no test tries to connect to port
    // 0.
    void SetUp() override { ASSERT_NE(peer->port(), 0) << "the WebSocket peer did not start"; }

    // The answer to `arguments`; once the peer has the message, the clock moves on
    // by `elapsed`.
    QString send(const QJsonObject& arguments, Clock::Duration elapsed = 0s) {
        WebsocketSendExecutor executor(clock);
        QCoro::Task<QString> sending = executor.execute(arguments, ToolContext{});
        // The clock may move only after the message has arrived. Moved earlier, it would run ahead
        // of a wait that has not begun, and the timeout would then count from the later time and
        // not come.
        if (elapsed > 0s) {
            // Rebuilds the line the peer logs: a url ending in /silent with the message s1 gives
            // "received /silent s1".
            const QString path = QUrl(arguments.value(QStringLiteral("url")).toString()).path();
            const QString message = arguments.value(QStringLiteral("message")).toString();
            EXPECT_TRUE(peer->logged(QStringLiteral("received ") + path + u' ' + message));
            // The send and the start of the wait come in one step, so the wait runs now.
            clock.advance(elapsed);
        }
        return QCoro::waitFor(std::move(sending));
    }

    static WebSocketPeer* peer;
    ManualClock clock;
};

WebSocketPeer* WebsocketSend::peer = nullptr;

TEST_F(WebsocketSend, AnswersTheFirstMessageBackAndClosesGoingAway) {
    struct Row {
        const char* path;
        const char* message;
        QString answer;
    };
    // Each path asks the peer for another kind of reply. Binary data is not shown but described by
    // its size, here 3 bytes.
    const Row rows[] = {
        {"/echo", "hello \u00e9t\u00e9 \U0001F600", QStringLiteral("hello \u00e9t\u00e9 \U0001F600")},
        {"/binary", "b1", QStringLiteral("<binary data: 3 bytes>")},
        {"/utf8", "u1", QStringLiteral("gr\u00fc\u00dfe")},
        {"/two", "t1", QStringLiteral("first")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const QString path = QString::fromUtf8(row.path);
        // No time is passed along, so the clock stands still and these answers cannot come from a
        // timeout.
        EXPECT_EQ(send({{"url", peer->url(path)}, {"message", QString::fromUtf8(row.message)}}), row.answer);
        // 1001 is the WebSocket close code for an endpoint that is going away. The line is waited
        // for because the answer can be there before the peer has seen the close.
        EXPECT_TRUE(peer->logged(QStringLiteral("closed ") + path + QStringLiteral(" 1001")))
            << peer->log().join(u'\n').toStdString();
    }
}

TEST_F(WebsocketSend, ASilentServerTimesOutAndIsClosedAllTheSame) {
    // The clock moves by exactly the timeout, so reaching the limit is already enough to time out.
    const QString answer =
        send({{"url", peer->url(QStringLiteral("/silent"))}, {"message", "s1"}, {"timeout", 1}}, 1s);
    EXPECT_TRUE(answer.startsWith(u"Error: WebSocket failed: ")) << answer.toStdString();
    EXPECT_TRUE(answer.contains(u"timed out")) << answer.toStdString();
    EXPECT_TRUE(peer->logged(QStringLiteral("closed /silent 1001")));
    // The default wait is ten seconds: nine are not enough, and "1" as text is no number.
    WebsocketSendExecutor executor(clock);
    QCoro::Task<QString> waiting = executor.execute(
        {{"url", peer->url(QStringLiteral("/silent"))}, {"message", "s2"}, {"timeout", "1"}}, {});
    // The wait has to be running before the clock moves, or the nine seconds would not count
    // towards it.
    ASSERT_TRUE(peer->logged(QStringLiteral("received /silent s2")));
    clock.advance(9s);
    // Lets a wait that ended too early resume its coroutine. Without this turn of the event loop,
    // the task could look unfinished merely because nothing had run yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(waiting.isReady());
    // Nine seconds and one more make the ten of the default wait.
    clock.advance(1s);
    EXPECT_TRUE(QCoro::waitFor(std::move(waiting)).startsWith(u"Error: WebSocket failed: "));
}

TEST_F(WebsocketSend, BadAddressesAndMissingArguments) {
    EXPECT_EQ(send({{"message", "m"}}), QStringLiteral("Error: missing url or message"));
    // A message that is a number is not turned into text; it counts as missing.
    EXPECT_EQ(send({{"url", peer->url(QStringLiteral("/echo"))}, {"message", 5}}),
              QStringLiteral("Error: missing url or message"));
    EXPECT_EQ(send({{"url", ""}, {"message", "m"}}), QStringLiteral("Error: invalid URL ''"));
    EXPECT_EQ(send({{"url", "ws://exa mple/"}, {"message", "m"}}),
              QStringLiteral("Error: invalid URL 'ws://exa mple/'"));
    // Nobody listens there once the peer's port is free again.
    QTcpServer closed;
    // Listening without a port lets the system choose a free one, and closing the socket leaves an
    // address that refuses connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString refused = send({{"url", QStringLiteral("ws://127.0.0.1:%1/").arg(port)}, {"message", "m"}});
    EXPECT_TRUE(refused.startsWith(u"Error: WebSocket failed: ")) << refused.toStdString();
}

class GraphqlQuery : public testing::Test {
protected:
    // Starts from a complete call and puts the extra arguments over it; one with the same name
    // replaces the default.
    QString query(const QJsonObject& extra) {
        QJsonObject arguments{{"url", server.url(QStringLiteral("/graphql")).toString()},
                              {"query", "{ viewer { id } }"}};
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            arguments.insert(it.key(), it.value());
        }
        return QCoro::waitFor(executor.execute(arguments, ToolContext{}));
    }

    LoopbackHttpServer server;
    GraphqlQueryExecutor executor;
};

TEST_F(GraphqlQuery, PostsTheQueryTheVariablesAndTheHeaders) {
    server.setDefaultResponse(ScriptedResponse::json(200, R"({"data":{"viewer":{"id":"V1"}}})"));
    // Both arguments are JSON written as text. The variables must arrive in the body as an object,
    // not as a quoted string.
    query({{"variables", R"({"first": 10, "after": "c2"})"},
           {"headers", R"({"Authorization": "Bearer t0k", "Content-Type": "application/graphql+json"})"}});
    const std::optional<test::RecordedRequest> sent = server.lastRequest();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, QStringLiteral("POST"));
    EXPECT_EQ(sent->path, QStringLiteral("/graphql"));
    // Parsed objects are compared, so the order of the keys and the spacing of the body do not
    // matter.
    EXPECT_EQ(
        QJsonDocument::fromJson(sent->body).object(),
        QJsonDocument::fromJson(R"({"query":"{ viewer { id } }","variables":{"first":10,"after":"c2"}})")
            .object());
    EXPECT_EQ(sent->header("Authorization"), QByteArray("Bearer t0k"));
    // A content type given by the caller takes the place of application/json, which the calls
    // below get without one.
    EXPECT_EQ(sent->header("Content-Type"), QByteArray("application/graphql+json"));

    struct Row {
        const char* name;
        QJsonObject extra;
    };
    // Each of these is left out, and the request still goes.
    const Row dropped[] = {
        {"variables as an object, not a text", {{"variables", QJsonObject{{"a", 1}}}}},
        {"variables that are not JSON", {{"variables", "{first: 10"}}},
        {"a header that is not a text", {{"headers", R"({"X-Team": "core", "X-Count": 3})"}}},
        {"headers that are not an object", {{"headers", R"(["X-Team"])"}}},
    };
    for (const Row& row : dropped) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(query(row.extra).startsWith(u"{"));
        const test::RecordedRequest request = *server.lastRequest();
        EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
                  QJsonDocument::fromJson(R"({"query":"{ viewer { id } }"})").object());
        EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
        // One value that is no text drops the whole set: X-Team is a proper text in the third row,
        // yet it is not sent because X-Count is 3.
        EXPECT_FALSE(request.hasHeader("X-Team"));
    }
}

TEST_F(GraphqlQuery, JsonIsPrettyPrintedUnlessThatWouldChangeANumber) {
    struct Row {
        const char* name;
        int status;
        QByteArray body;
        QString answer;
    };
    // A double holds 2^53 = 9007199254740992 exactly, but turns 9007199254740993 into that same
    // number, so such a body comes back byte for byte, spacing included. Writing 1e3 as 1000 keeps
    // the value and is allowed. Pretty printing also sorts the keys, which puts data before
    // errors.
    const Row rows[] = {
        {"an error status comes back raw", 400, R"({"errors":[{"message":"bad"}]})",
         QStringLiteral("Error: HTTP 400\n{\"errors\":[{\"message\":\"bad\"}]}")},
        {"errors in a 200 are data", 200, R"({"errors":[{"message":"bad"}],"data":null})",
         QStringLiteral(
             "{\n  \"data\" : null,\n  \"errors\" : [\n    {\n      \"message\" : \"bad\"\n    }\n  ]\n}")},
        {"numbers a double holds", 200, R"({"n":[1,-2.5,1e3,9007199254740992,0.1]})",
         QStringLiteral(
             "{\n  \"n\" : [\n    1,\n    -2.5,\n    1000,\n    9007199254740992,\n    0.1\n  ]\n}")},
        {"an integer beyond 2^53", 200, R"({"id":12345678901234567890,"ok":true})",
         QStringLiteral("{\"id\":12345678901234567890,\"ok\":true}")},
        {"one past 2^53", 200, R"({"id": 9007199254740993})", QStringLiteral("{\"id\": 9007199254740993}")},
        {"a decimal with more digits than a double", 200, R"([0.1000000000000000055511151231257827])",
         QStringLiteral("[0.1000000000000000055511151231257827]")},
        {"digits inside a string are text", 200, R"({"id":"12345678901234567890"})",
         QStringLiteral("{\n  \"id\" : \"12345678901234567890\"\n}")},
        {"no JSON", 200, "OK", QStringLiteral("OK")},
        {"an empty body", 200, "", QString()},
        {"bytes that are no text", 200, QByteArray("\xff\xfe", 2), QStringLiteral("<binary response>")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.setDefaultResponse(ScriptedResponse::json(row.status, row.body));
        EXPECT_EQ(query({}), row.answer);
    }
}

TEST_F(GraphqlQuery, RefusesWhatIsNoWebAddressAndReportsFailures) {
    EXPECT_EQ(QCoro::waitFor(executor.execute({{"url", "http://x"}}, {})),
              QStringLiteral("Error: missing url or query"));
    // The address parses, but its scheme is not one for the web, so it is refused like an empty
    // one.
    EXPECT_EQ(QCoro::waitFor(executor.execute({{"url", "file:///etc/passwd"}, {"query", "{a}"}}, {})),
              QStringLiteral("Error: invalid URL 'file:///etc/passwd'"));
    EXPECT_EQ(QCoro::waitFor(executor.execute({{"url", ""}, {"query", "{a}"}}, {})),
              QStringLiteral("Error: invalid URL ''"));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString failed = QCoro::waitFor(executor.execute(
        {{"url", QStringLiteral("http://127.0.0.1:%1/graphql").arg(port)}, {"query", "{a}"}}, {}));
    EXPECT_TRUE(failed.startsWith(u"Error: GraphQL request failed: ")) << failed.toStdString();
}

// Finding a route is not enough, since a tool may be routed to an executor that merely reports it
// as unavailable. The last call runs one through the table: the text has 4 + 1 + 4 + 1 + 6 = 16
// characters, and its first two sentences have 9.
TEST(NetworkAndMediaRoutes, ThePeripheryToolsHaveTheirExecutors) {
    ToolRoutingTable table;
    installToolRoutes(table, ToolRouteServices{.runner = std::make_shared<ProcessRunner>()});
    for (const char* name :
         {"semantic_search", "generate_embeddings", "summarize_text", "pdf_extract", "tts_speak",
          "qr_generate", "websocket_send", "graphql_query", "bonjour_discover"}) {
        SCOPED_TRACE(name);
        // This has to come before the cast: casting a null pointer gives null again, so a missing
        // route would pass the next check.
        ASSERT_NE(table.find(QString::fromUtf8(name)), nullptr);
        EXPECT_EQ(dynamic_cast<UnavailableToolExecutor*>(table.find(QString::fromUtf8(name))), nullptr);
    }
    // Reached by name, as the dispatcher calls them.
    EXPECT_EQ(QCoro::waitFor(
                  table.find(QStringLiteral("summarize_text"))->execute({{"text", "One. Two. Three."}}, {})),
              QStringLiteral("Summary (16 chars \u2192 9 chars):\nOne. Two."));
}

} // namespace
} // namespace tolva
