// The client against stdio servers that misbehave in one way each
// (tests/support/mcp_fault_server.py), through the manager the app uses.
#include "mcp/mcp_connection_manager.h"
#include "mcp/mcp_tool_routing.h"
#include "mcp_test_peers.h"
#include "support/log_capture.h"
#include "support/planted_credentials.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::FaultServer;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The names keep the order of the list, which the ElementsAre checks rely on. An entry without
// "function" or "name" is not skipped: Qt reads the missing value as an empty string, so it still
// counts and shows up as an empty name in a failing check.
QStringList names(const QList<QJsonObject>& functions) {
    QStringList out;
    for (const QJsonObject& function : functions) {
        out.append(function.value("function").toObject().value("name").toString());
    }
    return out;
}

// Member order matters: the manager is given the clock and the keychain, so they are built before
// it and destroyed after it. Tests declare a FaultServer ahead of its client, so the destructor
// here closes the connections while that server object still exists.
struct FaultClient {
    ManualClock clock;
    InMemoryKeychain keychain;
    MCPConnectionManager manager{clock, keychain};

    // waitFor() runs the event loop until the task is done, but it does not move the ManualClock.
    // A test that needs a time-out therefore starts the task itself and advances the clock before
    // it waits. A failed fetch comes back as an empty list.
    QStringList tools(const MCPServerConfig& config) {
        return names(QCoro::waitFor(manager.fetchTools(config)));
    }
    // A failure is returned as text that starts with "Error: ", so a test compares one string for
    // either outcome.
    QString call(const MCPServerConfig& config, const QString& tool, const QJsonObject& arguments = {}) {
        return QCoro::waitFor(manager.callTool(config, tool, arguments));
    }
    // Closing is started, given real time to reach its wait, and then completed by moving the
    // clock. Waiting for closeAll() first would hang on a child that ignores the request, because
    // the grace period runs on the ManualClock and nothing else advances it.
    ~FaultClient() {
        auto closing = manager.closeAll();
        // A child that ignores the request to end is killed after the grace period.
        QTest::qWait(50);
        // Three seconds are more than the two that suffice for the stubborn child in the closing
        // test further down.
        clock.advance(std::chrono::seconds(3));
        QCoro::waitFor(std::move(closing));
    }
};

TEST(StdioClient, ServersThatWriteOddlyAreStillUnderstood) {
    // Bytes one at a time; a notification and the reply in one write; 1 MB on
    // standard error before every reply; another request's reply before the own.
    for (const char* mode : {"normal", "one-byte", "notify-and-reply", "stderr-flood", "wrong-id"}) {
        SCOPED_TRACE(mode);
        // Each mode gets its own server and client, so no connection or cached list is carried
        // over from the mode before.
        FaultServer server{QString::fromUtf8(mode)};
        FaultClient client;
        // An offered name is "mcp_", the config's name, "_" and the tool's own name: server "f"
        // with tool "echo" gives "mcp_f_echo". The call below takes the own name, "echo".
        EXPECT_THAT(client.tools(server.config()), ElementsAre("mcp_f_echo", "mcp_f_env"));
        EXPECT_EQ(client.call(server.config(), QStringLiteral("echo"), {{"text", "hi"}}),
                  QStringLiteral("Echo: hi"));
        // One pid shows that the listing and the call shared a child. A reconnect after the odd
        // output would have added a second.
        EXPECT_EQ(server.pids().size(), 1);
    }
}

