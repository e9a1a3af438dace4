/*
 * Checks how a run's configuration is put together from stored settings, an applied preset and a
 * project's configuration. The cases write stored settings before the harness starts the view
 * model, then apply preset, project or folder to it and read effectiveAgentConfig(), which yields
 * the step limit, model, prompt and built-in tools. MCP tools come separately from loadMCPTools(),
 * answered here by a fake client that records which servers it was asked for. The main MCP case
 * then appends them to the configured tools, giving the catalogue that the run offers.
 */
#include "chat_view_model_harness.h"
#include "engine/run_configuration.h"
#include "engine/system_prompt.h"
#include "mcp/mcp_service.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "tools/tool_definitions.h"

#include <QCoroTask>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::ViewModelHarness;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// A definition without a readable name becomes "?", so it still shows up in a comparison instead
// of vanishing from the list.
QStringList namesOf(const QJsonArray& definitions) {
    QStringList names;
    for (const QJsonValue& value : definitions) {
        names.append(ToolDefinitions::toolName(value.toObject()).value_or(QStringLiteral("?")));
    }
    return names;
}

// Works on its own copy, for comparing names whose order carries no meaning.
QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

// MCP servers that list the tools given per server id; any other server is down.
class FakeMCPServers final : public MCPClient {
public:
    QCoro::Task<QList<QJsonObject>> fetchTools(MCPServerConfig config) override {
        // Recorded before the answer is made, so a server that turns out to have no tools still
        // counts as asked.
        asked.append(config);
        QList<QJsonObject> definitions;
        // A server id with no entry yields an empty list here, so the loop does not run and no
        // definitions come back.
        for (const QString& tool : toolsByServer.value(config.id)) {
            definitions.append(MCPService::convertToOpenRouter({tool, std::nullopt, std::nullopt},
                                                               MCPService::toolPrefix(config.id) + tool));
        }
        co_return definitions;
    }
    // Required by the interface. These cases only list tools, so an empty result is enough.
    QCoro::Task<QString> callTool(MCPServerConfig, QString, QJsonObject, CancellationToken) override {
        co_return QString();
    }

    QHash<QString, QStringList> toolsByServer;
    QList<MCPServerConfig> asked;
};

// ---- the step limit ----

TEST(RunConfigurationSteps, TakesTheSettingOrThePresetClampedToFiveToAThousand) {
    // An Undefined setting means that the key is not written at all, which differs from writing a
    // value of the wrong type.
    struct Case {
        QJsonValue setting;
        std::optional<qint64> preset;
        qint64 expected;
    };
    // Whole numbers are clamped, so 3 becomes 5 and 5000 becomes 1000. The text "50" and the
    // fraction 6.5 do not count as a limit and give the default of 200. A preset replaces the
    // setting before clamping: with setting 6 and preset 2 the result is 5, not 6.
    const Case cases[] = {
        {QJsonValue::Undefined, std::nullopt, 200},
        {3, std::nullopt, 5},
        {5, std::nullopt, 5},
        {6, std::nullopt, 6},
        {5000, std::nullopt, 1000},
        {QStringLiteral("50"), std::nullopt, 200},
        {6.5, std::nullopt, 200},
        {6, 2, 5},
        {6, 2000, 1000},
        {QStringLiteral("x"), 40, 40},
    };
    for (const Case& c : cases) {
        // A new harness for each case keeps one case's stored setting and preset out of the next.
        ViewModelHarness h;
        if (!c.setting.isUndefined()) {
            h.defaults.set(QStringLiteral("MaxAgentSteps"), c.setting);
        }
        ChatViewModel& viewModel = h.start();
        viewModel.setAppliedPresetMaxAgentSteps(c.preset);
        EXPECT_EQ(viewModel.effectiveAgentConfig().maxSteps, c.expected)
            << c.setting.toVariant().toString().toStdString() << " / preset " << c.preset.value_or(-1);
    }
}

