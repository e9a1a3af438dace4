#include "support/qt_printers.h"
#include "tools/tool_definitions.h"
#include "tools/tool_effects.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ToolEffects::Effect;

QString entryName(const ToolEffects::Entry& entry) {
    return QString::fromUtf16(entry.name.data(), qsizetype(entry.name.size()));
}

TEST(ToolEffects, EveryCatalogueToolIsClassifiedOnceInCatalogueOrder) {
    QStringList catalogue;
    for (const QJsonValue& definition : ToolDefinitions::allTools()) {
        catalogue.append(ToolDefinitions::toolName(definition.toObject()).value_or(QString()));
    }
    QStringList classified;
    for (const ToolEffects::Entry& entry : ToolEffects::table()) {
        classified.append(entryName(entry));
    }

    EXPECT_EQ(catalogue.size(), 160);
    // A tool added to the catalogue without a line here would silently count as
    // changing; a line left behind by a renamed tool would protect nothing.
    EXPECT_EQ(classified, catalogue);
}

TEST(ToolEffects, NamesOutsideTheCatalogueMCPToolsAmongThemCountAsChanging) {
    for (const char* name : {"mcp_fs_read_file", "mcp_github_list_issues", "mcp_", "Read_File", " read_file",
                             "read_file ", "", "not_a_tool"}) {
        EXPECT_EQ(ToolEffects::effect(QString::fromUtf8(name)), Effect::changing) << name;
    }
}

TEST(ToolEffects, NotableTools) {
    const std::pair<const char*, Effect> cases[] = {
        {"read_file", Effect::readOnly},
        {"grep_search", Effect::readOnly},
        {"git_status", Effect::readOnly},
        {"git_branch", Effect::readOnly},
        {"git_show", Effect::readOnly},
        {"fetch_json", Effect::readOnly},
        {"web_search", Effect::readOnly},
        {"sqlite_schema", Effect::readOnly},
        {"docker_ps", Effect::readOnly},
        {"kubectl_get", Effect::readOnly},
        {"ask_user", Effect::readOnly},
        // Commands, builds and tests run arbitrary code.
        {"run_command", Effect::changing},
        {"system_run", Effect::changing},
        {"run_tests", Effect::changing},
        {"type_check", Effect::changing},
        // A project file chooses the toolchain, or the program that parses.
        {"dependency_graph", Effect::changing},
        {"ast_parse", Effect::changing},
        // The tool cannot tell a read from a write.
        {"sqlite_query", Effect::changing},
        {"http_request", Effect::changing},
        {"graphql_query", Effect::changing},
        {"calendar_events", Effect::changing},
        {"system_appearance", Effect::changing},
        {"git_reset", Effect::changing},
        {"git_checkout", Effect::changing},
        {"download_file", Effect::changing},
        {"keychain_store", Effect::changing},
        // Hands a stored secret to the model.
        {"keychain_read", Effect::changing},
        {"open_url", Effect::changing},
        {"vercel_deploy", Effect::changing},
        // The agent's own memory.
        {"remember", Effect::changing},
        {"record_lesson", Effect::changing},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(ToolEffects::effect(QString::fromUtf8(name)), expected) << name;
    }
}

// What the gate reads of the table: the program starts it judges, and the
// argument keys of the places written and read.
TEST(ToolEffects, TheToolsThatStartProgramsAndWritePlacesSaySo) {
    using ToolEffects::Starts;
    for (const char* name :
         {"run_build", "run_tests", "run_linter", "run_format", "npm_install", "pip_install", "cargo_add",
          "type_check", "dependency_graph", "ast_parse", "git_status", "git_log", "git_commit", "git_push",
          "open_app", "open_url", "browser_open"}) {
        EXPECT_EQ(ToolEffects::entry(QString::fromUtf8(name))->starts, Starts::programs) << name;
    }
    for (const char* name : {"run_command", "system_run", "run_background"}) {
        EXPECT_EQ(ToolEffects::entry(QString::fromUtf8(name))->starts, Starts::commandLine) << name;
    }
    // The screenshot is written where "output" says, as its executor reads it.
    const ToolEffects::Entry* screenshot = ToolEffects::entry(u"browser_screenshot");
    EXPECT_EQ(screenshot->targets, ToolEffects::Targets::firstGiven);
    EXPECT_EQ(screenshot->writes[0], std::u16string_view(u"output"));
    EXPECT_EQ(ToolEffects::entry(u"extract_archive")->targets, ToolEffects::Targets::archiveMembers);
    EXPECT_EQ(ToolEffects::entry(u"git_checkout")->targets, ToolEffects::Targets::gitChanges);
    EXPECT_EQ(ToolEffects::entry(u"read_file")->reads[0], std::u16string_view(u"path"));
    // A deploy client uploads the folder either key names: both are judged.
    for (const char* name : {"vercel_deploy", "netlify_deploy", "fly_deploy"}) {
        const auto& reads = ToolEffects::entry(QString::fromUtf8(name))->reads;
        for (const std::u16string_view key :
             {std::u16string_view(u"directory"), std::u16string_view(u"path")}) {
            EXPECT_NE(std::ranges::find(reads, key), std::ranges::end(reads)) << name;
        }
    }
    EXPECT_EQ(ToolEffects::entry(u"http_request")->reaches, ToolEffects::Reaches::webAddress);
    EXPECT_EQ(ToolEffects::entry(u"mcp_fs_read_file"), nullptr);
}

TEST(ToolEffects, EveryToolTheEngineCallsMutatingIsChanging) {
    const QSet<QString>& mutating = ToolEffects::mutatingToolNames();
    EXPECT_EQ(mutating.size(), 18);
    for (const QString& name : mutating) {
        EXPECT_FALSE(ToolEffects::isReadOnly(name)) << name.toStdString();
        EXPECT_TRUE(std::ranges::any_of(
            ToolEffects::table(), [&](const ToolEffects::Entry& entry) { return entryName(entry) == name; }))
            << name.toStdString() << " is not a catalogue tool";
    }
}

} // namespace
} // namespace tolva