// The messages are read back from the server's side, so their order and shape are checked as they
// arrived.
TEST(StdioClient, TheHandshakeComesFirstAndOffersNoSampling) {
    FaultServer server(QStringLiteral("normal"));
    FaultClient client;
    client.tools(server.config());
    const QList<QJsonObject> sent = server.received();
    // This is an ASSERT because the lines below index up to sent[2].
    ASSERT_GE(sent.size(), 3);
    EXPECT_EQ(sent[0].value("method").toString(), QStringLiteral("initialize"));
    EXPECT_EQ(sent[0].value("id").toInteger(), 1);
    const QJsonObject params = sent[0].value("params").toObject();
    EXPECT_EQ(params.value("protocolVersion").toString(), QStringLiteral("2025-11-25"));
    // The whole object is compared, so one more capability, such as "sampling", would fail here.
    EXPECT_EQ(params.value("capabilities").toObject(),
              QJsonObject({{"roots", QJsonObject{{"listChanged", true}}}}));
    // Equality of the whole message also rules out an "id", which would turn the notification into
    // a request.
    EXPECT_EQ(sent[1], QJsonObject({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
    EXPECT_EQ(sent[2].value("method").toString(), QStringLiteral("tools/list"));
    // Only requests use up ids: initialize took 1, the notification took none, so the listing has
    // 2.
    EXPECT_EQ(sent[2].value("id").toInteger(), 2);
}

// In this mode the echo tool's text is a JSON object with the client's answers, keyed by the
// method the server asked for. A client that took one of those requests for the reply to its call
// would return something else, and the lookups below would find nothing.
TEST(StdioClient, RequestsOfTheServerAreAnsweredAndNeverTakenAsReplies) {
    FaultServer server(QStringLiteral("ask-client"));
    FaultClient client;
    const QJsonObject answers =
        QJsonDocument::fromJson(client.call(server.config(), QStringLiteral("echo")).toUtf8()).object();
    // A missing result would be undefined, which does not equal an empty object, so this also
    // proves that ping was answered.
    EXPECT_EQ(answers.value("ping").toObject().value("result"), QJsonObject());
    EXPECT_EQ(answers.value("roots/list").toObject().value("result"), QJsonObject({{"roots", QJsonArray()}}));
    // -32601 is "Method not found" in JSON-RPC. A method the client does not offer still gets an
    // error reply, so the server is not left waiting.
    EXPECT_EQ(
        answers.value("sampling/createMessage").toObject().value("error").toObject().value("code").toInt(),
        -32601);
    // An answer must repeat the id of the server's request. The client's own ids start at 1, so
    // 1000 cannot come from its counter here.
    EXPECT_EQ(answers.value("ping").toObject().value("id").toInt(), 1000);
}

TEST(StdioClient, ASilentServerTimesOutAndIsReplacedOnTheNextUse) {
    FaultServer server(QStringLiteral("silent"));
    FaultClient client;
    test::LogCapture log;
    auto tools = client.manager.fetchTools(server.config());
    // The clock may move only once the request is out; time that passes earlier would not count
    // towards the time-out under test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.count("initialize") == 1; }, 10000));
    // 29999 ms and then 1 ms pin the limit at exactly 30 seconds.
    client.clock.advance(std::chrono::milliseconds(29999));
    // The event loop has to run here, or a time-out that fired too early would not yet show in
    // isReady().
    QTest::qWait(20);
    EXPECT_FALSE(tools.isReady());
    client.clock.advance(std::chrono::milliseconds(1));
    // The caller sees an empty list and no error; the reason is found in the log alone.
    EXPECT_THAT(QCoro::waitFor(std::move(tools)), IsEmpty());
    EXPECT_THAT(log.text("com.tolva.mcp"), HasSubstr("fetchTools failed for f: MCP request timed out"));

    // The count covers all children this server object has had, so 2 means one initialize for each
    // of the two processes.
    auto again = client.manager.fetchTools(server.config());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.count("initialize") == 2; }, 10000));
    EXPECT_EQ(server.pids().size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::processIsGone(server.pids()[0]); }, 10000))
        << "the first, silent child was not ended";
    // The second child is silent too. Without this advance the wait below would not end.
    client.clock.advance(std::chrono::seconds(30));
    QCoro::waitFor(std::move(again));
}

// The cancellations the server was sent: request id and reason.
QList<std::pair<qint64, QString>> cancellations(const FaultServer& server) {
    QList<std::pair<qint64, QString>> found;
    for (const QJsonObject& message : server.received()) {
        if (message.value("method").toString() == u"notifications/cancelled") {
            const QJsonObject params = message.value("params").toObject();
            // A missing or non-numeric requestId reads as 0, so such a cancellation still appears
            // in the list and fails the comparison with the call's id.
            found.append({params.value("requestId").toInteger(), params.value("reason").toString()});
        }
    }
    return found;
}

// Returns the id of the newest tools/call the server received, or -1 if there was none. On the way
// it checks the progress token of each call, so using this helper also tests that. The check is an
// EXPECT because a fatal assertion needs a function that returns void.
qint64 lastCallId(const FaultServer& server) {
    qint64 id = -1;
    for (const QJsonObject& message : server.received()) {
        if (message.value("method").toString() == u"tools/call") {
            id = message.value("id").toInteger();
            EXPECT_EQ(message.value("params")
                          .toObject()
                          .value("_meta")
                          .toObject()
                          .value("progressToken")
                          .toInteger(),
                      id)
                << "every call carries its progress token";
        }
    }
    return id;
}

