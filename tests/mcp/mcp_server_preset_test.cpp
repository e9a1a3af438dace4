/*
 * Checks the built-in catalogue of MCP servers and the quick add that copies one of them into the
 * user's list. A preset becomes a server config through toConfig, by a general rule with some
 * exceptions, and quickAdd appends that config to the file MCPServerConfigStorage reads.
 * quickAddable then offers the presets whose id the list does not hold yet. The tests that depend
 * on the home or on the file make a temporary home first.
 */
#include "mcp/mcp_server_preset.h"
#include "os/paths.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QSet>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using testing::Contains;
using testing::Not;

QStringList ids(const QList<MCPServerPreset>& presets) {
    QStringList out;
    for (const MCPServerPreset& preset : presets) {
        out.append(preset.id);
    }
    return out;
}

TEST(MCPServerPreset, EveryPresetMakesAnEnabledServerOfItsOwnIdThatFetchesNothing) {
    const QList<MCPServerPreset>& presets = MCPServerPreset::all();
    ASSERT_EQ(presets.size(), 67);
    const QStringList all = ids(presets);
    // The list and the set of its ids both have 67 members, so no id occurs twice; find and
    // quickAdd go by the id alone.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 67);
    EXPECT_EQ(presets.first().id, QStringLiteral("memory"));
    EXPECT_EQ(presets.last().id, QStringLiteral("weaviate"));
    for (const MCPServerPreset& preset : presets) {
        SCOPED_TRACE(preset.id.toStdString());
        EXPECT_FALSE(preset.description.isEmpty());
        EXPECT_FALSE(preset.icon.isEmpty());
        const std::optional<MCPServerConfig> config = preset.toConfig();
        // Required for each preset, as the lines below read through the optional.
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(config->id, preset.id);
        EXPECT_EQ(config->name, preset.name);
        EXPECT_TRUE(config->enabled);
        if (const auto* stdio = std::get_if<MCPServerConfig::Stdio>(&config->transport);
            stdio && stdio->command == u"npx") {
            // npx runs only what the user installed: never a package fetched unasked.
            EXPECT_EQ(stdio->args.value(0), QStringLiteral("--no-install"));
            EXPECT_THAT(stdio->args, Not(Contains(QStringLiteral("-y"))));
        }
    }
    EXPECT_EQ(MCPServerPreset::find(QStringLiteral("gcp"))->name, QStringLiteral("Google Cloud"));
    EXPECT_EQ(MCPServerPreset::find(QStringLiteral("email"))->name, QStringLiteral("Email (IMAP)"));
}

TEST(MCPServerPreset, TransportsOfTheGeneralRuleAndItsExceptions) {
    // The home must be in place before the table is built: the filesystem entry takes
    // Paths::home() there, and toConfig takes it again later. Both have to give the same folder.
    test::TemporaryHome home;
    using Stdio = MCPServerConfig::Stdio;
    using Http = MCPServerConfig::Http;
    // The rule is the package name @modelcontextprotocol/server- followed by the id, so github
    // gives server-github. The others depart from it: a folder as an extra argument, another
    // package scope, a command of its own, or a local HTTP address instead of a process.
    const std::pair<const char*, MCPServerConfig::Transport> cases[] = {
        {"github", Stdio{"npx", {"--no-install", "@modelcontextprotocol/server-github"}}},
        {"google-calendar", Stdio{"npx", {"--no-install", "@modelcontextprotocol/server-google-calendar"}}},
        {"filesystem",
         Stdio{"npx", {"--no-install", "@modelcontextprotocol/server-filesystem", Paths::home()}}},
        {"claude-code", Stdio{"claude", {"mcp", "serve"}}},
        {"figma", Stdio{"npx", {"--no-install", "@anthropic/mcp-server-figma"}}},
        {"playwright", Stdio{"npx", {"--no-install", "@anthropic/mcp-server-playwright"}}},
        {"manus", Http{"http://127.0.0.1:8765"}},
        {"n8n", Http{"http://127.0.0.1:5678"}},
    };
    for (const auto& [id, transport] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(MCPServerPreset::find(QString::fromUtf8(id))->toConfig()->transport, transport);
    }
    EXPECT_EQ(Paths::home(), home.path());
    // An id outside the catalogue starts nothing at all.
    const MCPServerPreset unknown{QStringLiteral("unknown-thing"), QStringLiteral("Unknown"), {}, {}};
    // The general rule could make a package name out of any id, so toConfig has to know the
    // catalogue and give nothing for an id outside it.
    EXPECT_FALSE(unknown.toConfig().has_value());
    EXPECT_FALSE(MCPServerPreset::find(QStringLiteral("unknown-thing")).has_value());
}

TEST(MCPServerPreset, AQuickAddAppendsTheServerAndLeavesTheListOfOffers) {
    test::TemporaryHome home;
    // A disabled server whose id is in no preset: the quick add has to keep it first and
    // unchanged, still switched off.
    const MCPServerConfig mine{QStringLiteral("mine"), QStringLiteral("Mine"), false,
                               MCPServerConfig::Stdio{QStringLiteral("my-server"), {}}};
    MCPServerConfigStorage::save({mine});
    EXPECT_THAT(ids(MCPServerPreset::quickAddable(MCPServerConfigStorage::load())),
                Contains(QStringLiteral("github")));

    const auto added = MCPServerPreset::quickAdd(QStringLiteral("github"));
    ASSERT_TRUE(added.has_value());
    const QList<MCPServerConfig> servers = MCPServerConfigStorage::load();
    // quickAdd returns the list it has just saved, so a caller need not load the file again.
    EXPECT_EQ(servers, *added);
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(servers[0], mine);
    EXPECT_EQ(servers[1].transport, MCPServerConfig::Transport(MCPServerConfig::Stdio{
                                        "npx", {"--no-install", "@modelcontextprotocol/server-github"}}));
    const QStringList offered = ids(MCPServerPreset::quickAddable(servers));
    EXPECT_THAT(offered, Not(Contains(QStringLiteral("github"))));
    // One fewer than the 67 presets. The user's own server takes nothing off the offers, because
    // its id matches none of them.
    EXPECT_EQ(offered.size(), 66);

    // Neither a second add of it nor an unknown id changes the file.
    EXPECT_FALSE(MCPServerPreset::quickAdd(QStringLiteral("github")).has_value());
    EXPECT_FALSE(MCPServerPreset::quickAdd(QStringLiteral("no-such-preset")).has_value());
    EXPECT_EQ(MCPServerConfigStorage::load(), servers);
}

} // namespace
} // namespace tolva
