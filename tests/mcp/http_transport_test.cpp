// The HTTP transport against the loopback server, answering the way streamable
// MCP servers do: JSON bodies, event streams, error statuses, silence.
#include "mcp/http_transport.h"
#include "mcp/mcp_connection_manager.h"
#include "mcp_test_peers.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::LoopbackHttpServer;
using test::ScriptedResponse;
using testing::HasSubstr;

// `result` is spliced in as it stands and must already be JSON text: `reply(1, "{}")` gives
// `{"jsonrpc":"2.0","id":1,"result":{}}`.
QByteArray reply(qint64 id, const QByteArray& result) {
    return R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) + R"(,"result":)" + result + "}";
}

// A body that is empty or not a JSON object gives an empty object, so looking up a member of a
// GET's body yields an empty value rather than a failure.
QJsonObject bodyOf(const test::RecordedRequest& request) {
    return QJsonDocument::fromJson(request.body).object();
}

// The member order matters: the transport's initializer uses `server` and `clock`, so both must be
// declared before it. Destruction runs the other way, so the transport goes first.
struct Fixture {
    LoopbackHttpServer server;
    ManualClock clock;
    // The endpoint exactly as configured: nothing is added to it.
    HTTPTransport transport{server.url(QStringLiteral("/base/mcp")).toString(), clock};

    // Blocks until the answer is in. The 30 seconds run on the manual clock, which does not move
    // during the wait, so a test about timeouts or retries has to call `sendRequest` itself and
    // hold on to the pending task.
    MCPResult<JSONRPCResponse> request(qint64 id, const QString& method = QStringLiteral("tools/list")) {
        return QCoro::waitFor(transport.sendRequest(id, method, std::nullopt, std::chrono::seconds(30)));
    }
};

TEST(HttpTransport, PostsEachMessageTakingBothFormsAndCarriesTheSessionItWasGiven) {
    Fixture f;
    // The three answers are used in the order they are queued: the first request, the
    // notification, the second request. Only the first one hands out a session id.
    f.server.enqueue(
        "POST", "/base/mcp",
        ScriptedResponse::json(200, reply(1, R"({"tools":[]})")).withHeader("Mcp-Session-Id", "session-42"));
    f.server.enqueue("POST", "/base/mcp", ScriptedResponse::text(202, ""));
    f.server.enqueue("POST", "/base/mcp", ScriptedResponse::json(200, reply(2, "{}")));

    const auto first = f.request(1);
    ASSERT_TRUE(first.has_value()) << first.error().description().toStdString();
    EXPECT_EQ(first->result->member(QStringLiteral("tools")).kind(), AnyCodableValue::Kind::array);
    EXPECT_TRUE(QCoro::waitFor(
        f.transport.sendNotification(QStringLiteral("notifications/initialized"), std::nullopt)));
    EXPECT_TRUE(f.request(2).has_value());

    const QList<test::RecordedRequest> sent = f.server.requests();
    ASSERT_EQ(sent.size(), 3);
    for (const auto& request : sent) {
        EXPECT_EQ(request.path, QStringLiteral("/base/mcp"));
        EXPECT_EQ(request.header("Accept"), QByteArray("application/json, text/event-stream"));
        EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    }
    // The id arrives with the first answer, so the first message cannot carry it. The different
    // spelling from the scripted header does not matter, as HTTP header names are
    // case-insensitive.
    EXPECT_FALSE(sent[0].hasHeader("MCP-Session-ID"));
    EXPECT_EQ(sent[1].header("MCP-Session-ID"), QByteArray("session-42"));
    EXPECT_EQ(sent[2].header("MCP-Session-ID"), QByteArray("session-42"));
    // The comparison is exact: a notification has no `id`, and absent parameters leave out the
    // `params` key instead of sending null.
    EXPECT_EQ(bodyOf(sent[1]), QJsonObject({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
}

TEST(HttpTransport, TheReplyComesFromTheFirstEventHoldingItWhileTheStreamStaysOpen) {
    Fixture f;
    // A progress notification, the server asking for a ping, another request's
    // reply, then ours split over two data lines; the stream never ends.
    const QList<QByteArray> events{
        R"(data: {"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1}})",
        R"(data: {"jsonrpc":"2.0","id":"srv-1","method":"ping"})",
        "event: message\ndata: " + reply(6, R"({"tools":"not ours"})"),
        "id: 4\ndata: {\"jsonrpc\":\"2.0\",\"id\":7,\ndata: \"result\":{\"tools\":[]}}",
        "data: " + reply(7, R"({"tools":"too late"})"),
    };
    // Byte by byte, stalled three bytes before the end: the last event never completes.
    const qsizetype size = ScriptedResponse::sse(events).body().size();
    // The stream stalls rather than closes, so the request can finish only by recognising its
    // reply among the events, not by reaching the end of the body.
    f.server.enqueue("POST", "/base/mcp",
                     ScriptedResponse::sse(events, 1)
                         .withHeader("Content-Type", "text/event-stream")
                         .stallAfter(int(size) - 3));
    // The queue holds just the stream, so the POST that answers the ping falls through to this
    // default.
    f.server.setDefaultResponse(ScriptedResponse::text(202, ""));

    const auto answer = f.request(7);
    ASSERT_TRUE(answer.has_value()) << answer.error().description().toStdString();
    // The array tells the events apart: the reply to request 6 and the late second reply to
    // request 7 both carry a string under `tools`.
    EXPECT_EQ(answer->result->member(QStringLiteral("tools")).kind(), AnyCodableValue::Kind::array);

    // The ping was answered with a POST of its own, under the server's id.
    ASSERT_TRUE(f.server.waitForRequests(2));
    // The server's id is a string and has to come back as one. The progress notification has no id
    // and gets no answer.
    EXPECT_EQ(bodyOf(f.server.requests()[1]),
              QJsonObject({{"jsonrpc", "2.0"}, {"id", "srv-1"}, {"result", QJsonObject()}}));
}