TEST(StdioClient, ASlowCallIsGivenUpAloneOnTimeOutOrStopAndTheServerIsToldWhichOne) {
    FaultServer server(QStringLiteral("silent-call"));
    FaultClient client;
    // Listing first completes the handshake, so the clock steps below measure the call's own limit
    // and not the 30 seconds of the handshake.
    ASSERT_THAT(client.tools(server.config()), ElementsAre("mcp_f_echo", "mcp_f_env"));
    auto call = client.manager.callTool(server.config(), QStringLiteral("echo"), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.count("tools/call") == 1; }, 10000));
    // 59 seconds leave the call pending and one more ends it: a call has 60 seconds.
    client.clock.advance(std::chrono::seconds(59));
    QTest::qWait(20);
    EXPECT_FALSE(call.isReady());
    client.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(QCoro::waitFor(std::move(call)), QStringLiteral("Error: MCP request timed out"));
    // The id is taken now because lastCallId() gives the newest call, and a second one follows
    // below.
    const qint64 timedOut = lastCallId(server);
    // The caller gets its error without waiting for the server to hear of it, so the arrival of
    // the cancellation is polled for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancellations(server).size() == 1; }, 10000));
    EXPECT_EQ(cancellations(server).first().first, timedOut);

    // The user's Stop: at once, with no time passing.
    const CancellationToken stop;
    auto stopped = client.manager.callTool(server.config(), QStringLiteral("echo"), {}, stop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.count("tools/call") == 2; }, 10000));
    // The clock stands still from here on, so the error can only come from the token.
    stop.cancel();
    EXPECT_EQ(QCoro::waitFor(std::move(stopped)), QStringLiteral("Error: MCP request cancelled"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancellations(server).size() == 2; }, 10000));
    // The second cancellation must name the second call. Repeating the first id would tell the
    // server to drop a request that is already over.
    EXPECT_EQ(cancellations(server).last().first, lastCallId(server));

    // Neither restarted the server or lost what it knows.
    EXPECT_THAT(client.tools(server.config()), ElementsAre("mcp_f_echo", "mcp_f_env"));
    EXPECT_EQ(server.count("initialize"), 1);
    EXPECT_EQ(server.pids().size(), 1);
}

TEST(StdioClient, AStopWhileTheServerIsStillConnectingEndsTheCallAtOnce) {
    FaultServer server(QStringLiteral("silent"));
    FaultClient client;
    const CancellationToken stop;
    auto call = client.manager.callTool(server.config(), QStringLiteral("echo"), {}, stop);
    // Waiting for initialize places the stop inside the handshake, not before the child was
    // started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.count("initialize") == 1; }, 10000));
    stop.cancel();
    EXPECT_EQ(QCoro::waitFor(std::move(call)), QStringLiteral("Error: MCP request cancelled"));
    // The handshake goes on by itself to its own time-out, for the next caller.
    client.clock.advance(MCPConnection::kHandshakeTimeout);
}

TEST(StdioClient, FiveListingsOfOneConnectionGiveTheSameToolsEachTime) {
    FaultServer server(QStringLiteral("paged"));
    FaultClient client;
    // The test works on the connection itself here, so the counts below show what the connection
    // caches. Going this way, connect() has to be called before anything is listed.
    const std::shared_ptr<MCPConnection> connection =
        QCoro::waitFor(client.manager.connection(server.config()));
    ASSERT_TRUE(QCoro::waitFor(connection->connect()));
    for (int listing = 0; listing < 5; ++listing) {
        SCOPED_TRACE(listing);
        EXPECT_EQ(QCoro::waitFor(connection->listTools())->size(), 7);
        EXPECT_EQ(QCoro::waitFor(connection->listResources())->size(), 5);
        EXPECT_EQ(QCoro::waitFor(connection->listPrompts())->size(), 4);
    }
    // Without a cache, five listings of three pages each would have sent 15 requests.
    EXPECT_EQ(server.count("tools/list"), 3) << "one listing of three pages, then the cache";
}

