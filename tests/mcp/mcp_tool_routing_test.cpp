/*
 * Drives the routing caller with a client that records calls instead of talking to a server. A
 * route of server id and tool name goes in, the caller looks the id up among the configured
 * servers, and the test then reads which config, tool name and arguments reached the client.
 * Refused routes come back as error text and leave the record empty. One test leaves out the
 * server list, so that the caller takes it from the file in a temporary home folder.
 */
#include "mcp/mcp_service.h"
#include "mcp/mcp_tool_routing.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Records every call and answers with a fixed text.
class RecordingClient final : public MCPClient {
public:
    struct Call {
        MCPServerConfig config;
        QString name;
        QJsonObject arguments;
    };

    // Routing a call needs no listing, so this answers with an empty list.
    QCoro::Task<QList<QJsonObject>> fetchTools(MCPServerConfig) override { co_return QList<QJsonObject>{}; }
    QCoro::Task<QString> callTool(MCPServerConfig config, QString name, QJsonObject arguments,
                                  CancellationToken) override {
        // Recorded before the answer is returned, so the record is complete once a waited call
        // ends.
        calls.append({config, name, arguments});
        co_return answer;
    }

    QList<Call> calls;
    // Tests may replace it before a call to play a server that fails.
    QString answer = QStringLiteral("issue #7 created");
};

// An empty name falls back to the id. The command is never started here, since the recording
// client does not launch anything.
MCPServerConfig server(const QString& id, bool enabled, const QString& name = {}) {
    return MCPServerConfig{.id = id,
                           .name = name.isEmpty() ? id : name,
                           .enabled = enabled,
                           .transport = MCPServerConfig::Stdio{QStringLiteral("npx"), {}}};
}

struct Routing {
    // Members are set up in the order client, caller, servers, so the list does not exist yet when
    // the lambda is made. The lambda reads it through this at the time of a call, which also means
    // the object must stay where it is.
    explicit Routing(QList<MCPServerConfig> configured = {})
        : caller(client, [this] { return servers; }), servers(std::move(configured)) {}

    // Builds the plain offered name beside the route: github and list give mcp_github_list.
    QString call(const QString& serverId, const QString& tool, const QJsonObject& arguments = {}) {
        return callNamed(QStringLiteral("mcp_") + serverId + u'_' + tool, {serverId, tool}, arguments);
    }
    QString callNamed(const QString& name, const McpToolRoute& route, const QJsonObject& arguments = {}) {
        // Runs the event loop until the coroutine ends, so tests can read the record right after.
        return QCoro::waitFor(caller.callTool(route, name, arguments, ToolContext{}));
    }

    RecordingClient client;
    McpToolRoutingCaller caller;
    QList<MCPServerConfig> servers;
};

TEST(McpToolRouting, CallReachesTheRecordedServerUnderItsOwnNameForTheTool) {
    struct Case {
        const char* serverId;
        const char* tool;
    };
    // An underscore in either part must not move the boundary between them, and
    // a name offered mapped reaches the server as the server named it.
    const Case cases[] = {
        {"github", "create_issue"}, {"my_server", "do_it"}, {"a_b_c", "x"}, {"ns", "files/read.all"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serverId);
        // The servers "my" and "a" stand first as decoys: cutting mcp_my_server_do_it at the first
        // underscore after the prefix would pick "my" with the tool server_do_it.
        Routing routing({server("my", true), server("a", true), server(c.serverId, true)});
        const QJsonObject arguments{{"title", "Crash"}};
        const QString offered =
            MCPService::offeredName(QString::fromUtf8(c.serverId), QString::fromUtf8(c.tool));
        EXPECT_EQ(routing.callNamed(offered, {c.serverId, c.tool}, arguments),
                  QStringLiteral("issue #7 created"));
        // An assertion that stops the test, because the next lines index the first call.
        ASSERT_EQ(routing.client.calls.size(), 1);
        EXPECT_EQ(routing.client.calls[0].config, server(c.serverId, true));
        EXPECT_EQ(routing.client.calls[0].name, QString::fromUtf8(c.tool));
        EXPECT_EQ(routing.client.calls[0].arguments, arguments);
    }
}