// A JSON-RPC error counts as an answer whatever the HTTP status, so the call yields a value with
// `error` set. Anything else that cannot be matched to the request makes the call itself fail.
TEST(HttpTransport, ErrorStatusesGiveTheirJsonRpcErrorOrSayWhatCame) {
    struct Case {
        const char* what;
        ScriptedResponse response;
        // Set when the call should yield a JSON-RPC error with this code. When it is empty the
        // call should fail, and only then is `description` looked at.
        std::optional<qint64> rpcError;
        const char* description;
    };
    // The bodies are written for request 3, the id sent below. The 404 here is a plain transport
    // error because no session is held; with one it would mean the session has expired. The event
    // in the last case has no id, so there is no point to resume from and the end of the stream is
    // final.
    const Case cases[] = {
        {"500 with a JSON-RPC error",
         ScriptedResponse::json(500, R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"boom"}})"),
         -32603, ""},
        {"400 with an error that names no request",
         ScriptedResponse::json(
             400, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"Bad session"}})"),
         -32000, ""},
        {"404 HTML page", ScriptedResponse::text(404, "<html><body>Not Found</body></html>", "text/html"),
         std::nullopt, "Transport error: HTTP 404"},
        {"500 HTML page", ScriptedResponse::text(500, "<html><body>Oops</body></html>", "text/html"),
         std::nullopt, "Invalid MCP response: HTTP 500 with a body that is not JSON"},
        {"another request's reply", ScriptedResponse::json(200, reply(99, "{}")), std::nullopt,
         "Invalid MCP response: the reply is for request 99, not 3"},
        {"an event stream that ends without the reply",
         ScriptedResponse::sse(QList<QByteArray>{R"(data: {"jsonrpc":"2.0","method":"notifications/x"})"})
             .withHeader("Content-Type", "text/event-stream"),
         std::nullopt, "Invalid MCP response: the event stream ended without the reply (HTTP 200)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case keeps a session or an ended link from one answer out of the
        // next.
        Fixture f;
        f.server.setDefaultResponse(c.response);
        const auto answer = f.request(3);
        if (c.rpcError) {
            ASSERT_TRUE(answer.has_value()) << answer.error().description().toStdString();
            ASSERT_TRUE(answer->error.has_value());
            EXPECT_EQ(answer->error->code, *c.rpcError);
        } else {
            ASSERT_FALSE(answer.has_value());
            EXPECT_THAT(answer.error().description().toStdString(), HasSubstr(c.description));
        }
    }
}