TEST(StdioClient, TheServersProgressLogAndListChangesReachTheClient) {
    FaultServer server(QStringLiteral("chatty"));
    FaultClient client;
    test::LogCapture log;
    const std::shared_ptr<MCPConnection> connection =
        QCoro::waitFor(client.manager.connection(server.config()));
    ASSERT_TRUE(QCoro::waitFor(connection->connect()));
    // This listing fills the cache with two tools, so the three found at the end show that the
    // cache was replaced.
    ASSERT_EQ(QCoro::waitFor(connection->listTools())->size(), 2);
    int changes = 0;
    // The handler is set after the first listing, so the count can only grow through a later
    // change.
    connection->setToolsChangedHandler([&] { ++changes; });
    QList<MCPProgress> progress;
    const auto result = QCoro::waitFor(connection->callTool(
        QStringLiteral("echo"), {{"text", "x"}}, {}, [&](const MCPProgress& p) { progress.append(p); }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->textContent(), QStringLiteral("Echo: x"));
    // The list must hold exactly one report: 1 of 2, with the message "half".
    EXPECT_EQ(progress, (QList<MCPProgress>{{1, 2, QStringLiteral("half")}}));
    EXPECT_THAT(log.text("com.tolva.mcp"), HasSubstr("MCP server f [warning]: work: {\"step\":1}"));
    // The new list is fetched by itself, not at the next use.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 1000));
    const auto tools = QCoro::waitFor(connection->listTools());
    ASSERT_EQ(tools->size(), 3);
    EXPECT_EQ(tools->last().name, QStringLiteral("added"));
}

// A relisting under way outlives the manager that made the connection, which
// hears nothing of it.
TEST(StdioClient, AListChangeThatOutlivesTheManagerTellsNoOne) {
    FaultServer server(QStringLiteral("chatty"));
    ManualClock clock;
    InMemoryKeychain keychain;
    // The manager is held by pointer so that it can be destroyed early, while the clock, the
    // keychain and the connection live on.
    auto manager = std::make_unique<MCPConnectionManager>(clock, keychain);
    int told = 0;
    manager->setToolsChangedHandler([&](const QString&) { ++told; });
    // This shared pointer keeps the connection alive after manager.reset().
    const std::shared_ptr<MCPConnection> connection = QCoro::waitFor(manager->connection(server.config()));
    ASSERT_TRUE(QCoro::waitFor(connection->connect()));
    ASSERT_TRUE(QCoro::waitFor(connection->callTool(QStringLiteral("echo"), {{"text", "x"}})));
    manager.reset();
    // The relisting's request was sent before the call's answer was read; a
    // listing of our own is answered after it.
    EXPECT_EQ(QCoro::waitFor(connection->listTools())->size(), 3);
    EXPECT_EQ(told, 0);
    // There is no manager left to close the connection, so the test ends it itself.
    QCoro::waitFor(connection->disconnect());
}

// The app's own keys and tokens never reach a server; what its configuration
// stores for it does.
TEST(StdioClient, AServerStartsWithTheFilteredEnvironmentAndItsOwnVariables) {
    // The credentials are planted before the server starts, since a child receives its environment
    // at that moment.
    const test::PlantedCredentials planted;
    FaultServer server(QStringLiteral("normal"));
    FaultClient client;
    // The stored variables have to be in the keychain before tools() is called, because that call
    // starts the child.
    client.keychain.store(MCPCredentialVault::service(QStringLiteral("f")), MCPCredentialVault::kAccount,
                          QStringLiteral(R"({"SERVER_OWN_TOKEN": "given-to-it"})"));
    ASSERT_EQ(client.tools(server.config()).size(), 2);
    ASSERT_EQ(server.pids().size(), 1);
    // On Linux this file holds the environment the process was started with, as NAME=value entries
    // separated by zero bytes. It therefore shows what the client passed on, whatever the child
    // did later.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(server.pids().first()));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    const QByteArray dump = environ.readAll();
    // If something leaked, the value found is printed with the failure.
    const std::optional<QByteArray> inherited = test::PlantedCredentials::foundIn(dump);
    EXPECT_FALSE(inherited.has_value()) << inherited.value_or(QByteArray()).toStdString();
    const QList<QByteArray> variables = dump.split('\0');
    EXPECT_TRUE(variables.contains("SERVER_OWN_TOKEN=given-to-it"));
    // The filter must not go too far: PATH still has to get through.
    EXPECT_TRUE(std::ranges::any_of(variables, [](const QByteArray& v) { return v.startsWith("PATH="); }));
}

TEST(StdioClient, AFailedResultReadsAsAFailure) {
    FaultServer server(QStringLiteral("failing"));
    FaultClient client;
    // The tool's text is "Echo: x"; the "Error: " in front is what tells the reader that the
    // result was marked as failed.
    EXPECT_EQ(client.call(server.config(), QStringLiteral("echo"), {{"text", "x"}}),
              QStringLiteral("Error: Echo: x"));
}

TEST(StdioClient, TheLastTwoHundredLinesOfTheServersErrorOutputAreKept) {
    FaultServer server(QStringLiteral("stderr-lines"));
    FaultClient client;
    ASSERT_EQ(client.tools(server.config()).size(), 2);
    // Standard error is read independently of the replies, so its lines may still be arriving
    // after the listing is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.manager.errorOutput(QStringLiteral("f")).size() == 200; },
                                10000));
    const QStringList lines = client.manager.errorOutput(QStringLiteral("f"));
    EXPECT_EQ(lines.first(), QStringLiteral("line 50"));
    EXPECT_EQ(lines.last(), QStringLiteral("line 249"));
    // Still there once the connection is closed.
    QCoro::waitFor(client.manager.close(QStringLiteral("f")));
    EXPECT_EQ(client.manager.errorOutput(QStringLiteral("f")), lines);
}