TEST(McpToolRouting, FirstEnabledServerOfTheIdIsChosen) {
    // The first entry is disabled and the second differs in case, so the third, "work", is the
    // match; "home" would fit too but comes later.
    Routing routing({server("github", false, "old"), server("GitHub", true), server("github", true, "work"),
                     server("github", true, "home")});
    routing.call(QStringLiteral("github"), QStringLiteral("list"));
    ASSERT_EQ(routing.client.calls.size(), 1);
    EXPECT_EQ(routing.client.calls[0].config.name, QStringLiteral("work"));
}

TEST(McpToolRouting, MissingOrDisabledServerIsNotFoundAndNothingIsCalled) {
    const QString notFound = QStringLiteral("Error: MCP server 'github' not found or disabled");
    // A routing without servers gives the same text as one whose server is disabled.
    EXPECT_EQ(Routing().call(QStringLiteral("github"), QStringLiteral("create_issue")), notFound);

    Routing disabled({server("github", false), server("gitlab", true)});
    EXPECT_EQ(disabled.call(QStringLiteral("github"), QStringLiteral("create_issue")), notFound);
    EXPECT_TRUE(disabled.client.calls.isEmpty());
}

TEST(McpToolRouting, MalformedRoutesAreRefused) {
    Routing routing({server("github", true)});
    const QString malformed = QStringLiteral("Error: MCP tool name must be mcp_<serverId>_<toolName>");
    // The server github exists and is enabled, so the refusal comes from the empty tool name and
    // not from the lookup.
    EXPECT_EQ(routing.callNamed(QStringLiteral("mcp_github_"), {QStringLiteral("github"), {}}), malformed);
    EXPECT_EQ(routing.callNamed(QStringLiteral("mcp_"), {}), malformed);
    EXPECT_TRUE(routing.client.calls.isEmpty());
}

TEST(McpToolRouting, ClientErrorsPassUnchanged) {
    Routing routing({server("github", true)});
    routing.client.answer = QStringLiteral("Error: connection refused");
    EXPECT_EQ(routing.call(QStringLiteral("github"), QStringLiteral("create_issue")),
              QStringLiteral("Error: connection refused"));
}

TEST(McpToolRouting, ServersFileIsReadOnEveryCall) {
    const test::TemporaryHome home;
    RecordingClient client;
    McpToolRoutingCaller caller(client);
    const McpToolRoute route{QStringLiteral("my_docs"), QStringLiteral("search")};
    const QString name = QStringLiteral("mcp_my_docs_search");
    auto call = [&] { return QCoro::waitFor(caller.callTool(route, name, {}, ToolContext{})); };

    // The home folder holds no servers file yet, which counts as no servers.
    EXPECT_EQ(call(), QStringLiteral("Error: MCP server 'my_docs' not found or disabled"));
    home.write(QStringLiteral(".tolva/mcp-servers.json"),
               R"({"servers":[{"id":"my_docs","name":"Docs","enabled":true,
                   "transport":{"type":"stdio","command":"docs-server","args":[]}}]})");
    EXPECT_EQ(call(), QStringLiteral("issue #7 created"));
    // A file that does not parse also counts as no servers: the entry read a moment ago is not
    // kept.
    home.write(QStringLiteral(".tolva/mcp-servers.json"), "{ not json");
    EXPECT_EQ(call(), QStringLiteral("Error: MCP server 'my_docs' not found or disabled"));
    // Of the three calls the middle one reached the client; the two others ended at the lookup.
    ASSERT_EQ(client.calls.size(), 1);
    EXPECT_EQ(client.calls[0].config.id, QStringLiteral("my_docs"));
}

} // namespace
} // namespace tolva