TEST(RunConfigurationSteps, TakesTheProjectsOwnLimitAsItIs) {
    struct Case {
        std::optional<qint64> project;
        qint64 expected;
    };
    // 0 and 5000 pass through although they lie outside 5 to 1000, since a project's limit is not
    // clamped. Without one, the preset's 2000 applies and is cut to 1000.
    const Case cases[] = {{3, 3}, {5000, 5000}, {0, 0}, {std::nullopt, 1000}};
    for (const Case& c : cases) {
        ViewModelHarness h;
        h.defaults.set(QStringLiteral("MaxAgentSteps"), 4000);
        ChatViewModel& viewModel = h.start();
        ProjectConfig project;
        project.maxAgentSteps = c.project;
        viewModel.setProjectConfig(project);
        // A preset's limit stands under the project's and is clamped like the setting.
        viewModel.setAppliedPresetMaxAgentSteps(2000);
        EXPECT_EQ(viewModel.effectiveAgentConfig().maxSteps, c.expected) << c.project.value_or(-1);
    }
}

// ---- model and prompt ----

// Every run's prompt opens with the mode's instructions and the markup note.
QString modePreamble() {
    // The expected text is built from the same functions that hold the wording, so rewording the
    // instructions does not break the prompt tests. The mode has to be the one the harness starts
    // in, here plan.
    return SystemPromptTexts::modeInstructions(AgentMode::plan) + SystemPromptTexts::markupNote() +
           QStringLiteral("\n\n");
}

TEST(RunConfigurationPrompt, TakesTheProjectsModelAndPromptWhenItHasThem) {
    ViewModelHarness h;
    ChatViewModel& viewModel = h.start();
    viewModel.setSystemPrompt(QStringLiteral("User prompt."));
    // Kept from before any project is opened, to compare with later when the project names a model
    // that does not exist.
    const EnhancedAIModel selected = viewModel.selectedModel();

    RunConfiguration config = viewModel.effectiveAgentConfig();
    EXPECT_EQ(config.model, selected);
    // With no folder set, the prompt ends after the user's text: no working directory, facts or
    // context section follows.
    EXPECT_EQ(config.prompt, modePreamble() + QStringLiteral("User prompt."));

    const QString folder = h.home.file(QStringLiteral("project"));
    // Both project files are in place before the folder is set, because setting it is what makes
    // the view model take them up.
    h.home.write(QStringLiteral("project/.tolva/context.md"), "Monorepo.");
    h.home.write(QStringLiteral("project/.tolva/config.json"),
                 R"({"model": "gpt-5.2", "systemPrompt": "", "projectFacts": ["uses CMake", "C++23"]})");
    viewModel.setWorkingDirectory(folder);
    config = viewModel.effectiveAgentConfig();
    EXPECT_EQ(config.model.id, QStringLiteral("gpt-5.2"));
    // An empty project prompt keeps the user's.
    EXPECT_EQ(config.prompt,
              modePreamble() + QStringLiteral("User prompt.\n\nCurrent working directory: ") + folder +
                  QStringLiteral("\n\n## Project Facts\nuses CMake\nC++23\n\n## Project Context\nMonorepo."));

    // Replaces the whole file, so the project facts are gone and their section must disappear from
    // the prompt, while context.md stays and keeps its own.
    h.home.write(QStringLiteral("project/.tolva/config.json"),
                 R"({"model": "no-such-model", "systemPrompt": "Project prompt."})");
    // Setting the same folder again has to pick up the changed file; a shortcut for an unchanged
    // path would leave the old configuration in force.
    viewModel.setWorkingDirectory(folder);
    config = viewModel.effectiveAgentConfig();
    // A model id that is not known falls back to the user's selected model, while the prompt from
    // the same file is still used.
    EXPECT_EQ(config.model, selected);
    EXPECT_EQ(config.prompt, modePreamble() +
                                 QStringLiteral("Project prompt.\n\nCurrent working directory: ") + folder +
                                 QStringLiteral("\n\n## Project Context\nMonorepo."));
}

// ---- the built-in tools ----