TEST(HttpTransport, ASilentServerTimesOutAndABadUrlSendsNothing) {
    Fixture f;
    // With the stall at 0 the answer is held back from its first byte, so only the clock can end
    // the request.
    f.server.setDefaultResponse(ScriptedResponse::json(200, reply(1, "{}")).stallAfter(0));
    auto pending =
        f.transport.sendRequest(1, QStringLiteral("tools/list"), std::nullopt, std::chrono::seconds(30));
    // The clock may move only once the request is under way; moved earlier, the 29 seconds could
    // pass before the timeout starts counting.
    ASSERT_TRUE(f.server.waitForRequests(1));
    f.clock.advance(std::chrono::seconds(29));
    // Runs the event loop for a moment, so that a timeout firing too early would show in the next
    // check. The limit is then met exactly: 29 + 1 = 30 seconds.
    QTest::qWait(20);
    EXPECT_FALSE(pending.isReady());
    f.clock.advance(std::chrono::seconds(1));
    const auto timedOut = QCoro::waitFor(std::move(pending));
    ASSERT_FALSE(timedOut.has_value());
    EXPECT_EQ(timedOut.error().kind, MCPError::Kind::timeout);

    HTTPTransport bad(QStringLiteral("not a url"), f.clock);
    const auto refused =
        QCoro::waitFor(bad.sendRequest(1, QStringLiteral("x"), std::nullopt, std::chrono::seconds(1)));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().description(), QStringLiteral("Transport error: Invalid URL: not a url"));
    // Unlike the request, a notification over the unusable address still comes back with a value,
    // so its result does not tell the caller that nothing was sent.
    EXPECT_TRUE(QCoro::waitFor(bad.sendNotification(QStringLiteral("x"), std::nullopt)).has_value());
    EXPECT_EQ(f.server.requests().size(), 1);
}

// The session goes through four messages: the first answer gives `s-1`, the 404 drops it, the
// third request goes out without an id and receives `s-2`, and closing sends a DELETE for `s-2`.
TEST(HttpTransport, AForgottenSessionIsToldAsSuchAndCloseEndsTheSessionItHolds) {
    Fixture f;
    f.server.enqueue("POST", "/base/mcp",
                     ScriptedResponse::json(200, reply(1, "{}")).withHeader("Mcp-Session-Id", "s-1"));
    // This 404 answers a request that carried `s-1`, which is what turns it into `sessionExpired`
    // instead of an ordinary HTTP failure.
    f.server.enqueue("POST", "/base/mcp", ScriptedResponse::text(404, "no such session"));
    f.server.enqueue("POST", "/base/mcp",
                     ScriptedResponse::json(200, reply(3, "{}")).withHeader("Mcp-Session-Id", "s-2"));
    f.server.enqueue("DELETE", "/base/mcp", ScriptedResponse::text(200, ""));
    ASSERT_TRUE(f.request(1).has_value());
    const auto expired = f.request(2);
    ASSERT_FALSE(expired.has_value());
    EXPECT_EQ(expired.error().kind, MCPError::Kind::sessionExpired);
    // The id must be gone as soon as the failure is reported, so that the next request can start a
    // new session.
    EXPECT_FALSE(f.transport.sessionId().has_value());
    ASSERT_TRUE(f.request(3).has_value());
    QCoro::waitFor(f.transport.close());
    const QList<test::RecordedRequest> sent = f.server.requests();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_FALSE(sent[2].hasHeader("MCP-Session-ID")) << "a forgotten session is not sent again";
    EXPECT_EQ(sent[3].method, QStringLiteral("DELETE"));
    EXPECT_EQ(sent[3].header("MCP-Session-ID"), QByteArray("s-2"));
}