TEST(StdioClient, ALineOfThreeHundredMegabytesEndsTheConnectionWithoutGrowingTheClient) {
    FaultServer server(QStringLiteral("huge-line"));
    FaultClient client;
    test::LogCapture log;
    ASSERT_EQ(client.tools(server.config()).size(), 2);
    // Memory is measured after the handshake, so the cost of starting up is not charged to the
    // long line.
    const qint64 before = test::residentBytes();
    // A reading of 0 would make the difference below meaningless.
    ASSERT_GT(before, 0);
    EXPECT_EQ(client.call(server.config(), QStringLiteral("echo")),
              QStringLiteral("Error: Transport error: The server wrote a message of more than 16 MiB"));
    // The bound of 64 MiB leaves room for the 16 MiB limit (16777216 bytes) and for growing
    // buffers, yet lies far below the 300 MB of the line. A client that buffered the whole line
    // would exceed it.
    EXPECT_LT(test::residentBytes() - before, 64 * 1024 * 1024);
    EXPECT_THAT(log.text("com.tolva.mcp"),
                HasSubstr("wrote a line of more than 16777216 bytes; it is ended"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::processIsGone(server.pids().at(0)); }, 10000));
}

TEST(StdioClient, AChildThatExitsMidReplyFailsEveryWaitingCallAtOnce) {
    FaultServer server(QStringLiteral("exit-mid-reply"));
    FaultClient client;
    ASSERT_EQ(client.tools(server.config()).size(), 2);
    // Both calls are started before either is awaited, so both are pending when the child exits.
    auto first = client.manager.callTool(server.config(), QStringLiteral("echo"), {});
    auto second = client.manager.callTool(server.config(), QStringLiteral("env"), {});
    // No clock advance: the end of the child's output is the answer.
    const QString eof = QStringLiteral("Error: Transport error: EOF while reading response");
    EXPECT_EQ(QCoro::waitFor(std::move(first)), eof);
    EXPECT_EQ(QCoro::waitFor(std::move(second)), eof);
    // There is no polling here: by the time the calls have failed, the child must already have
    // been reaped.
    EXPECT_TRUE(test::processIsGone(server.pids().at(0)));
    // The broken connection is replaced by the next use.
    EXPECT_EQ(client.call(server.config(), QStringLiteral("echo")), eof);
    // The replacement fails with the same text as the first child, so the second initialize is
    // what proves that a new one was started.
    EXPECT_EQ(server.count("initialize"), 2);
}

TEST(StdioClient, WritingToAChildThatStoppedReadingIsATransportError) {
    FaultServer server(QStringLiteral("deaf"));
    FaultClient client;
    ASSERT_EQ(client.tools(server.config()).size(), 2);
    // The child lives on with its input closed: the write meets a broken pipe,
    // which must not end this process.
    const QString answer = client.call(server.config(), QStringLiteral("echo"));
    // Only the beginning is fixed, which leaves the wording of the cause open.
    EXPECT_THAT(answer.toStdString(), testing::StartsWith("Error: Transport error: "));
}