TEST(RunConfigurationTools, OffersThePresetsAllowlistElseTheProjectsLessTheDenylist) {
    const QString read = QStringLiteral("read_file");
    const QString write = QStringLiteral("write_file");
    const QString list = QStringLiteral("list_directory");
    // Taken from the catalogue itself, so a newly added tool needs no change here.
    QStringList everything = namesOf(ToolDefinitions::allTools());
    QStringList everythingButRead = everything;
    everythingButRead.removeAll(read);

    struct Case {
        const char* label;
        std::optional<QStringList> preset;
        // The two levels tell apart no project configuration (outer empty) from a project that
        // sets no allowlist (inner empty). Only the first skips setProjectConfig below.
        std::optional<std::optional<QStringList>> project; // outer: a project configuration at all
        QStringList denied;
        QStringList expected;
    };
    // Expected lists are in catalogue order, not in the allowlist's: a preset of list_directory,
    // read_file yields read_file, list_directory. The denylist is taken off last, so allowing
    // read_file and write_file while denying write_file leaves read_file.
    const Case cases[] = {
        {"nothing configured", std::nullopt, std::nullopt, {}, everything},
        {"denylist alone", std::nullopt, std::nullopt, {read}, everythingButRead},
        {"preset over project", QStringList{list, read}, std::optional(QStringList{write}), {}, {read, list}},
        {"project alone", std::nullopt, std::optional(QStringList{write, read}), {}, {read, write}},
        {"project without an allowlist",
         std::nullopt,
         std::make_optional(std::optional<QStringList>()),
         {read},
         everythingButRead},
        {"denylist over the allowlist", QStringList{read, write}, std::nullopt, {write}, {read}},
        // An empty list sets no filter (stored presets rely on it), even over
        // the project's; one that names no catalogue tool offers none.
        {"empty preset allowlist",
         QStringList{},
         std::optional(QStringList{write}),
         {read},
         everythingButRead},
        {"empty project allowlist", std::nullopt, std::optional(QStringList{}), {}, everything},
        {"allowlist of unknown names", QStringList{QStringLiteral("no_such_tool")}, std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        ViewModelHarness h;
        h.defaults.set(QStringLiteral("UserToolDenylist"), QJsonArray::fromStringList(c.denied));
        ChatViewModel& viewModel = h.start();
        viewModel.setAppliedPresetToolAllowlist(c.preset);
        if (c.project) {
            ProjectConfig project;
            project.toolAllowlist = *c.project;
            viewModel.setProjectConfig(project);
        }
        const OfferedTools tools = viewModel.effectiveAgentConfig().tools;
        // The definitions are compared in order. The name set is sorted on both sides in the next
        // check, which only asks that it holds the same names, so that definitions and lookup
        // cannot drift apart.
        EXPECT_EQ(namesOf(tools.definitions), c.expected) << c.label;
        EXPECT_EQ(sorted(tools.builtInNames.values()), sorted(c.expected)) << c.label;
        EXPECT_THAT(tools.mcpRoutes, IsEmpty()) << c.label;
    }
}

// ---- MCP tools ----

TEST(RunConfigurationMCP, RoutesEachServersToolsAndAppendsThemAfterTheBuiltInOnes) {
    ViewModelHarness h;
    // The four entries cover a server that lists nothing, a disabled one, and two whose ids share
    // a beginning, so that their prefixed tool names can collide.
    h.home.write(QStringLiteral(".tolva/mcp-servers.json"), R"({"servers": [
        {"id": "down", "name": "Down", "enabled": true, "transport": {"type": "http", "url": "http://127.0.0.1:1/mcp"}},
        {"id": "off", "name": "Off", "enabled": false, "transport": {"type": "stdio", "command": "off"}},
        {"id": "git_hub", "name": "Hub", "enabled": true, "transport": {"type": "stdio", "command": "hub", "args": ["-q"]}},
        {"id": "git", "name": "Git", "enabled": true, "transport": {"type": "websocket", "url": "ws://127.0.0.1:2"}}
    ]})");
    // Names an MCP tool on purpose: mcp_git_log must still be offered at the end, as the denylist
    // filters built-in tools only.
    h.defaults.set(QStringLiteral("UserToolDenylist"), QJsonArray{QStringLiteral("mcp_git_log")});
    FakeMCPServers servers;
    // The disabled server is given a tool as well, so asking it by mistake would show in the
    // results.
    servers.toolsByServer = {
        {QStringLiteral("off"), {QStringLiteral("never")}},
        {QStringLiteral("git_hub"), {QStringLiteral("search"), QStringLiteral("read")}},
        // "mcp_git_" + "hub_search" is the first server's "mcp_git_hub_" + "search".
        {QStringLiteral("git"), {QStringLiteral("hub_search"), QStringLiteral("log")}},
    };
    ChatViewModel& viewModel = h.start();
    viewModel.setMCPClient(servers);
    viewModel.setAppliedPresetToolAllowlist(QStringList{QStringLiteral("read_file")});

    // Capturing starts before the load, since the message about the left-out tool is logged while
    // the lists are merged.
    test::LogCapture log;
    const OfferedTools mcp = QCoro::waitFor(viewModel.loadMCPTools());

    QStringList asked;
    for (const MCPServerConfig& config : servers.asked) {
        asked.append(config.id);
        // The configuration handed to the client carries the id as its name too, so the display
        // name "Hub" from the file does not appear.
        EXPECT_EQ(config.name, config.id);
        EXPECT_TRUE(config.enabled);
    }
    // Enabled servers are asked in the order of the file. That order also settles a name
    // collision, as the earlier server keeps the name.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("down"), QStringLiteral("git_hub"), QStringLiteral("git")}));
    EXPECT_EQ(
        servers.asked[1].transport,
        (MCPServerConfig::Transport{MCPServerConfig::Stdio{QStringLiteral("hub"), {QStringLiteral("-q")}}}));

    EXPECT_EQ(namesOf(mcp.definitions),
              (QStringList{QStringLiteral("mcp_git_hub_search"), QStringLiteral("mcp_git_hub_read"),
                           QStringLiteral("mcp_git_log")}));
    // A route keeps the server id and the bare tool name apart. The joined name could not be split
    // back reliably: mcp_git_hub_search fits both git_hub with search and git with hub_search.
    EXPECT_EQ(mcp.mcpRoutes.value(QStringLiteral("mcp_git_hub_search")),
              (McpToolRoute{QStringLiteral("git_hub"), QStringLiteral("search")}));
    EXPECT_EQ(mcp.mcpRoutes.value(QStringLiteral("mcp_git_log")),
              (McpToolRoute{QStringLiteral("git"), QStringLiteral("log")}));
    EXPECT_THAT(log.text("com.tolva.mcp"),
                HasSubstr("Left out tool \"mcp_git_hub_search\" of MCP server git"));

    // The run offers the filtered catalogue, then the MCP tools, which the denylist does not touch.
    RunConfiguration config = viewModel.effectiveAgentConfig();
    EXPECT_THAT(config.tools.append(mcp), IsEmpty());
    EXPECT_EQ(namesOf(config.tools.definitions),
              (QStringList{QStringLiteral("read_file"), QStringLiteral("mcp_git_hub_search"),
                           QStringLiteral("mcp_git_hub_read"), QStringLiteral("mcp_git_log")}));
    EXPECT_TRUE(config.tools.offers(QStringLiteral("mcp_git_log")));
    // write_file is in the catalogue but not in the preset's allowlist, so the run must not offer
    // it.
    EXPECT_FALSE(config.tools.offers(QStringLiteral("write_file")));
    EXPECT_FALSE(config.tools.offers(QStringLiteral("mcp_off_never")));
}

// A client is set, but without a servers file there is nothing to ask it for: loading finishes
// with no tools and no fetch.
TEST(RunConfigurationMCP, NoServersFileAsksNoServer) {
    ViewModelHarness h;
    FakeMCPServers servers;
    ChatViewModel& viewModel = h.start();
    viewModel.setMCPClient(servers);
    const OfferedTools mcp = QCoro::waitFor(viewModel.loadMCPTools());
    EXPECT_THAT(mcp.definitions, IsEmpty());
    EXPECT_THAT(servers.asked, IsEmpty());
}

} // namespace
} // namespace tolva
