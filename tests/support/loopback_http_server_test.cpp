/*
 * Drives LoopbackHttpServer with real clients and checks both what arrives and what the server
 * records. Most tests queue a scripted response, start a request through the fixture's get() or
 * post(), spin the event loop until the reply finishes or enough bytes are in, and then compare
 * the received bytes with a prefix of the scripted body. Client and test share the main thread
 * while the server answers from its own, so nothing is received unless a wait runs the loop. One
 * test uses a blocking socket instead, to control the request bytes exactly.
 */
#include "support/event_wait.h"
#include "support/loopback_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tolva::test {
namespace {

// A reply read incrementally, the way a streaming client reads it.
struct Download {
    // Owned here although the manager is its QObject parent too; a Download is a local of the test
    // body, so it is gone before the fixture's manager.
    std::unique_ptr<QNetworkReply> reply;
    QByteArray received;
    int reads = 0;

    // The readyRead connection holds `this`.
    Download(const Download&) = delete;
    // With copying deleted there is no move either; get() and post() can still return a Download
    // because the returned prvalue is built directly in the caller's variable, which keeps the
    // captured `this` valid.
    Download& operator=(const Download&) = delete;

    explicit Download(QNetworkReply* started) : reply(started) {
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [this] {
            received += reply->readAll();
            ++reads;
        });
    }
    bool waitFinished(int timeoutMs = 5000) {
        // The spy exists before isFinished() is asked, and an already finished reply returns at
        // once, since its signal would not come a second time.
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        return reply->isFinished() || finished.wait(timeoutMs);
    }
    // 0 when no status line has arrived, as the attribute is then invalid.
    int status() const { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
};

class LoopbackHttpServerTest : public ::testing::Test {
protected:
    // Connects directly, so that a proxy configured on the machine cannot come between client and
    // server.
    LoopbackHttpServerTest() { network.setProxy(QNetworkProxy::NoProxy); }

