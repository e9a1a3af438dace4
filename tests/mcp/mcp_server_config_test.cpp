/*
 * Checks the servers list kept in mcp-servers.json and the vault that turns a server's keyring
 * item into environment variables, without starting a server. Each storage test first makes a
 * temporary home, then writes or saves the file in it and compares what load returns, what is
 * logged or which bytes remain. The vault tests put their own keychain in place of the desktop's
 * and wait for the vault's tasks with QCoro::waitFor. Both halves hold to the same rule: one bad
 * entry or value makes the whole list or item count as empty.
 */
#include "mcp/mcp_credential_vault.h"
#include "mcp/mcp_server_config.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "tools/exec/tool_child.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

TEST(MCPServersFile, LivesInTheAgentFolderOfTheHome) {
    // The home has to be replaced before the storage is asked for its path, since the path is
    // worked out from the home in force at that moment.
    test::TemporaryHome home;
    EXPECT_EQ(MCPServerConfigStorage::configPath(), home.file(QStringLiteral(".tolva/mcp-servers.json")));
}

TEST(MCPServersFile, ReadsEveryTransportInFileOrder) {
    test::TemporaryHome home;
    // The entries vary what the reader must not depend on: the order of keys, an unknown key such
    // as extra, and args, which the second server leaves out and which then reads as an empty
    // list.
    home.write(QStringLiteral(".tolva/mcp-servers.json"), R"({"servers": [
        {"name": "Files", "id": "fs", "enabled": true, "extra": 1,
         "transport": {"type": "stdio", "command": "npx", "args": ["--no-install", "server-fs"]}},
        {"id": "bare", "name": "Bare", "enabled": false, "transport": {"type": "stdio", "command": "run-me"}},
        {"id": "web", "name": "Web", "enabled": true, "transport": {"type": "http", "url": "http://127.0.0.1:7000/mcp"}},
        {"id": "ws", "name": "Socket", "enabled": false, "transport": {"url": "ws://127.0.0.1:7001", "type": "websocket"}}
    ]})");

    // The last member of the first entry holds the keys the reader did not know, here extra. The
    // other entries have none, so a known key that leaked into it would break the comparison.
    const QList<MCPServerConfig> expected{
        {QStringLiteral("fs"), QStringLiteral("Files"), true,
         MCPServerConfig::Stdio{QStringLiteral("npx"),
                                {QStringLiteral("--no-install"), QStringLiteral("server-fs")}},
         QJsonObject{{QStringLiteral("extra"), 1}}},
        {QStringLiteral("bare"), QStringLiteral("Bare"), false,
         MCPServerConfig::Stdio{QStringLiteral("run-me"), {}}},
        {QStringLiteral("web"), QStringLiteral("Web"), true,
         MCPServerConfig::Http{QStringLiteral("http://127.0.0.1:7000/mcp")}},
        {QStringLiteral("ws"), QStringLiteral("Socket"), false,
         MCPServerConfig::WebSocket{QStringLiteral("ws://127.0.0.1:7001")}},
    };
    EXPECT_EQ(MCPServerConfigStorage::load(), expected);
}

