// The background connections against the fault server: all started at once,
// each on its own time, followed through changes of the list.
#include "mcp/mcp_server_pool.h"
#include "mcp_test_peers.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::FaultServer;
using Kind = MCPServerStatus::Kind;

// The order of the members matters: the manager is built on the clock and the keychain, and the
// pool on the manager, so they must be declared in this order and are destroyed in reverse. The
// pool's own source of servers is empty here; the tests pass their lists to refresh and
// availableTools.
struct Pool {
    ManualClock clock;
    InMemoryKeychain keychain;
    MCPConnectionManager manager{clock, keychain};
    MCPServerPool pool{manager, clock, [] { return QList<MCPServerConfig>(); }};

    // Waits for any state but connecting, so a failed server has settled too and callers check the
    // kind themselves. A server without a status keeps it waiting, and false means the bound ran
    // out.
    bool settles(const QString& id) {
        return QTest::qWaitFor(
            [&] {
                const std::optional<MCPServerStatus> now = pool.status(id);
                return now && now->kind != Kind::connecting;
            },
            test::hangBoundMs());
    }
    QStringList available(const QList<MCPServerConfig>& servers) {
        QStringList ids;
        for (const MCPServerTools& server : QCoro::waitFor(pool.availableTools(servers))) {
            ids.append(server.serverId);
        }
        return ids;
    }
    // The destructor's body runs before any member is destroyed, so the connections close while
    // the clock, the keychain and the pool are still there.
    ~Pool() { QCoro::waitFor(manager.closeAll()); }
};

TEST(MCPServerPool, ServersConnectAtOnceEachOnItsOwnTimeAndFollowTheList) {
    const FaultServer normal(QStringLiteral("normal"));
    const FaultServer silent(QStringLiteral("silent"));
    const MCPServerConfig a = normal.config(QStringLiteral("a"));
    const MCPServerConfig b = silent.config(QStringLiteral("b"));
    Pool p;
    p.pool.refresh({a, b});
    // Both started before either answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !normal.pids().isEmpty() && !silent.pids().isEmpty(); }));
    ASSERT_TRUE(p.settles(QStringLiteral("a")));
    EXPECT_EQ(p.pool.status(QStringLiteral("a")), (MCPServerStatus{Kind::ready, {}, 2}));
    // The time limit runs on the manual clock, which has not moved, so the silent server stays
    // connecting however long the real wait took.
    EXPECT_EQ(p.pool.status(QStringLiteral("b"))->kind, Kind::connecting);
    EXPECT_EQ(p.available({a, b}), QStringList{QStringLiteral("a")});

    // The status changes within advance, with no wait for it; the end of the process takes real
    // time and is waited for.
    p.clock.advance(MCPServerPool::kConnectTimeout);
    EXPECT_EQ(p.pool.status(QStringLiteral("b"))->kind, Kind::failed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::processIsGone(silent.pids().first()); }));
    // Not started again by every run; after a while, once more.
    EXPECT_EQ(p.available({a, b}), QStringList{QStringLiteral("a")});
    // The call just above went over the list again, yet the failed server still has a single
    // process, because kRetryAfter has not passed.
    EXPECT_EQ(silent.pids().size(), 1);
    p.clock.advance(MCPServerPool::kRetryAfter);
    p.pool.refresh({a, b});
    EXPECT_EQ(p.pool.status(QStringLiteral("b"))->kind, Kind::connecting);
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.pids().size() == 2; }));

    // A link that broke is made again; a server no longer listed, or switched
    // off, is forgotten and ends.
    QCoro::waitFor(p.manager.close(QStringLiteral("a")));
    // One call does two things: it starts a again without waiting for it, hence the empty answer,
    // and drops b, which is not in the list given.
    EXPECT_EQ(p.available({a}), QStringList());
    EXPECT_EQ(p.pool.status(QStringLiteral("b")), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::processIsGone(silent.pids().last()); }));
    ASSERT_TRUE(p.settles(QStringLiteral("a")));
    EXPECT_EQ(normal.pids().size(), 2);
    EXPECT_EQ(p.available({a}), QStringList{QStringLiteral("a")});
    // The spy is attached this late so that it counts the one change made by switching the server
    // off.
    QSignalSpy changed(&p.pool, &MCPServerPool::statusChanged);
    MCPServerConfig off = a;
    off.enabled = false;
    p.pool.refresh({off});
    EXPECT_EQ(p.pool.status(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::processIsGone(normal.pids().last()); }));
}

// A server that tells its tools changed is offered with its new list.
TEST(MCPServerPool, AReadyServersNewToolsAreOffered) {
    const FaultServer chatty(QStringLiteral("chatty"));
    const MCPServerConfig config = chatty.config(QStringLiteral("c"));
    Pool p;
    p.pool.refresh({config});
    ASSERT_TRUE(p.settles(QStringLiteral("c")));
    EXPECT_EQ(p.pool.status(QStringLiteral("c"))->toolCount, 2);
    // After a call this peer announces a further tool. The count goes from 2 to 3 without a new
    // refresh or connection, but some time after the call has returned, so it is waited for.
    QCoro::waitFor(p.manager.callTool(config, QStringLiteral("echo"), {{"text", "x"}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.pool.status(QStringLiteral("c"))->toolCount == 3; }));
    const QList<MCPServerTools> available = QCoro::waitFor(p.pool.availableTools({config}));
    ASSERT_EQ(available.size(), 1);
    EXPECT_EQ(available[0].tools.last().toolName, QStringLiteral("added"));
}

} // namespace
} // namespace tolva
