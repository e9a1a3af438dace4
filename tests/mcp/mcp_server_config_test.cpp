#include "mcp/mcp_server_config.h"

#include "support/log_capture.h"
#include "support/temporary_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

TEST(MCPServersFile, LivesInTheAgentFolderOfTheHome) {
    test::TemporaryHome home;
    EXPECT_EQ(MCPServerConfigStorage::configPath(), home.file(QStringLiteral(".tolva/mcp-servers.json")));
}

TEST(MCPServersFile, ReadsEveryTransportInFileOrder) {
    test::TemporaryHome home;
    home.write(QStringLiteral(".tolva/mcp-servers.json"), R"({"servers": [
        {"name": "Files", "id": "fs", "enabled": true, "extra": 1,
         "transport": {"type": "stdio", "command": "npx", "args": ["--no-install", "server-fs"]}},
        {"id": "bare", "name": "Bare", "enabled": false, "transport": {"type": "stdio", "command": "run-me"}},
        {"id": "web", "name": "Web", "enabled": true, "transport": {"type": "http", "url": "http://127.0.0.1:7000/mcp"}},
        {"id": "ws", "name": "Socket", "enabled": false, "transport": {"url": "ws://127.0.0.1:7001", "type": "websocket"}}
    ]})");

    const QList<MCPServerConfig> expected{
        {QStringLiteral("fs"), QStringLiteral("Files"), true,
         MCPServerConfig::Stdio{QStringLiteral("npx"), {QStringLiteral("--no-install"), QStringLiteral("server-fs")}}},
        {QStringLiteral("bare"), QStringLiteral("Bare"), false, MCPServerConfig::Stdio{QStringLiteral("run-me"), {}}},
        {QStringLiteral("web"), QStringLiteral("Web"), true, MCPServerConfig::Http{QStringLiteral("http://127.0.0.1:7000/mcp")}},
        {QStringLiteral("ws"), QStringLiteral("Socket"), false, MCPServerConfig::WebSocket{QStringLiteral("ws://127.0.0.1:7001")}},
    };
    EXPECT_EQ(MCPServerConfigStorage::load(), expected);
}

TEST(MCPServersFile, AnUnusableFileGivesNoServersAndIsLogged) {
    struct Case {
        const char* contents;
        const char* logged;
    };
    const Case cases[] = {
        // One bad entry empties the whole list: there is no partial recovery.
        {R"({"servers": [{"id": "a", "name": "A", "enabled": true, "transport": {"type": "stdio", "command": "x"}},
                         {"id": "b", "name": "B", "enabled": true, "transport": {"type": "ftp", "url": "x"}}]})",
         "servers[1].transport.type: Unknown transport: ftp"},
        {R"({"servers": [{"id": "a", "name": "A", "enabled": "yes", "transport": {"type": "http", "url": "x"}}]})",
         "servers[0].enabled: expected"},
        {R"({"servers": [{"id": "a", "name": "A", "enabled": true, "transport": {"type": "http"}}]})",
         "servers[0].transport.url: key not found"},
        {R"({"servers": {}})", "file: servers: expected"},
        {R"([])", "expected an object"},
        {R"({"servers": [)", "Could not decode the MCP servers file"},
    };
    for (const Case& c : cases) {
        test::TemporaryHome home;
        home.write(QStringLiteral(".tolva/mcp-servers.json"), c.contents);
        test::LogCapture log;
        EXPECT_THAT(MCPServerConfigStorage::load(), IsEmpty()) << c.contents;
        EXPECT_THAT(log.text("com.tolva.mcp"), HasSubstr(c.logged)) << c.contents;
    }
}

TEST(MCPServersFile, AMissingFileGivesNoServersQuietly) {
    test::TemporaryHome home;
    test::LogCapture log;
    EXPECT_THAT(MCPServerConfigStorage::load(), IsEmpty());
    EXPECT_EQ(log.text("com.tolva.mcp"), "");
}

} // namespace
} // namespace tolva
