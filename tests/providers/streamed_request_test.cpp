/*
 * Runs streamed chat requests against a scripted local HTTP server and checks what reaches the
 * consumer: the parsed events and the error, if one ends the stream. A test queues answers on the
 * server, starts a request through the fixture and lets a collector drain the stream, either in
 * one go or as a coroutine running beside the test. Idle limits follow a manual clock, so a test
 * first waits for a sign of progress (a stalled chunk, an event, a connection) and only then
 * advances it. The last test leaves the stream aside and counts how often a waiter on a bare
 * network reply wakes.
 */
#include "providers/openai_stream_parser.h"
#include "providers/reply_watch.h"
#include "providers/streamed_request.h"
#include "providers/streaming_network.h"
#include "stream_collector.h"
#include "support/event_wait.h"
#include "support/loopback_http_server.h"

#include <QCoroTask>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tolva {
namespace {

using test::ScriptedChunk;
using test::ScriptedResponse;

// Records what is logged while it lives.
class LogCapture {
public:
    struct Entry {
        QtMsgType type;
        QString category;
        QString message;
    };

    LogCapture() {
        // Set before the handler is installed, so that the first message already finds its
        // capture. The destructor undoes the two in reverse order.
        current() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }

    // Returns a copy taken under the lock, so a caller can walk it while other threads go on
    // logging.
    QList<Entry> entries() const {
        QMutexLocker lock(&mutex_);
        return entries_;
    }

private:
    static LogCapture*& current() {
        static LogCapture* capture = nullptr;
        return capture;
    }
    // Qt takes a plain function pointer, so the handler is static and finds its object through
    // current(). Messages are kept, not passed on to the previous handler. Qt calls it on
    // whichever thread logs, hence the lock.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (LogCapture* capture = current()) {
            QMutexLocker lock(&capture->mutex_);
            capture->entries_.append({type, QString::fromUtf8(context.category), message});
        }
    }

    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QList<Entry> entries_;
};

// One whole server-sent event: the blank line ends it, and the parser turns it into a single text
// event "Hello".
const QByteArray kHello = R"(data: {"choices":[{"delta":{"content":"Hello"}}]})"
                          "\n\n";

class StreamedRequestTest : public ::testing::Test {
protected:
    // The network object is shared by the process, so its idle limit is put back here, where it
    // also happens after a failed assertion.
    ~StreamedRequestTest() override {
        StreamingNetwork::shared().setIdleTimeout(StreamingNetwork::defaultIdleTimeout);
    }

    EventStream start(const QString& path = QStringLiteral("/v1/chat/completions")) {
        return start(server.url(path));
    }
    // The session's idle limit kept by the test's clock.
    EventStream start(const QUrl& url) {
        QNetworkRequest request(url);
        request.setRawHeader("Content-Type", "application/json");
        return StreamedRequest::start(request, R"({"model":"m"})", std::make_unique<OpenAIStreamParser>(),
                                      {.clock = clock});
    }

    // Releases the next paced chunk once the server waits with it, after a
    // second of the test's clock.
    void releaseAfterASecond() {
        // The server is asked for the running total of stalls, not for one more, so the count goes
        // up exactly once per released chunk. The clock moves while the chunk is still held back,
        // which puts a full second between two pieces. A failed ASSERT leaves only this helper; a
        // caller that loops has to check HasFatalFailure() itself.
        ASSERT_TRUE(server.waitForStalls(++stalls));
        clock.advance(1s);
        server.releaseStalls();
    }

    // A request reads on past its stream's end (it drains the rest of the
    // body), so the clock its watch keeps time by outlives every test.
    static ManualClock& sharedClock() {
        // Tests move this clock forward and none sets it back, so a test can start at a time later
        // than zero.
        static ManualClock clock;
        return clock;
    }
    ManualClock& clock = sharedClock();
    test::LoopbackHttpServer server;
    // Stalls waited for so far. The fixture and its server are new for each test, so both counts
    // start at zero together.
    int stalls = 0;
};

struct ErrorStatusCase {
    int status;
    QByteArray body;
    std::optional<QString> message;
    QString description;
    bool logged;
};