TEST(MCPServersFile, AnUnusableFileGivesNoServersAndIsLogged) {
    struct Case {
        const char* contents;
        // A part of the expected log text, mostly the path to the offending value with entries
        // counted from zero: a bad type in the second server is reported at
        // servers[1].transport.type.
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
    // Each case gets its own home and its own log capture, so neither the file nor a message of
    // one case can satisfy the next.
    for (const Case& c : cases) {
        test::TemporaryHome home;
        home.write(QStringLiteral(".tolva/mcp-servers.json"), c.contents);
        test::LogCapture log;
        EXPECT_THAT(MCPServerConfigStorage::load(), IsEmpty()) << c.contents;
        EXPECT_THAT(log.text("com.tolva.mcp"), HasSubstr(c.logged)) << c.contents;
    }
}

// A missing file and an unreadable one both give an empty list; the log is what tells them apart,
// so silence is checked here as strictly as the message is above.
TEST(MCPServersFile, AMissingFileGivesNoServersQuietly) {
    test::TemporaryHome home;
    test::LogCapture log;
    EXPECT_THAT(MCPServerConfigStorage::load(), IsEmpty());
    EXPECT_EQ(log.text("com.tolva.mcp"), "");
}

QByteArray contents(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives a marker text instead of empty bytes, so a missing file
    // is not mistaken for an empty one in a comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(MCPServersFile, SavesTheListInItsOrderAndReadsItBackEqual) {
    test::TemporaryHome home;
    // The ids run b, a and the names are out of order too, so a save or load that sorted the list
    // by either would not compare equal.
    const QList<MCPServerConfig> servers{
        {QStringLiteral("b"), QStringLiteral("Second first"), true,
         MCPServerConfig::Stdio{QStringLiteral("run-b"), {}}},
        {QStringLiteral("a"), QStringLiteral("A"), false,
         MCPServerConfig::Http{QStringLiteral("http://127.0.0.1:1")}},
    };
    MCPServerConfigStorage::save(servers);
    EXPECT_EQ(MCPServerConfigStorage::load(), servers);
    // Compact, and an empty argument list is written, not left out.
    EXPECT_EQ(
        contents(MCPServerConfigStorage::configPath()),
        QByteArray(
            R"({"servers":[{"enabled":true,"id":"b","name":"Second first",)"
            R"("transport":{"args":[],"command":"run-b","type":"stdio"}},)"
            R"({"enabled":false,"id":"a","name":"A","transport":{"type":"http","url":"http://127.0.0.1:1"}}]})"));
    // Nothing but the file is left in the folder: the write went through a rename.
    EXPECT_EQ(QDir(home.file(QStringLiteral(".tolva"))).entryList(QDir::Files),
              QStringList{QStringLiteral("mcp-servers.json")});
}

TEST(MCPServersFile, KeysThisBuildDoesNotKnowAndTheFilesOwnHeadersSurviveASave) {
    test::TemporaryHome home;
    const QByteArray written = R"({"servers": [
        {"id": "web", "name": "Web", "enabled": true, "env": {"A": "1"}, "note": "theirs",
         "transport": {"type": "http", "url": "http://127.0.0.1:7000/mcp", "timeout": 5,
                       "secretHeaders": ["Authorization"], "headers": {"X-Plain": "p", "X-Count": 3}}}]})";
    home.write(QStringLiteral(".tolva/mcp-servers.json"), written);
    const QList<MCPServerConfig> loaded = MCPServerConfigStorage::load();
    ASSERT_EQ(loaded.size(), 1);
    // std::get throws if the transport was read as another kind, which also fails the test.
    const auto& http = std::get<MCPServerConfig::Http>(loaded[0].transport);
    EXPECT_EQ(http.secretHeaders, QStringList{QStringLiteral("Authorization")});
    // A value that is no text is not sent, but stays in the file.
    EXPECT_EQ(http.plainHeaders,
              (QList<std::pair<QString, QString>>{{QStringLiteral("X-Plain"), QStringLiteral("p")}}));

    MCPServerConfig edited = loaded[0];
    edited.name = QStringLiteral("Renamed");
    MCPServerConfigStorage::save({edited});
    // What is expected comes from the original bytes with the name alone changed. The comparison
    // thus demands that env, note, timeout and the numeric X-Count header are all still in the
    // file, although the code has no use for them.
    QJsonObject expected = QJsonDocument::fromJson(written).object();
    QJsonArray servers = expected.value("servers").toArray();
    // Qt's JSON values are copies: toObject and toArray do not reach into the document. The
    // changed server therefore goes back into the array and the array back into the root object,
    // or the new name would be lost.
    QJsonObject server = servers[0].toObject();
    server.insert(QStringLiteral("name"), QStringLiteral("Renamed"));
    servers[0] = server;
    expected.insert(QStringLiteral("servers"), servers);
    EXPECT_EQ(QJsonDocument::fromJson(contents(MCPServerConfigStorage::configPath())).object(), expected);
}