// The manager is used without FaultClient, because the test has to step through closeAll() and the
// clock by hand. The names "a" and "b" give the two servers separate connections.
TEST(StdioClient, ClosingEndsAndReapsEveryChildEvenOneThatIgnoresTheRequest) {
    FaultServer polite(QStringLiteral("normal"));
    FaultServer stubborn(QStringLiteral("stubborn"));
    ManualClock clock;
    InMemoryKeychain keychain;
    MCPConnectionManager manager(clock, keychain);
    ASSERT_EQ(names(QCoro::waitFor(manager.fetchTools(polite.config("a")))).size(), 2);
    ASSERT_EQ(names(QCoro::waitFor(manager.fetchTools(stubborn.config("b")))).size(), 2);
    auto closing = manager.closeAll();
    // The polite child ends with no clock advance, so closing does not wait out the grace period
    // for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::processIsGone(polite.pids()[0]); }, 10000));
    QTest::qWait(100);
    // Still running after real time has passed: the kill depends on the clock alone.
    EXPECT_FALSE(test::processIsGone(stubborn.pids()[0]));
    clock.advance(std::chrono::seconds(2));
    QCoro::waitFor(std::move(closing));
    // Once the closing task is done the process must be gone at once, so nothing is polled here.
    EXPECT_TRUE(test::processIsGone(stubborn.pids()[0]));
}

// Both configs go by the same default name, so the manager has to notice the changed transport.
// Matching by name alone would send the second call to the old child.
TEST(StdioClient, AConfigWithAnotherTransportReplacesTheConnection) {
    FaultServer before(QStringLiteral("normal"));
    FaultServer after(QStringLiteral("normal"));
    FaultClient client;
    ASSERT_EQ(client.tools(before.config()).size(), 2);
    EXPECT_EQ(client.call(before.config(), QStringLiteral("echo"), {{"text", "a"}}),
              QStringLiteral("Echo: a"));
    EXPECT_EQ(client.call(after.config(), QStringLiteral("echo"), {{"text", "b"}}),
              QStringLiteral("Echo: b"));
    EXPECT_EQ(after.count("initialize"), 1);
    // The old server saw the first call and not the second.
    EXPECT_EQ(before.count("tools/call"), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::processIsGone(before.pids()[0]); }, 10000));
}

TEST(StdioClient, CallersThatComeDuringAConnectShareIt) {
    FaultServer server(QStringLiteral("normal"));
    FaultClient client;
    // All three tasks are started before the first wait, so the later two arrive while the
    // handshake is still under way.
    auto first = client.manager.fetchTools(server.config());
    auto second = client.manager.fetchTools(server.config());
    auto call = client.manager.callTool(server.config(), QStringLiteral("echo"), {{"text", "x"}});
    EXPECT_EQ(names(QCoro::waitFor(std::move(first))).size(), 2);
    EXPECT_EQ(names(QCoro::waitFor(std::move(second))).size(), 2);
    EXPECT_EQ(QCoro::waitFor(std::move(call)), QStringLiteral("Echo: x"));
    EXPECT_EQ(server.pids().size(), 1);
    EXPECT_EQ(server.count("initialize"), 1);
}