TEST_F(StreamedRequestTest, AnyStatusOtherThan200IsAnApiErrorWithTheProvidersMessage) {
    // The cases fall into three groups. A body with a readable provider message gives that message
    // and no log entry. Readable text without one (the HTML page, the stream under 201) gives the
    // general description, and the body goes to the log. Bytes that are not valid UTF-8 give the
    // general description and are not logged either.
    const QList<ErrorStatusCase> cases{
        {401, R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error"}})",
         QStringLiteral("Incorrect API key provided."),
         "AI provider error (HTTP 401): Incorrect API key provided.", false},
        // Qt files a Bad Request under its protocol errors; it is still the provider's answer.
        {400, R"({"error":{"message":"Unsupported value: 'temperature'","type":"invalid_request_error"}})",
         QStringLiteral("Unsupported value: 'temperature'"),
         "AI provider error (HTTP 400): Unsupported value: 'temperature'", false},
        {429, R"({"error":{"message":"Rate limit reached","code":"rate_limit_exceeded"}})",
         QStringLiteral("Rate limit reached"), "AI provider error (HTTP 429): Rate limit reached", false},
        {500, "<html><body>Internal error</body></html>", std::nullopt,
         "AI provider error (HTTP 500). Check your API key or model availability.", true},
        // A success status that is not 200 is no success, even with a readable stream.
        {201, kHello, std::nullopt, "AI provider error (HTTP 201). Check your API key or model availability.",
         true},
        {502, QByteArray("\xFF\xFE\x00\x01", 4), std::nullopt,
         "AI provider error (HTTP 502). Check your API key or model availability.", false},
    };
    for (const ErrorStatusCase& c : cases) {
        SCOPED_TRACE(c.status);
        server.enqueue("POST", "/v1/chat/completions", ScriptedResponse::text(c.status, c.body));
        // Made anew for each case and before the request starts, so it holds this case's messages
        // alone.
        LogCapture log;
        const test::CollectedStream result = test::collect(start());
        EXPECT_TRUE(result.events.isEmpty());
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(*result.error, StreamError(ServiceError::apiError(c.status, c.message)));
        EXPECT_EQ(result.error->description(), c.description);

        QList<LogCapture::Entry> errors;
        for (const auto& entry : log.entries()) {
            // The handler sees the whole process's messages, Qt's own included, so only critical
            // ones of this category count.
            if (entry.category == u"com.tolva.app.ai" && entry.type == QtCriticalMsg) {
                errors.append(entry);
            }
        }
        if (c.logged) {
            // Has to stop the test on failure, since first() below needs a non-empty list.
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors.first().message, "API Error: " + QString::fromUtf8(c.body));
        } else {
            EXPECT_TRUE(errors.isEmpty());
        }
    }
}