TEST(HttpTransport, TheServersOwnStreamIsOpenedAnsweredAndResumedWhereItEnded) {
    Fixture f;
    // The first GET asks for the roots and ends; the second must come back after
    // the server's retry time with the id of the last event.
    f.server.enqueue(
        "GET", "/base/mcp",
        ScriptedResponse::sse(
            QList<QByteArray>{
                "id: e-1\nretry: 700\ndata: ",
                R"(id: e-2
data: {"jsonrpc":"2.0","id":"r-1","method":"roots/list"})",
                R"(data: {"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info","data":"hi"}})",
            })
            .withHeader("Content-Type", "text/event-stream"));
    // The resumed stream stalls instead of ending; an end would set off another reconnect.
    f.server.enqueue("GET", "/base/mcp",
                     ScriptedResponse::sse(QList<QByteArray>{"data: "})
                         .withHeader("Content-Type", "text/event-stream")
                         .stallAfter(0));
    f.server.setDefaultResponse(ScriptedResponse::text(202, ""));
    QStringList notified;
    // Set before the stream opens, so that no early notification is missed. `roots/list` is a
    // request, which the transport answers itself, so it must not show up in this list.
    f.transport.setNotificationHandler(
        [&](const QString& method, const QJsonObject&) { notified.append(method); });
    // The revision has to be set first: `initialized` opens the stream, and its GET already
    // carries the `MCP-Protocol-Version` header.
    f.transport.agreed(QStringLiteral("2025-06-18"));
    f.transport.initialized();
    ASSERT_TRUE(f.server.waitForRequests(2)); // the GET and the answer to roots/list
    const test::RecordedRequest get = f.server.requests()[0];
    EXPECT_EQ(get.method, QStringLiteral("GET"));
    EXPECT_EQ(get.header("Accept"), QByteArray("text/event-stream"));
    EXPECT_EQ(get.header("MCP-Protocol-Version"), QByteArray("2025-06-18"));
    EXPECT_EQ(
        bodyOf(f.server.requests()[1]),
        QJsonObject({{"jsonrpc", "2.0"}, {"id", "r-1"}, {"result", QJsonObject{{"roots", QJsonArray()}}}}));
    // The notification comes after `roots/list` in the stream, so waiting for it shows that the
    // last event has been read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notified.isEmpty(); }, 10000));
    EXPECT_EQ(notified, QStringList{QStringLiteral("notifications/message")});

    // Real time for the end of the stream to be noticed and the retry to be scheduled on the
    // manual clock. If the clock moved before that, the 699 ms would not count towards the 700.
    QTest::qWait(50);
    f.clock.advance(std::chrono::milliseconds(699));
    QTest::qWait(50);
    EXPECT_EQ(f.server.requests().size(), 2) << "not before the server's retry time";
    f.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(f.server.waitForRequests(3));
    EXPECT_EQ(f.server.requests()[2].method, QStringLiteral("GET"));
    // The last event had no id of its own, and in an event stream the latest id stays in force
    // until another replaces it, hence `e-2`.
    EXPECT_EQ(f.server.requests()[2].header("Last-Event-ID"), QByteArray("e-2"));
}