// Names the current revision allows (dots, slashes, up to 128 characters) are
// offered under a name every provider takes, one per tool, and called by the
// server's own; no schema form leaves a tool out.
TEST(StdioClient, ToolNamesNoProviderTakesAreOfferedMappedAndReachTheServerAsItNamedThem) {
    FaultServer server(QStringLiteral("odd-tools"));
    FaultClient client;
    test::LogCapture log;
    const QList<MCPServerTools> available = QCoro::waitFor(client.manager.availableTools({server.config()}));
    ASSERT_EQ(available.size(), 1);
    QStringList own;
    QSet<QString> offered;
    McpToolRoutingCaller caller(client.manager, [&] { return QList<MCPServerConfig>{server.config()}; });
    // Gemini's rule is the narrowest: a letter or "_" first, 64 at most.
    static const QRegularExpression everyProvider(QStringLiteral("^[A-Za-z_][A-Za-z0-9_-]{0,63}$"));
    for (const MCPOfferedTool& tool : available[0].tools) {
        own.append(tool.toolName);
        const QString name = tool.definition.value("function").toObject().value("name").toString();
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(everyProvider.match(name).hasMatch());
        offered.insert(name);
        // The server knows echo and env and would answer them normally. For the others it replies
        // "unknown tool" with the name it received, which shows whether the offered name was
        // mapped back.
        if (tool.toolName != u"echo" && tool.toolName != u"env") {
            const QString answer =
                QCoro::waitFor(caller.callTool({QStringLiteral("f"), tool.toolName}, name, {}, {}));
            EXPECT_EQ(answer, QStringLiteral("unknown tool ") + tool.toolName);
        }
    }
    // The 100 letters exceed the 64 that the pattern allows, so that tool cannot be offered under
    // its own name.
    EXPECT_EQ(own, (QStringList{"echo", "env", "has space", "a.b", "ns/tool", QString(100, u'x'), "typed",
                                "last-ok"}));
    // The set drops duplicates, so equal sizes mean that no two tools share an offered name.
    EXPECT_EQ(offered.size(), own.size());
    EXPECT_TRUE(offered.contains(QStringLiteral("mcp_f_echo")) &&
                offered.contains(QStringLiteral("mcp_f_last-ok")))
        << "a name every provider takes is offered as it is";
    QStringList called;
    for (const QJsonObject& message : server.received()) {
        if (message.value("method").toString() == u"tools/call") {
            called.append(message.value("params").toObject().value("name").toString());
        }
    }
    // mid(2) skips echo and env, which the loop did not call. The other six must have arrived
    // unchanged and in order.
    EXPECT_EQ(called, own.mid(2));
    EXPECT_THAT(log.text("com.tolva.mcp"), HasSubstr("tool mcp_f_typed (typed) allows more than an object"));
}

TEST(StdioClient, AMissingCommandFailsQuietlyForTheRunAndLoudlyForTheCall) {
    const MCPServerConfig config{QStringLiteral("gone"), QStringLiteral("gone"), true,
                                 MCPServerConfig::Stdio{QStringLiteral("no-such-mcp-server"), {}}};
    FaultClient client;
    test::LogCapture log;
    // A listing that fails must not stop a run, so the list is just empty and the log has the
    // reason. The call below returns that same reason to its caller.
    EXPECT_THAT(client.tools(config), IsEmpty());
    EXPECT_THAT(
        log.text("com.tolva.mcp"),
        HasSubstr("fetchTools failed for gone: Transport error: Command not found: no-such-mcp-server"));
    EXPECT_EQ(client.call(config, QStringLiteral("x")),
              QStringLiteral("Error: Transport error: Command not found: no-such-mcp-server"));
}

TEST(StdioClient, StoredVariablesReachTheChildAndItsPathFindsTheCommand) {
    FaultServer server(QStringLiteral("normal"));
    QTemporaryDir bin;
    // A command only the stored PATH can find.
    QFile wrapper(bin.filePath(QStringLiteral("tolva-test-python")));
    ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
    // exec replaces the shell with the interpreter, so the pipes and the pid belong to the server
    // itself. "$@" in quotes passes the arguments on unchanged.
    wrapper.write("#!/bin/sh\nexec python3 \"$@\"\n");
    wrapper.close();
    // Without the execute permission the lookup through PATH would not accept the file.
    wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FaultClient client;
    // The usual PATH stays behind the new directory because the wrapper still has to find python3.
    const QString path = bin.path() + u':' + qEnvironmentVariable("PATH");
    // Service and account are spelled out here and not taken from MCPCredentialVault, so a change
    // to either stored name would make this test fail.
    client.keychain.store(QStringLiteral("com.tolva.mcp.f"), QStringLiteral("envVars"),
                          QJsonDocument(QJsonObject{{"GREETING", "hello there"}, {"PATH", path}}).toJson());
    // Only the command is replaced in the copy; the arguments that start the fault server stay.
    MCPServerConfig config = server.config();
    std::get<MCPServerConfig::Stdio>(config.transport).command = QStringLiteral("tolva-test-python");
    const QStringList environment = client.call(config, QStringLiteral("env")).split(u'\n');
    EXPECT_THAT(environment, testing::Contains(QStringLiteral("GREETING=hello there")));
    // Found only through the stored PATH, which the child has (its interpreter may
    // put more in front).
    EXPECT_TRUE(std::any_of(environment.begin(), environment.end(), [&](const QString& line) {
        return line.startsWith(u"PATH=") && line.contains(bin.path());
    }));
}

} // namespace
} // namespace tolva