TEST_F(StreamedRequestTest, AnErrorAnswerCarriesTheWaitItAsksFor) {
    struct Case {
        int status;
        test::HttpHeaders headers;
        std::optional<std::chrono::milliseconds> wait;
    };
    // The two dated cases show the sum: 07:28:30 less 07:28:00 is 30 s, while 07:27:00 lies a
    // minute before the answer's date and gives 0 ms rather than a negative wait. A value that is
    // neither a number nor a date ("soon") counts as no wait at all, which differs from a wait of
    // zero.
    const Case cases[] = {
        {429, {{"Retry-After", "7"}}, 7s},
        // The finer header wins.
        {503, {{"retry-after-ms", "1500"}, {"Retry-After", "9"}}, 1500ms},
        // A date counts from the answer's own clock.
        {429,
         {{"Date", "Wed, 21 Oct 2026 07:28:00 GMT"}, {"Retry-After", "Wed, 21 Oct 2026 07:28:30 GMT"}},
         30s},
        {503,
         {{"Date", "Wed, 21 Oct 2026 07:28:00 GMT"}, {"Retry-After", "Wed, 21 Oct 2026 07:27:00 GMT"}},
         0ms},
        {500, {{"Retry-After", "soon"}}, std::nullopt},
        {502, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ScriptedResponse response = ScriptedResponse::json(c.status, R"({"error":{"message":"busy"}})");
        for (const auto& [name, value] : c.headers) {
            response.withHeader(name, value);
        }
        server.enqueue("POST", "/v1/chat/completions", response);
        const test::CollectedStream result = test::collect(start());
        EXPECT_EQ(result.error,
                  StreamError(ServiceError::apiError(c.status, QStringLiteral("busy"), c.wait)));
    }
}

TEST_F(StreamedRequestTest, TheStatusIsTheAnswerAlsoWhenTheErrorBodyIsCut) {
    server.enqueue(
        "POST", "/v1/chat/completions",
        ScriptedResponse::json(503, R"({"error":{"message":"overloaded"}} and more)").cutInside(0, 10));
    // The broken connection must not replace the 503 as the error; only the provider's message is
    // lost.
    const test::CollectedStream result = test::collect(start());
    EXPECT_EQ(result.error, StreamError(ServiceError::apiError(503)));
}

TEST_F(StreamedRequestTest, AnOversizedErrorBodyIsCappedAndTheStreamEndsWithoutReadingTheRest) {
    ScriptedResponse response = ScriptedResponse::text(503, QByteArray(300 * 1024, 'x'));
    // The two chunks add up to the 300 KiB the response was built with. The first alone has to
    // exceed the cap, because the server sends nothing after it.
    response.chunks = {ScriptedChunk{QByteArray(200 * 1024, 'x')},
                       ScriptedChunk{QByteArray(100 * 1024, 'x')}};
    response.stallAfter(1); // the rest never comes: only the cap can end the read
    server.enqueue("POST", "/v1/chat/completions", response);
    LogCapture log;
    const test::CollectedStream result = test::collect(start());
    EXPECT_EQ(result.error, StreamError(ServiceError::apiError(503)));
    const auto entries = log.entries();
    const auto logged =
        std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.type == QtCriticalMsg; });
    ASSERT_NE(logged, entries.end());
    // The body is all "x", one byte and one character each, so the logged length can be compared
    // with a cap in bytes: 11 characters of prefix plus the cap.
    EXPECT_EQ(logged->message.size(),
              QStringLiteral("API Error: ").size() + StreamedRequest::maxErrorBodySize);
}

TEST_F(StreamedRequestTest, SilenceForTheIdleLimitTimesOutAfterTheEarlierEventsAndAnswerlessPeersToo) {
    server.enqueue("POST", "/v1/chat/completions",
                   ScriptedResponse::sse(kHello).withFraming(test::BodyFraming::chunked).stallAfter(1));
    test::CollectedStream result;
    bool ended = false;
    // The collector runs as a coroutine while the test goes on, and writes into result and ended.
    // Both are declared before the task so that they outlive it.
    QCoro::Task<> reading = test::collectInto(start(), result, ended);
    // Advancing the clock before the first piece was read would test silence from the start
    // instead of silence after an event.
    ASSERT_TRUE(test::waitUntil([&] { return result.events.size() == 1; }));
    clock.advance(StreamingNetwork::defaultIdleTimeout);
    ASSERT_TRUE(test::waitUntil([&] { return ended; }));
    EXPECT_EQ(result.events, QList<StreamEvent>{StreamEvent::text(QStringLiteral("Hello"))});
    ASSERT_TRUE(result.error && result.error->urlError());
    EXPECT_EQ(result.error->urlError()->code, URLError::Code::timedOut);

    // A peer that takes the request and never answers.
    QTcpServer silent;
    // The listening socket accepts the connection, but nothing here reads from it or writes to it,
    // so the request stays without even a status line.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    test::CollectedStream unanswered;
    bool gaveUp = false;
    QCoro::Task<> waiting = test::collectInto(
        start(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(silent.serverPort()))),
        unanswered, gaveUp);
    ASSERT_TRUE(test::waitUntil([&] { return silent.hasPendingConnections(); }));
    clock.advance(StreamingNetwork::defaultIdleTimeout);
    ASSERT_TRUE(test::waitUntil([&] { return gaveUp; }));
    ASSERT_TRUE(unanswered.error && unanswered.error->urlError());
    EXPECT_EQ(unanswered.error->urlError()->code, URLError::Code::timedOut);
}