    // The default of zero sets no transfer timeout.
    Download get(const QString& path, std::chrono::milliseconds transferTimeout = {}) {
        QNetworkRequest request(server->url(path));
        request.setTransferTimeout(int(transferTimeout.count()));
        return Download(network.get(request));
    }
    Download post(const QString& path, const QByteArray& body) {
        QNetworkRequest request(server->url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("X-Api-Key", "secret-key");
        return Download(network.post(request, body));
    }

    // Held by pointer so a test can destroy the server in mid-response.
    std::unique_ptr<LoopbackHttpServer> server = std::make_unique<LoopbackHttpServer>();
    QNetworkAccessManager network;
};

const QList<QByteArray> kEvents = {"data: {\"delta\":\"Hel\"}", "event: ping\ndata: {}", "data: [DONE]"};
// kEvents with the blank lines added: 23 + 22 + 14 = 59 bytes, so chunks of 10 make five full ones
// and a last one of 9.
const QByteArray kEventBody = "data: {\"delta\":\"Hel\"}\n\nevent: ping\ndata: {}\n\ndata: [DONE]\n\n";

class FramingTest : public LoopbackHttpServerTest, public ::testing::WithParamInterface<BodyFraming> {};

TEST_P(FramingTest, EventStreamInOneByteChunksArrivesWholeAndInOrder) {
    // 59 chunks with a pause of 1 ms each give the client the chance to see several readyRead
    // signals; how many chunks one read gathers is left open.
    server->enqueue("GET", "/v1/stream", ScriptedResponse::sse(kEvents, 1, 1ms).withFraming(GetParam()));
    Download download = get("/v1/stream");
    ASSERT_TRUE(download.waitFinished());
    EXPECT_EQ(download.reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(download.status(), 200);
    EXPECT_EQ(download.reply->header(QNetworkRequest::ContentTypeHeader).toString(), "text/event-stream");
    EXPECT_EQ(download.received, kEventBody);
    EXPECT_GT(download.reads, 1) << "the body should arrive piece by piece";
}

// Two chunks of 10 leave 20 of 59 bytes. The client can tell the body is short either way:
// Content-Length promised more, or the terminating chunk is missing.
TEST_P(FramingTest, ConnectionCutInMidBodyIsAnErrorWithOnlyTheFirstBytes) {
    server->enqueue("GET", "/cut",
                    ScriptedResponse::sse(kEventBody, 10, 1ms).withFraming(GetParam()).disconnectAfter(2));
    Download download = get("/cut");
    ASSERT_TRUE(download.waitFinished());
    EXPECT_NE(download.reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(download.received, kEventBody.left(20));
}

// Chunk indexes start at 0, so the cut falls after the whole first chunk and 4 bytes of the
// second: 10 + 4 = 14.
TEST_P(FramingTest, ConnectionCutInsideAChunkDeliversOnlyItsFirstBytes) {
    server->enqueue("GET", "/cut",
                    ScriptedResponse::sse(kEventBody, 10).withFraming(GetParam()).cutInside(1, 4));
    Download download = get("/cut");
    ASSERT_TRUE(download.waitFinished());
    EXPECT_EQ(download.received, kEventBody.left(14));
}

// The empty prefix leaves the suite name as it is; the generator ends each test name with its
// framing instead of an index.
INSTANTIATE_TEST_SUITE_P(, FramingTest, ::testing::Values(BodyFraming::contentLength, BodyFraming::chunked),
                         [](const auto& info) {
                             return info.param == BodyFraming::chunked ? "Chunked" : "ContentLength";
                         });

TEST_F(LoopbackHttpServerTest, StalledBodyEndsInATransferTimeoutWithTheBytesBeforeTheStall) {
    // Stalls right after the header block, so the client gets a status but no body.
    server->enqueue("GET", "/stall", ScriptedResponse::sse(kEvents).stallAfter(0));
    server->enqueue("GET", "/stall", ScriptedResponse::sse(kEventBody, 10).stallAfter(1));
    // One after the other, so each meets its own script; the time-out leaves the
    // first chunk time to arrive on a loaded machine.
    Download silent = get("/stall", 500ms);
    ASSERT_TRUE(silent.waitFinished());
    Download partial = get("/stall", 500ms);
    ASSERT_TRUE(partial.waitFinished());
    for (const Download* download : {&silent, &partial}) {
        EXPECT_TRUE(download->reply->error() == QNetworkReply::OperationCanceledError ||
                    download->reply->error() == QNetworkReply::TimeoutError)
            << download->reply->error();
    }
    EXPECT_EQ(silent.received, QByteArray());
    EXPECT_EQ(partial.received, kEventBody.left(10));
}

TEST_F(LoopbackHttpServerTest, ReleasedStallSendsTheRest) {
    server->enqueue("GET", "/stall", ScriptedResponse::sse(kEventBody, 10).stallAfter(1));
    Download download = get("/stall");
    // qWaitFor() runs the loop in which the readyRead lambda fills `received`; 10 bytes are the
    // single chunk sent ahead of the stall.
    ASSERT_TRUE(QTest::qWaitFor([&] { return download.received.size() == 10; }));
    server->releaseStalls();
    ASSERT_TRUE(download.waitFinished());
    EXPECT_EQ(download.reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(download.received, kEventBody);
}

TEST_F(LoopbackHttpServerTest, DestroyingTheServerWhileStalledClosesTheConnection) {
    server->enqueue("GET", "/stall",
                    ScriptedResponse::sse(kEventBody, 10).withFraming(BodyFraming::chunked).stallAfter(1));
    Download download = get("/stall");
    ASSERT_TRUE(QTest::qWaitFor([&] { return download.received.size() == 10; }));
    // Closes the stalled connection and joins the server thread. `server` is null from here on, so
    // get() and post() can no longer be used.
    server.reset();
    ASSERT_TRUE(download.waitFinished());
    // No check of error(): when the close reaches an idle reply, QNetworkAccessManager
    // now and then reports a cut body as finished without error.
    EXPECT_EQ(download.received, kEventBody.left(10));
}

TEST_F(LoopbackHttpServerTest, RecordsRequestsAndAnswersFromQueueHandlerAndDefault) {
    server->enqueue("POST", "/v1/items", ScriptedResponse::json(201, R"({"n":1})"));
    server->enqueue("POST", "/v1/items", ScriptedResponse::json(200, R"({"n":2})"));
    // Matches the entry queued for the bare path, as the query is ignored. Each post is finished
    // before the next starts, which fixes both the order the queue is used in and the indexes into
    // requests().
    Download first = post("/v1/items?mode=fast", R"({"name":"a"})");
    ASSERT_TRUE(first.waitFinished());
    Download second = post("/v1/items", "b");
    ASSERT_TRUE(second.waitFinished());
    Download third = post("/v1/items", "c");
    ASSERT_TRUE(third.waitFinished());
    Download unmatched = get("/elsewhere");
    ASSERT_TRUE(unmatched.waitFinished());

    EXPECT_EQ(first.status(), 201);
    EXPECT_EQ(first.received, R"({"n":1})");
    EXPECT_EQ(second.status(), 200);
    EXPECT_EQ(second.received, R"({"n":2})");
    EXPECT_EQ(third.status(), 404) << "the queue is used up";
    EXPECT_EQ(unmatched.status(), 404);

    const QList<RecordedRequest> requests = server->requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/items?mode=fast");
    EXPECT_EQ(requests[0].path, "/v1/items");
    EXPECT_EQ(requests[0].query, "mode=fast");
    // Sent as "X-Api-Key"; the lower-case lookup relies on matching without regard to case.
    EXPECT_EQ(requests[0].header("x-api-key"), "secret-key");
    EXPECT_EQ(requests[0].body, R"({"name":"a"})");
    EXPECT_EQ(requests[1].body, "b");
    EXPECT_EQ(server->lastRequest()->method, "GET");
    EXPECT_EQ(server->lastRequest()->path, "/elsewhere");

    server->setHandler(
        [](const RecordedRequest& request) { return ScriptedResponse::text(200, "echo " + request.body); });
    // Queued after the handler was set, yet answered first: the queue goes before the handler,
    // which gets only the request that finds it empty.
    server->enqueue("POST", "/v1/items", ScriptedResponse::text(202, "queued"));
    Download queued = post("/v1/items", "d");
    ASSERT_TRUE(queued.waitFinished());
    Download handled = post("/v1/items", "e");
    ASSERT_TRUE(handled.waitFinished());
    EXPECT_EQ(queued.received, "queued");
    EXPECT_EQ(handled.received, "echo e");
}

// A blocking client on the main thread, sending a chunked body and then a second
// request on the same connection.
TEST_F(LoopbackHttpServerTest, BlockingClientWithChunkedBodyAndKeepAlive) {
    server->setDefaultResponse(ScriptedResponse::text(200, "ok"));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Two chunks, "hello" (5) and ", world" (7, with an extension), then a trailer. The server has
    // to consume all of it, or the rest would be read as the start of the next request.
    socket.write("POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\nX-Trailer: t\r\n\r\n");
    // Stops at the blank line followed by the body "ok", so it fits only that response. On a
    // time-out or a closed connection it returns what it has, and the checks on it fail.
    const auto readResponse = [&socket] {
        QByteArray response;
        while (!response.endsWith("\r\n\r\nok") && socket.waitForReadyRead(test::hangBoundMs())) {
            response += socket.readAll();
        }
        return response;
    };
    EXPECT_TRUE(readResponse().startsWith("HTTP/1.1 200 OK\r\n"));
    // Sent only once the first answer is read, because the server does not support pipelining.
    socket.write("PUT /second HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_TRUE(readResponse().contains("Content-Length: 2\r\n"));

    const QList<RecordedRequest> requests = server->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].body, "hello, world");
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].body, "abc");
}

TEST_F(LoopbackHttpServerTest, AnEndlessBodyFlowsUntilTheClientClosesAndTheCloseIsRecorded) {
    server->enqueue("GET", "/endless",
                    ScriptedResponse::text(500, "start ").endlessly(QByteArray(4096, 'x')));
    server->enqueue("GET", "/short", ScriptedResponse::text(200, "done"));
    Download endless = get("/endless");
    // The client reads no further ahead than this, so it keeps up with the server.
    QMetaObject::invokeMethod(
        endless.reply.get(), [&endless] { endless.reply->setReadBufferSize(64 * 1024); },
        Qt::QueuedConnection);
    // Sixteen times the read buffer, so the body must keep flowing as the client drains it: 6 +
    // 255 * 4096 bytes is still short of 1 MiB, which takes the 256th piece.
    ASSERT_TRUE(QTest::qWaitFor([&] { return endless.received.size() > 1024 * 1024; }));
    EXPECT_TRUE(endless.received.startsWith("start xxxx"));
    EXPECT_EQ(endless.status(), 500);
    EXPECT_FALSE(server->requests().first().clientClosedAt);

    // Taken before abort(), so the recorded close cannot be earlier on the same steady clock.
    const auto aborted = std::chrono::steady_clock::now();
    const qsizetype received = endless.received.size();
    endless.reply->abort();
    ASSERT_TRUE(server->waitForClientClose(0));
    EXPECT_GE(*server->requests().first().clientClosedAt, aborted);
    // Everything the client read was counted, and the count stops with the close.
    const qint64 sent = server->requests().first().bytesSent;
    // Strictly greater, since the count includes the response head and `received` holds body bytes
    // only.
    EXPECT_GT(sent, received);
    QTest::qWait(50);
    EXPECT_EQ(server->requests().first().bytesSent, sent);

    Download finished = get("/short");
    ASSERT_TRUE(finished.waitFinished());
    // Here the time-out is the expected result, hence the short 20 ms.
    EXPECT_FALSE(server->waitForClientClose(1, 20)) << "the connection is kept alive";
}

TEST_F(LoopbackHttpServerTest, WaitForRequestsSpinsTheCallersEventLoop) {
    // Nothing is queued for this path; the default 404 answers it, and only the arrival matters.
    Download download = get("/probe");
    EXPECT_TRUE(server->waitForRequests(1));
    EXPECT_EQ(server->lastRequest()->path, "/probe");
    // The count is a total since the server started, so one request cannot satisfy 2 and the wait
    // runs out.
    EXPECT_FALSE(server->waitForRequests(2, 20));
}

} // namespace
} // namespace tolva::test
