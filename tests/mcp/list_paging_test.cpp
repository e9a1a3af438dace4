// The server's lists as the client fetches them: every page, following the
// cursor, and no further than a server that never ends its list allows.
#include "mcp/mcp_connection_manager.h"
#include "mcp_test_peers.h"
#include "support/qt_printers.h"

#include <QJsonArray>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::FaultServer;
using testing::ElementsAre;

struct PagedClient {
    ManualClock clock;
    InMemoryKeychain keychain;
    MCPConnectionManager manager{clock, keychain};

    std::shared_ptr<MCPConnection> connect(const MCPServerConfig& config) {
        std::shared_ptr<MCPConnection> connection = QCoro::waitFor(manager.connection(config));
        EXPECT_TRUE(QCoro::waitFor(connection->connect()).has_value());
        return connection;
    }
    ~PagedClient() { QCoro::waitFor(manager.closeAll()); }
};

// The cursors the client sent for `method`, in order; "-" for none.
QStringList cursorsSent(const FaultServer& server, const QString& method) {
    QStringList cursors;
    for (const QJsonObject& message : server.received()) {
        if (message.value(QStringLiteral("method")).toString() == method) {
            const QJsonValue cursor =
                message.value(QStringLiteral("params")).toObject().value(QStringLiteral("cursor"));
            cursors.append(cursor.isString() ? cursor.toString() : QStringLiteral("-"));
        }
    }
    return cursors;
}

TEST(ListPaging, EveryPageIsFetchedTheEmptyCursorIncludedAndTheListIsCached) {
    const FaultServer server(QStringLiteral("paged"));
    PagedClient client;
    const std::shared_ptr<MCPConnection> connection = client.connect(server.config());

    const auto tools = QCoro::waitFor(connection->listTools());
    ASSERT_TRUE(tools.has_value());
    QStringList names;
    for (const MCPToolDefinition& tool : *tools) {
        names.append(tool.name);
    }
    EXPECT_THAT(names, ElementsAre("t0", "t1", "t2", "t3", "t4", "t5", "t6"));
    EXPECT_THAT(cursorsSent(server, QStringLiteral("tools/list")), ElementsAre("-", "", "page-2"));

    const auto resources = QCoro::waitFor(connection->listResources());
    ASSERT_TRUE(resources.has_value());
    EXPECT_EQ(resources->size(), 5);
    EXPECT_EQ(resources->last().uri, QStringLiteral("file:///r4"));
    const auto prompts = QCoro::waitFor(connection->listPrompts());
    ASSERT_TRUE(prompts.has_value());
    EXPECT_EQ(prompts->size(), 4);

    // A second asking is answered from the cache, pages and all.
    EXPECT_EQ(QCoro::waitFor(connection->listTools())->size(), 7);
    EXPECT_EQ(server.count(QStringLiteral("tools/list")), 3);
}

TEST(ListPaging, AServerThatNeverEndsItsListIsNotFollowedForever) {
    {
        // The same cursor again: the walk stops at the repeat.
        const FaultServer server(QStringLiteral("repeat-cursor"));
        PagedClient client;
        const auto tools = QCoro::waitFor(client.connect(server.config())->listTools());
        ASSERT_TRUE(tools.has_value());
        EXPECT_EQ(tools->size(), 6);
        EXPECT_THAT(cursorsSent(server, QStringLiteral("tools/list")), ElementsAre("-", "again"));
    }
    {
        // A new cursor on every page: the walk stops at a fixed number of pages.
        const FaultServer server(QStringLiteral("endless-cursor"));
        PagedClient client;
        const auto prompts = QCoro::waitFor(client.connect(server.config())->listPrompts());
        ASSERT_TRUE(prompts.has_value());
        EXPECT_EQ(prompts->size(), 1000);
        EXPECT_EQ(server.count(QStringLiteral("prompts/list")), 1000);
    }
}

} // namespace
} // namespace tolva