TEST_F(StreamedRequestTest, TheIdleLimitCountsFromTheLastPieceNeverFromTheStart) {
    ScriptedResponse response = ScriptedResponse::sse(kHello);
    response.chunks = {ScriptedChunk{kHello}, ScriptedChunk{kHello}, ScriptedChunk{"data: [DONE]\n\n"}};
    server.enqueue("POST", "/v1/chat/completions", response.stallingBeforeEachChunk());
    test::CollectedStream result;
    bool ended = false;
    QCoro::Task<> reading = test::collectInto(start(), result, ended);
    // Each gap is 1 ms short of the limit, so the three together are far past it: a limit counted
    // from the start would cut the stream at the second piece.
    for (qsizetype piece = 0; piece < 3; ++piece) {
        ASSERT_TRUE(server.waitForStalls(++stalls));
        // Each piece a moment before the limit after the one before it.
        clock.advance(StreamingNetwork::defaultIdleTimeout - 1ms);
        server.releaseStalls();
        // Waits until the piece was read before the next advance, or two gaps would add up to one
        // silence. The third piece is the end marker and yields no event, so there the wait ends
        // through ended.
        ASSERT_TRUE(test::waitUntil([&] { return result.events.size() > piece || ended; }));
    }
    ASSERT_TRUE(test::waitUntil([&] { return ended; }));
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.events.size(), 2);
}

// Ten minutes at a byte a second, in virtual time: the answer is read to its
// end with the one request, whatever its length in time.
TEST_F(StreamedRequestTest, AnAnswerThatKeepsComingAByteASecondForTenMinutesIsReadWhole) {
    QList<QByteArray> events;
    // Each event is 47 bytes, so 13 of them and the 14 bytes of the end marker make 625 bytes, or
    // 625 seconds at a byte a second. Twelve would give 578, short of ten minutes.
    for (int i = 0; i < 13; ++i) {
        events.append(QByteArray(R"(data: {"choices":[{"delta":{"content":"x"}}]})") + "\n\n");
    }
    events.append("data: [DONE]\n\n");
    const QByteArray body = events.join();
    ASSERT_GE(body.size(), 600);
    server.enqueue("POST", "/v1/chat/completions", ScriptedResponse::sse(body, 1).stallingBeforeEachChunk());
    test::CollectedStream result;
    bool ended = false;
    QCoro::Task<> reading = test::collectInto(start(), result, ended);
    for (qsizetype event = 0; event < events.size(); ++event) {
        // HasFatalFailure() stops the loop once a release has failed; otherwise each remaining
        // byte would wait for its stall in vain.
        for (qsizetype byte = 0; byte < events[event].size() && !HasFatalFailure(); ++byte) {
            releaseAfterASecond();
        }
        // Read before the next one starts: the clock never runs ahead of the
        // reader by more than one event's bytes, far below the idle limit.
        ASSERT_TRUE(test::waitUntil([&] { return result.events.size() > event || ended; }));
        // Ending is allowed only on the last entry, the end marker; any earlier end means the
        // stream was cut.
        ASSERT_FALSE(ended && event + 1 < events.size()) << "cut after " << event << " events";
    }
    ASSERT_TRUE(test::waitUntil([&] { return ended; }));
    EXPECT_GE(clock.monotonicNow(), std::chrono::minutes(10));
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.events.size(), 13);
    // A single request shows that the answer was not pieced together from a retry.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(StreamedRequestTest, ACutConnectionIsALostConnectionNeverACleanEnd) {
    // Qt reports a clean finish when a connection that has gone quiet is closed in
    // mid-body; with an announced length the shortfall still shows.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ScriptedResponse response = ScriptedResponse::sse(kHello);
        // The empty chunk only adds a pause of 20 ms, which lets the connection go quiet before it
        // is closed. The third chunk is never sent, so the body falls short of its length. The
        // outcome depends on timing, hence the repeated rounds.
        response.chunks = {ScriptedChunk{kHello}, ScriptedChunk{{}, 20ms}, ScriptedChunk{kHello}};
        response.disconnectAfter(2);
        server.enqueue("POST", "/v1/chat/completions", response);
        const test::CollectedStream result = test::collect(start());
        EXPECT_EQ(result.events, QList<StreamEvent>{StreamEvent::text(QStringLiteral("Hello"))});
        ASSERT_TRUE(result.error && result.error->urlError()) << "clean end";
        EXPECT_EQ(result.error->urlError()->code, URLError::Code::networkConnectionLost);
    }
}