TEST(HttpTransport, APostStreamThatEndsBeforeItsReplyIsResumedAndTheReplyTakenFromThere) {
    Fixture f;
    // The 405 turns down the server's own stream, so the later GET can only be the one that
    // resumes the POST's stream.
    f.server.enqueue("GET", "/base/mcp", ScriptedResponse::text(405, ""));
    f.transport.agreed(QStringLiteral("2025-11-25"));
    f.transport.initialized();
    // Waiting here fixes the order of the recorded requests: 0 is the refused GET, 1 the POST and
    // 2 the resuming GET.
    ASSERT_TRUE(f.server.waitForRequests(1));
    // This stream ends without the reply but leaves an id and a retry time, which is what lets the
    // request go on instead of failing as it does when a stream without ids ends.
    f.server.enqueue("POST", "/base/mcp",
                     ScriptedResponse::sse(QList<QByteArray>{"id: p-1\nretry: 500\ndata: "})
                         .withHeader("Content-Type", "text/event-stream"));
    f.server.enqueue("GET", "/base/mcp",
                     ScriptedResponse::sse(QList<QByteArray>{"id: p-2\ndata: " + reply(5, R"({"tools":[]})")})
                         .withHeader("Content-Type", "text/event-stream"));
    auto pending =
        f.transport.sendRequest(5, QStringLiteral("tools/list"), std::nullopt, std::chrono::seconds(30));
    ASSERT_TRUE(f.server.waitForRequests(2));
    // As in the test above, the end of the stream must be handled before the clock moves. The 500
    // ms are the server's retry time and lie well inside the request's 30 seconds.
    QTest::qWait(50);
    f.clock.advance(std::chrono::milliseconds(500));
    const auto answer = QCoro::waitFor(std::move(pending));
    ASSERT_TRUE(answer.has_value()) << answer.error().description().toStdString();
    EXPECT_EQ(answer->result->member(QStringLiteral("tools")).kind(), AnyCodableValue::Kind::array);
    // `p-1` is the last id seen before the break; `p-2` arrives only with the resumed stream,
    // together with the reply.
    EXPECT_EQ(f.server.requests()[2].header("Last-Event-ID"), QByteArray("p-1"));
}

TEST(HttpTransport, AnEventOfMoreThanSixteenMegabytesEndsTheLink) {
    Fixture f;
    // A single data line that never ends, so no event is ever complete. At 64 KiB a piece, 256
    // pieces make 16 MiB, and the size alone must stop the reading.
    f.server.enqueue("POST", "/base/mcp",
                     ScriptedResponse::sse(QByteArray("data: "))
                         .withHeader("Content-Type", "text/event-stream")
                         .endlessly(QByteArray(64 * 1024, 'x')));
    std::optional<MCPError> ended;
    f.transport.setEndedHandler([&](const MCPError& error) { ended = error; });
    const auto answer = f.request(1);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().description(),
              QStringLiteral("Transport error: The server sent a message of more than 16 MiB"));
    // An oversized event ends the whole link, not just the request. An oversized JSON body, tested
    // further down, must leave this handler uncalled.
    ASSERT_TRUE(ended.has_value());
}

// The revision the server answered with goes on every message after that
// answer, "notifications/initialized" and the server's own stream included.
TEST(HttpTransport, TheAgreedRevisionGoesOnEveryLaterMessageTheInitializedNoticeIncluded) {
    LoopbackHttpServer server;
    // A handler replaces the queue because the server's own stream and the tool listing may arrive
    // in either order; each answer is chosen from the request itself.
    server.setHandler([](const test::RecordedRequest& request) {
        const QString method = bodyOf(request).value("method").toString();
        if (request.method == u"GET") {
            return ScriptedResponse::text(405, "");
        }
        if (method == u"initialize") {
            // The id is fixed at 1, so the handshake has to be the first request the client
            // numbers. The tool listing below echoes whatever id it was sent.
            return ScriptedResponse::json(200,
                                          reply(1, R"({"protocolVersion":"2025-06-18","capabilities":{},)"
                                                   R"("serverInfo":{"name":"s","version":"1"}})"))
                .withHeader("Mcp-Session-Id", "s-1");
        }
        if (method == u"tools/list") {
            return ScriptedResponse::json(200,
                                          reply(bodyOf(request).value("id").toInteger(), R"({"tools":[]})"));
        }
        return ScriptedResponse::text(202, "");
    });
    ManualClock clock;
    InMemoryKeychain keychain;
    MCPConnectionManager manager(clock, keychain);
    const MCPServerConfig config{QStringLiteral("h"), QStringLiteral("h"), true,
                                 MCPServerConfig::Http{server.url(QStringLiteral("/mcp")).toString()}};
    EXPECT_TRUE(QCoro::waitFor(manager.fetchTools(config)).isEmpty());
    // The server's own stream is asked for once the handshake is done.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto sent = server.requests();
        return std::ranges::any_of(sent, [](const auto& r) { return r.method == u"GET"; }) &&
               sent.size() >= 4;
    }));
    const QList<test::RecordedRequest> sent = server.requests();
    EXPECT_EQ(bodyOf(sent[0]).value("method").toString(), QStringLiteral("initialize"));
    // The revision is known only from the answer to this request, so this one message must go
    // without the header.
    EXPECT_FALSE(sent[0].hasHeader("MCP-Protocol-Version"));
    QStringList carried;
    for (const test::RecordedRequest& request : sent.mid(1)) {
        EXPECT_EQ(request.header("MCP-Protocol-Version"), QByteArray("2025-06-18"));
        carried.append(request.method == u"GET" ? QStringLiteral("GET")
                                                : bodyOf(request).value("method").toString());
    }
    EXPECT_TRUE(carried.contains(QStringLiteral("notifications/initialized")));
    EXPECT_TRUE(carried.contains(QStringLiteral("tools/list")));
    QCoro::waitFor(manager.closeAll());
}