TEST(MCPServersFile, SavingOverAnUnreadableFileMovesItAsideFirst) {
    // A list the reader could not decode looked empty; saving a quick add over it
    // must not wipe the servers it held.
    for (const QByteArray& unreadable :
         {QByteArray(R"({"servers": [{"id": "x", "transport": {"type": "sse"}}]})"),
          QByteArray("{not json")}) {
        // One text is valid JSON with an unknown transport, the other no JSON at all; both count
        // as unreadable and both must be kept.
        SCOPED_TRACE(unreadable.toStdString());
        test::TemporaryHome home;
        home.write(QStringLiteral(".tolva/mcp-servers.json"), unreadable);
        const QList<MCPServerConfig> servers{
            {QStringLiteral("n"), QStringLiteral("New"), true,
             MCPServerConfig::WebSocket{QStringLiteral("ws://127.0.0.1:2")}}};
        MCPServerConfigStorage::save(servers);
        EXPECT_EQ(MCPServerConfigStorage::load(), servers);
        // The name of the set-aside copy ends in a part that varies, so it is looked for by
        // pattern. Exactly one match is required before first() is used, and its bytes must be
        // those of the old file.
        const QStringList aside =
            QDir(home.file(QStringLiteral(".tolva")))
                .entryList({QStringLiteral("mcp-servers.json.unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(contents(home.file(QStringLiteral(".tolva/") + aside.first())), unreadable);
    }
}

TEST(MCPCredentialVault, StoredVariablesGoOverTheChildEnvironmentOnlyWhenAllAreStrings) {
    struct Case {
        const char* what;
        std::optional<QByteArray> item;
        QMap<QString, QString> variables;
    };
    // Apart from the first two, each item would be partly or wholly usable by a lenient reader:
    // API_TOKEN is a proper string beside PORT, yet the number makes the whole map empty.
    const Case cases[] = {
        {"no item", std::nullopt, {}},
        {"strings",
         R"({"API_TOKEN": "t0k3n", "PATH": "/stored/bin"})",
         {{QStringLiteral("API_TOKEN"), QStringLiteral("t0k3n")},
          {QStringLiteral("PATH"), QStringLiteral("/stored/bin")}}},
        {"a number among strings", R"({"API_TOKEN": "t0k3n", "PORT": 8080})", {}},
        {"not an object", R"(["API_TOKEN"])", {}},
        {"not JSON", "API_TOKEN=t0k3n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InMemoryKeychain keychain;
        // Nothing is stored for nullopt, so a missing item is tried separately from one that is
        // present but cannot be used.
        if (c.item) {
            keychain.store(QStringLiteral("com.tolva.mcp.srv"), QStringLiteral("envVars"),
                           QString::fromUtf8(*c.item));
        }
        const MCPCredentialVault vault(keychain);
        EXPECT_EQ(QCoro::waitFor(vault.loadEnvVars(QStringLiteral("srv"))), c.variables);
        // Another server's item is not this one's.
        EXPECT_TRUE(QCoro::waitFor(vault.loadEnvVars(QStringLiteral("other"))).isEmpty());

        const QProcessEnvironment environment =
            QCoro::waitFor(vault.processEnvironment(QStringLiteral("srv")));
        // The starting point is the environment ToolChild gives, not the test process's own. The
        // stored variables are laid over it, so PATH becomes /stored/bin instead of being
        // extended; for a refused item the loop adds nothing and the environment must come out
        // unchanged.
        QProcessEnvironment expected = ToolChild::environment();
        for (auto it = c.variables.constBegin(); it != c.variables.constEnd(); ++it) {
            expected.insert(it.key(), it.value());
        }
        EXPECT_EQ(environment, expected);
    }
}

// A keyring that answers only after a while, and remembers where it was asked.
class SlowKeychain final : public KeychainBackend {
public:
    // These three do nothing useful on purpose: the TOKEN comes from read alone, so a vault that
    // went through lookup would find no variables.
    bool store(const QString&, const QString&, const QString&) override { return false; }
    std::optional<QString> lookup(const QString&, const QString&) const override { return std::nullopt; }
    bool clear(const QString&, const QString&) override { return true; }
    KeychainRead read(const QString&, const QString&) const override {
        askedOn = QThread::currentThread();
        // This blocks whichever thread called it, which is what lets the test see whether that was
        // the GUI thread.
        QThread::msleep(300);
        return {KeychainRead::Outcome::found, QStringLiteral(R"({"TOKEN": "x"})")};
    }
    // Written on the reading thread and checked on the test's, hence atomic; mutable because read
    // is const.
    mutable std::atomic<QThread*> askedOn = nullptr;
};

TEST(MCPCredentialVault, TheKeyringIsReadOffTheGuiThreadWhileItKeepsRunning) {
    SlowKeychain keychain;
    const MCPCredentialVault vault(keychain);
    // The task is started before the ticker and waited for afterwards, so the slow read and the
    // timer overlap.
    auto reading = vault.loadEnvVars(QStringLiteral("srv"));
    // The GUI thread is free while the keyring takes its time.
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    // At 10 ms a tick, a read of 300 ms leaves time for about 30. More than 3 are asked for, which
    // tolerates a busy machine but not a blocked loop: the sleep would then be over before the
    // timer got its turn.
    ticker.start(10);
    // waitFor runs an event loop until the task is done; the ticks are delivered inside it.
    EXPECT_EQ(QCoro::waitFor(std::move(reading)),
              (QMap<QString, QString>{{QStringLiteral("TOKEN"), QStringLiteral("x")}}));
    EXPECT_NE(keychain.askedOn.load(), QThread::currentThread());
    EXPECT_GT(turns, 3);
}

} // namespace
} // namespace tolva