TEST_F(StreamedRequestTest, ARefusedConnectionNamesOnlyTheHost) {
    QUrl url;
    {
        // The server lives only in this block. Once it is gone its port no longer listens, so the
        // URL points at an address that refuses connections.
        test::LoopbackHttpServer closed;
        url = closed.url(QStringLiteral("/v1/chat/completions?key=secret"));
    }
    const test::CollectedStream result = test::collect(
        StreamedRequest::start(QNetworkRequest(url), "{}", std::make_unique<OpenAIStreamParser>()));
    ASSERT_TRUE(result.error && result.error->urlError());
    EXPECT_EQ(*result.error->urlError(),
              (URLError{URLError::Code::cannotConnectToHost, QStringLiteral("127.0.0.1")}));
    EXPECT_FALSE(result.error->description().contains(u"secret"));
    EXPECT_FALSE(result.error->description().contains(u"http"));
}

TEST_F(StreamedRequestTest, StartsFromAnyThreadAndDeliversToTheConsumersThread) {
    server.enqueue("POST", "/v1/chat/completions", ScriptedResponse::sse(kHello + "data: [DONE]\n\n"));
    std::optional<EventStream> stream;
    std::unique_ptr<QThread> worker(QThread::create([&] { stream = start(); }));
    worker->start();
    // Joining the worker makes the stream visible to this thread, and also means the thread that
    // started the request has ended before anything is read. Delivery therefore cannot depend on
    // the starting thread's event loop.
    worker->wait();
    const test::CollectedStream result = test::collect(*stream);
    EXPECT_EQ(result.events, QList<StreamEvent>{StreamEvent::text(QStringLiteral("Hello"))});
    EXPECT_EQ(result.error, std::nullopt);
    ASSERT_TRUE(server.lastRequest().has_value());
    EXPECT_EQ(server.lastRequest()->body, R"({"model":"m"})");
}

// The task starts running at the call and suspends at the co_await, so the waiter is in place when
// the call returns. Both parameters are references and have to outlive the coroutine.
QCoro::Task<> countWhenFinished(QNetworkReply& reply, int& woken) {
    co_await replyFinished(reply);
    ++woken;
}

// Qt ends a posted reply aborted before its queued start twice; the waiter
// must wake once, not resume a coroutine that has already returned.
TEST_F(StreamedRequestTest, AReplyAbortedBeforeItStartsWakesItsWaiterOnce) {
    server.enqueue("POST", "/api/show", ScriptedResponse::json(200, "{}"));
    QNetworkAccessManager network;
    QNetworkRequest request(server.url(QStringLiteral("/api/show")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Declared after the manager, so the reply is deleted first; the manager, as its parent, would
    // otherwise delete it too.
    const std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArrayLiteral(R"({"model":"m"})")));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    int woken = 0;
    const QCoro::Task<> waiter = countWhenFinished(*reply, woken);
    // No event loop has run since post(), so the queued start is still pending. abort() emits
    // finished at once, which is why the count can be checked on the next line.
    reply->abort();
    EXPECT_EQ(woken, 1);
    // Gives a second finished signal up to two seconds to arrive. The result is not checked, since
    // what matters is that the waiter's count stays at one either way.
    test::waitUntil([&] { return finished.size() > 1; }, 2s);
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);

    // A reply that has already finished does not wait at all.
    int wokenAtOnce = 0;
    const QCoro::Task<> late = countWhenFinished(*reply, wokenAtOnce);
    EXPECT_EQ(wokenAtOnce, 1);
}

} // namespace
} // namespace tolva
