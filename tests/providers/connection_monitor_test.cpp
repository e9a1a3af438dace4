#include "providers/connection_monitor.h"
#include "support/event_wait.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

namespace tolva {

inline void PrintTo(const ConnectionMonitor::Status& status, std::ostream* out) {
    using Kind = ConnectionMonitor::Status::Kind;
    switch (status.kind) {
    case Kind::degraded:
        *out << "degraded(" << status.reason.toStdString() << ")";
        return;
    case Kind::connected:
        *out << "connected";
        return;
    case Kind::disconnected:
        *out << "disconnected";
        return;
    case Kind::checking:
        *out << "checking";
        return;
    }
}

namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;
using Status = ConnectionMonitor::Status;
using Type = ConnectionMonitor::ConnectionType;

// Stands in for the system's path monitor: the test decides what the network looks like.
class FakePathSource final : public NetworkPathSource {
public:
    void start() override { ++startCount; }
    void report(const NetworkPath& path) { Q_EMIT pathUpdated(path); }

    int startCount = 0;
};

const NetworkPath kOffline{false, false, false, false};
const NetworkPath kWifi{true, true, false, false};

class ConnectionMonitorTest : public ::testing::Test {
protected:
    ManualClock clock;
    // The server holds each probe until the test releases it, so an answer
    // arrives after exactly the virtual time the test let pass. Both outlive the
    // server, whose thread reads them.
    QSemaphore answer;
    std::atomic<int> nextStatus{200};
    LoopbackHttpServer server;
    FakePathSource* path = nullptr;
    std::unique_ptr<ConnectionMonitor> monitor;

    void SetUp() override {
        server.setHandler([this](const RecordedRequest&) {
            const int status = nextStatus;
            answer.tryAcquire(1, 5000);
            return ScriptedResponse::json(status, {});
        });
        monitor = make(server.url(QStringLiteral("/api/v1/models")));
    }

    void TearDown() override {
        monitor.reset();
        answer.release(100);
    }

    std::unique_ptr<ConnectionMonitor> make(const QUrl& probeURL) {
        auto source = std::make_unique<FakePathSource>();
        path = source.get();
        return std::make_unique<ConnectionMonitor>(std::move(source), clock, probeURL);
    }

    // One probe, answered with `status` once `delay` of virtual time has passed.
    void probe(int status, Clock::Duration delay) {
        nextStatus = status;
        const auto sent = server.requests().size();
        QSignalSpy finished(monitor.get(), &ConnectionMonitor::healthCheckFinished);
        monitor->checkAPIHealth();
        EXPECT_EQ(monitor->status(), Status::checking());
        ASSERT_TRUE(server.waitForRequests(int(sent) + 1));
        clock.advance(delay);
        answer.release();
        ASSERT_TRUE(finished.wait(test::hangBoundMs()));
    }