// A JSON answer without end, or one that says it is 300 MiB: the request fails,
// logged, without the client holding it, and the link serves the next.
TEST(HttpTransport, AJsonAnswerPastSixteenMegabytesFailsItsRequestAloneWithoutGrowingTheClient) {
    Fixture f;
    // The JSON type matters: it sends the body down the path that reads one whole answer, not the
    // one that reads events. The string in it is never closed, so the body could not be parsed at
    // any length.
    f.server.enqueue(
        "POST", "/base/mcp",
        ScriptedResponse::text(200, R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":")",
                               "application/json")
            .endlessly(QByteArray(64 * 1024, 'x')));
    // The body itself is short and valid, but the header announces 314572800 bytes. The request
    // must fail on the announced length, as the rest never comes.
    f.server.enqueue("POST", "/base/mcp",
                     ScriptedResponse::json(200, reply(2, R"({"tools":[]})"))
                         .withHeader("Content-Length", QByteArray::number(300LL * 1024 * 1024)));
    f.server.enqueue("POST", "/base/mcp", ScriptedResponse::json(200, reply(3, R"({"tools":[]})")));
    bool ended = false;
    f.transport.setEndedHandler([&](const MCPError&) { ended = true; });
    test::LogCapture log;
    // Measured after the server, the transport and the log capture exist, so that their own memory
    // is not counted as growth.
    const qint64 before = test::residentBytes();
    // A reading of zero would make the comparison below meaningless.
    ASSERT_GT(before, 0);
    // The ids follow the queue: 1 meets the endless body, 2 the overstated length. Both must fail
    // with the same message.
    for (qint64 id : {1, 2}) {
        SCOPED_TRACE(id);
        const auto answer = f.request(id, QStringLiteral("tools/call"));
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().description(),
                  QStringLiteral("Transport error: The server sent a message of more than 16 MiB"));
    }
    // 64 MiB leaves room for up to 16 MiB of buffered body and some overhead, but not for the 300
    // MiB announced.
    EXPECT_LT(test::residentBytes() - before, 64 * 1024 * 1024);
    // 16777216 is 16 × 1024 × 1024, the same limit that the error message gives in MiB.
    EXPECT_THAT(log.text("com.tolva.mcp"), HasSubstr("answered request 1 with more than 16777216 bytes"));
    EXPECT_FALSE(ended);
    // The third request uses the same transport, which shows that neither failure left it
    // unusable.
    const auto next = f.request(3);
    ASSERT_TRUE(next.has_value()) << next.error().description().toStdString();
    EXPECT_EQ(next->result->member(QStringLiteral("tools")).kind(), AnyCodableValue::Kind::array);
}

} // namespace
} // namespace tolva