    // One probe that gets no answer within the time-out.
    void probeTimesOut() {
        const auto sent = server.requests().size();
        QSignalSpy finished(monitor.get(), &ConnectionMonitor::healthCheckFinished);
        monitor->checkAPIHealth();
        ASSERT_TRUE(server.waitForRequests(int(sent) + 1));
        clock.advance(ConnectionMonitor::probeTimeout - 1ms);
        EXPECT_TRUE(finished.isEmpty());
        clock.advance(1ms);
        EXPECT_TRUE(finished.wait(test::hangBoundMs()));
        EXPECT_EQ(finished.size(), 1);
        answer.release();
    }
};

TEST_F(ConnectionMonitorTest, BeforeAnyNewsAStreamMayStart) {
    EXPECT_TRUE(monitor->isConnected());
    EXPECT_EQ(monitor->connectionType(), Type::unknown);
    EXPECT_EQ(monitor->lastLatency(), std::nullopt);
    EXPECT_EQ(monitor->status(), Status::connected());
    EXPECT_TRUE(monitor->canStream());
}

TEST_F(ConnectionMonitorTest, StartWatchesOnceAndProbesEveryThirtySeconds) {
    monitor->start();
    monitor->start();
    EXPECT_EQ(path->startCount, 1);
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingTimerCount() == 1; }));

    clock.advance(ConnectionMonitor::healthCheckInterval - 1ms);
    EXPECT_EQ(monitor->status(), Status::connected());
    EXPECT_TRUE(server.requests().isEmpty());

    // The repeating probes tell the window only what changes: no `checking`
    // while they run, and an answer that changes nothing shown (a latency the
    // same to the millisecond) never reaches the monitor's thread.
    QSignalSpy status(monitor.get(), &ConnectionMonitor::statusChanged);
    QSignalSpy latency(monitor.get(), &ConnectionMonitor::lastLatencyChanged);
    QSignalSpy finished(monitor.get(), &ConnectionMonitor::healthCheckFinished);
    const Status serverError = Status::degraded(QStringLiteral("API server error (503)"));
    struct Round {
        int code;
        Clock::Duration delay;
        Status expected;
        int statuses, latencies, published;
    };
    const Round rounds[] = {
        {200, 250ms, Status::connected(), 0, 1, 1},
        {200, 250ms, Status::connected(), 0, 1, 1},
        {503, 251ms, serverError, 1, 2, 2},
        // An answer meanwhile made it healthy: the same verdict as the last
        // probe's is news again.
        {503, 251ms, serverError, 3, 2, 3},
    };
    int round = 0;
    Clock::Duration sinceDue = ConnectionMonitor::healthCheckInterval - 1ms;
    for (const auto& [code, delay, expected, statuses, latencies, published] : rounds) {
        SCOPED_TRACE(++round);
        nextStatus = code;
        if (round == 4) {
            monitor->noteAnswered();
        }
        clock.advance(ConnectionMonitor::healthCheckInterval - sinceDue);
        sinceDue = delay;
        ASSERT_TRUE(server.waitForRequests(round));
        EXPECT_NE(monitor->status(), Status::checking()); // the last verdict, until the answer
        clock.advance(delay);
        answer.release();
        // The round is over on its own thread once only the next one is due,
        // and whatever it published is queued for this one by then.
        ASSERT_TRUE(test::waitUntil([&] { return clock.pendingTimerCount() == 1; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(monitor->status(), expected);
        EXPECT_EQ(monitor->lastLatency(), std::chrono::duration<double>(delay).count());
        EXPECT_EQ(status.size(), statuses);
        EXPECT_EQ(latency.size(), latencies);
        EXPECT_EQ(finished.size(), published);
    }
    const RecordedRequest request = server.requests().last();
    EXPECT_EQ(request.method, QStringLiteral("HEAD"));
    EXPECT_EQ(request.path, QStringLiteral("/api/v1/models"));
    EXPECT_FALSE(request.hasHeader("Authorization"));
}

TEST_F(ConnectionMonitorTest, ProbeAnswersBecomeAVerdict) {
    const std::tuple<int, Clock::Duration, Status> cases[] = {
        {401, 400ms, Status::connected()},
        {401, 5500ms, Status::degraded(QStringLiteral("High latency: 5.5s"))},
        {200, 5000ms, Status::connected()},
        {200, 6240ms, Status::degraded(QStringLiteral("High latency: 6.2s"))},
        {404, 100ms, Status::connected()},
        {302, 100ms, Status::connected()},
        {429, 100ms, Status::degraded(QStringLiteral("Rate limited"))},
        {503, 100ms, Status::degraded(QStringLiteral("API server error (503)"))},
        // A local server without HEAD answered all the same.
        {501, 100ms, Status::connected()},
        {500, 7000ms, Status::degraded(QStringLiteral("API server error (500)"))},
    };
    for (const auto& [code, delay, expected] : cases) {
        SCOPED_TRACE(code);
        probe(code, delay);
        EXPECT_EQ(monitor->status(), expected);
        EXPECT_EQ(monitor->lastLatency(), std::chrono::duration<double>(delay).count());
        EXPECT_TRUE(monitor->canStream());
    }
}

TEST_F(ConnectionMonitorTest, PathUpdatesAndProbesMoveItThroughItsStates) {
    monitor->start();
    QSignalSpy canStream(monitor.get(), &ConnectionMonitor::canStreamChanged);

    path->report(kOffline);
    EXPECT_FALSE(monitor->isConnected());
    EXPECT_EQ(monitor->status(), Status::disconnected());
    EXPECT_FALSE(monitor->canStream());

    // No route: a probe that gets nowhere leaves it disconnected, and checking does not open the way.
    QSignalSpy status(monitor.get(), &ConnectionMonitor::statusChanged);
    probeTimesOut();
    EXPECT_EQ(status.size(), 2); // checking, then disconnected again
    EXPECT_EQ(monitor->status(), Status::disconnected());
    EXPECT_FALSE(monitor->canStream());
    EXPECT_EQ(canStream.size(), 1);

    path->report(kWifi);
    EXPECT_EQ(monitor->status(), Status::connected());
    EXPECT_EQ(monitor->connectionType(), Type::wifi);
    EXPECT_TRUE(monitor->canStream());
    EXPECT_EQ(canStream.size(), 2);

    // A route but no answer: degraded, and streaming is still allowed.
    probeTimesOut();
    EXPECT_EQ(monitor->status(),
              Status::degraded(QStringLiteral("API unreachable: The request timed out (127.0.0.1).")));
    EXPECT_EQ(monitor->lastLatency(), std::nullopt);
    EXPECT_TRUE(monitor->canStream());

    // A path update during a probe is overwritten by the probe's own verdict.
    nextStatus = 503;
    QSignalSpy finished(monitor.get(), &ConnectionMonitor::healthCheckFinished);
    monitor->checkAPIHealth();
    ASSERT_TRUE(server.waitForRequests(3));
    path->report(kWifi);
    EXPECT_EQ(monitor->status(), Status::connected());
    answer.release();
    ASSERT_TRUE(finished.wait(test::hangBoundMs()));
    EXPECT_EQ(monitor->status(), Status::degraded(QStringLiteral("API server error (503)")));
}

TEST_F(ConnectionMonitorTest, OnlyTheNewestProbePublishes) {
    nextStatus = 503;
    QSignalSpy finished(monitor.get(), &ConnectionMonitor::healthCheckFinished);
    monitor->checkAPIHealth();
    ASSERT_TRUE(server.waitForRequests(1));
    nextStatus = 200;
    monitor->checkAPIHealth();
    answer.release(2);
    ASSERT_TRUE(finished.wait(test::hangBoundMs()));
    EXPECT_EQ(monitor->status(), Status::connected());
    QTest::qWait(50);
    EXPECT_EQ(finished.size(), 1);
}

TEST_F(ConnectionMonitorTest, AHostThatRefusesIsUnreachableWhileARouteExists) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/models").arg(closed.serverPort()));
    closed.close();
    monitor = make(url);

    const auto probeOnce = [this] {
        QSignalSpy finished(monitor.get(), &ConnectionMonitor::healthCheckFinished);
        monitor->checkAPIHealth();
        return finished.wait(test::hangBoundMs());
    };
    ASSERT_TRUE(probeOnce());
    EXPECT_EQ(monitor->status(), Status::degraded(QStringLiteral(
                                     "API unreachable: Could not connect to the server (127.0.0.1).")));
    EXPECT_TRUE(monitor->canStream());

    monitor->start();
    path->report(kOffline);
    ASSERT_TRUE(probeOnce());
    EXPECT_EQ(monitor->status(), Status::disconnected());
}

// The status follows the next answered request, not the next probe in 30 s.
TEST_F(ConnectionMonitorTest, AnAnsweredRequestMakesItHealthyAtOnce) {
    probe(503, 0ms);
    EXPECT_EQ(monitor->status(), Status::degraded(QStringLiteral("API server error (503)")));
    monitor->noteAnswered();
    EXPECT_EQ(monitor->status(), Status::connected());

    // Without a route it stays disconnected: that is the path's word.
    monitor->start();
    path->report(kOffline);
    monitor->noteAnswered();
    EXPECT_EQ(monitor->status(), Status::disconnected());
}

TEST_F(ConnectionMonitorTest, TheInterfaceKindPrefersWifiThenCellularThenWired) {
    monitor->start();
    const std::pair<NetworkPath, Type> cases[] = {
        {{true, true, false, true}, Type::wifi},   {{true, false, true, true}, Type::cellular},
        {{true, false, false, true}, Type::wired}, {{true, false, false, false}, Type::unknown},
        {{false, true, false, false}, Type::wifi},
    };
    for (const auto& [reported, type] : cases) {
        path->report(reported);
        EXPECT_EQ(monitor->connectionType(), type);
        EXPECT_EQ(monitor->isConnected(), reported.isSatisfied);
    }
}

TEST(QtNetworkPathSourceTest, OnlyAReportedDisconnectionIsOffline) {
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    const std::tuple<R, M, NetworkPath> cases[] = {
        {R::Unknown, M::Unknown, {true, false, false, false}},
        {R::Disconnected, M::Unknown, {false, false, false, false}},
        {R::Local, M::WiFi, {true, true, false, false}},
        {R::Site, M::Ethernet, {true, false, false, true}},
        {R::Online, M::Cellular, {true, false, true, false}},
        {R::Online, M::Bluetooth, {true, false, false, false}},
    };
    for (const auto& [reachability, medium, expected] : cases) {
        EXPECT_EQ(QtNetworkPathSource::pathFor(reachability, medium), expected)
            << int(reachability) << "/" << int(medium);
    }

    // Whatever backend this machine has (or none), the current path is reported at once.
    QtNetworkPathSource source;
    QSignalSpy updates(&source, &NetworkPathSource::pathUpdated);
    source.start();
    source.start();
    EXPECT_EQ(updates.size(), 1);
}

} // namespace
} // namespace tolva
