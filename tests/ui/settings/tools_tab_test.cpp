// The Tools tab's denylist, down to the tool list of the next run sent to a
// loopback provider.
#include "core/tools_settings_storage.h"
#include "mcp/mcp_connection_manager.h"
#include "mcp/mcp_service.h"
#include "settings_fixture.h"
#include "support/qt_printers.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/tools_tab.h"

#include <QListWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::IsEmpty;

// Spelled out here on purpose of the checks: a different key in the storage code would no longer
// find lists that users have stored, and these tests would fail.
const QString kDenylist = QStringLiteral("UserToolDenylist");

// One MCP server with one tool.
class StubMCPServer final : public MCPClient {
public:
    // The offered name is the prefix made from the server's id plus the tool's own name, so the
    // server "stub" configured below offers "mcp_stub_lookup".
    QCoro::Task<QList<QJsonObject>> fetchTools(MCPServerConfig config) override {
        co_return QList<QJsonObject>{
            MCPService::convertToOpenRouter({QStringLiteral("lookup"), std::nullopt, std::nullopt},
                                            MCPService::toolPrefix(config.id) + QStringLiteral("lookup"))};
    }
    // Gives an empty result. The scripted answers in these tests are plain text, so no run depends
    // on it.
    QCoro::Task<QString> callTool(MCPServerConfig, QString, QJsonObject, CancellationToken) override {
        co_return QString();
    }
};

class ToolsTabTest : public test::AgentScenario {
protected:
    // The server file is in place before openTools() starts the view model, so the first run can
    // already find the server.
    void SetUp() override {
        AgentScenario::SetUp();
        h.home.write(QStringLiteral(".tolva/mcp-servers.json"),
                     R"({"servers": [{"id": "stub", "name": "Stub", "enabled": true,
                         "transport": {"type": "stdio", "command": "stub"}}]})");
    }

    // The view model is started on the first call and reused later, while the window is replaced
    // each time. A ToolsTab reference from an earlier call is therefore dead after the next one.
    ToolsTab& openTools() {
        ChatViewModel& viewModel = h.viewModel ? vm() : start();
        if (!localModels) {
            localModels = std::make_unique<MultiProviderAIService>(*h.registry, h.defaults);
        }
        window =
            std::make_unique<SettingsWindow>(SettingsWindowDependencies{.viewModel = viewModel,
                                                                        .theme = theme,
                                                                        .defaults = h.defaults,
                                                                        .registry = *h.registry,
                                                                        .localModels = *localModels,
                                                                        .router = router,
                                                                        .initialTab = SettingsTab::tools});
        window->show();
        // The window is opened on the Tools tab, so its content has this type. On another tab the
        // cast would give null, and the dereference would not be valid.
        return *qobject_cast<ToolsTab*>(window->tabContent());
    }

    QStringList storedDenylist() const {
        // The placeholder keeps "no readable list stored" apart from "an empty list stored", which
        // the checks after enabling everything rely on.
        return h.defaults.stringList(kDenylist).value_or(QStringList{"<none>"});
    }

    static QStringList allToolNames() {
        QStringList names;
        for (const ToolDefinitions::ToolDisplayInfo& tool : ToolDefinitions::toolDisplayInfo()) {
            names.append(tool.name);
        }
        // Sorted, because the stored list is compared with it directly and is expected in sorted
        // order.
        names.sort();
        return names;
    }

    ThemeManager theme{h.defaults};
    SettingsRouter router;
    StubMCPServer mcp;
    std::unique_ptr<MultiProviderAIService> localModels;
    // Declared last so that it is destroyed first: the window refers to the theme, the router and
    // the local models above.
    std::unique_ptr<SettingsWindow> window;
};

TEST_F(ToolsTabTest, AfterDisableAllTheNextRunOffersNoBuiltInToolButStillTheMCPTool) {
    ToolsTab& tools = openTools();
    // Possible only after openTools(), which starts the view model.
    vm().setMCPClient(mcp);
    // Every tool of the catalogue, not only those the preset of the fixture allows.
    vm().setAppliedPresetToolAllowlist(std::nullopt);
    // A fixed number, so adding or removing a category means changing it here.
    EXPECT_EQ(tools.categoryList().count(), 18);
    EXPECT_EQ(tools.categoryList().currentItem()->text(), QStringLiteral("File"));
    ASSERT_NE(tools.toolSwitch(QStringLiteral("read_file")), nullptr);
    EXPECT_TRUE(tools.toolSwitch(QStringLiteral("read_file"))->isChecked());

    tools.disableAll().click();
    EXPECT_EQ(storedDenylist(), allToolNames());
    EXPECT_FALSE(tools.toolSwitch(QStringLiteral("read_file"))->isChecked());

    // The answer is queued before the message is sent, so the provider has something to reply with
    // when the request arrives.
    script(test::SseScript::answer(QStringLiteral("Nothing to do.")));
    send(QStringLiteral("Look it up"));
    ASSERT_TRUE(finishRuns());
    ASSERT_EQ(chatRequests().size(), 1);
    // The denylist holds names from the built-in catalogue only, so the server's tool is the one
    // that remains.
    EXPECT_EQ(toolNames(requestBody(0)), QStringList{QStringLiteral("mcp_stub_lookup")});

    tools.enableAll().click();
    EXPECT_THAT(storedDenylist(), IsEmpty());
    script(test::SseScript::answer(QStringLiteral("Done.")));
    send(QStringLiteral("Again"));
    ASSERT_TRUE(finishRuns());
    // One more than the catalogue, for the MCP tool.
    EXPECT_EQ(toolNames(requestBody(1)).size(), allToolNames().size() + 1);
}

TEST_F(ToolsTabTest, AStrayStoredNameSurvivesSingleSwitchesAndGoesWithEitherButton) {
    h.defaults.setStringList(kDenylist, {QStringLiteral("read_file"), QStringLiteral("not_a_tool")});
    ToolsTab& tools = openTools();
    EXPECT_FALSE(tools.toolSwitch(QStringLiteral("read_file"))->isChecked());
    EXPECT_TRUE(tools.toolSwitch(QStringLiteral("write_file"))->isChecked());

    tools.toolSwitch(QStringLiteral("write_file"))->click();
    // The stray name is kept, and the list is stored sorted, whatever order it had before.
    EXPECT_EQ(storedDenylist(), (QStringList{"not_a_tool", "read_file", "write_file"}));
    tools.toolSwitch(QStringLiteral("read_file"))->click();
    EXPECT_EQ(storedDenylist(), (QStringList{"not_a_tool", "write_file"}));

    tools.disableAll().click();
    EXPECT_FALSE(storedDenylist().contains(QStringLiteral("not_a_tool")));
    h.defaults.setStringList(kDenylist, {QStringLiteral("not_a_tool")});
    openTools().enableAll().click();
    // Compares the raw value: enabling everything stores an empty array and does not remove the
    // key.
    EXPECT_EQ(h.defaults.value(kDenylist), QJsonValue(QJsonArray()));
}

TEST_F(ToolsTabTest, AMalformedStoredListReadsAsAllOnAndTheNextChangeReplacesIt) {
    // One entry that is not a string spoils the whole list. In the last case "read_file" would be
    // switched off if the readable part were kept, yet it must show as on.
    for (const QJsonValue& stored : {QJsonValue(QJsonArray{1, 2}), QJsonValue(QStringLiteral("read_file")),
                                     QJsonValue(7), QJsonValue(QJsonArray{QStringLiteral("read_file"), 3})}) {
        // The value is wrapped in an array because a QJsonDocument takes an array or an object,
        // not a bare number or string.
        SCOPED_TRACE(QJsonDocument(QJsonArray{stored}).toJson().toStdString());
        h.defaults.set(kDenylist, stored);
        ToolsTab& tools = openTools();
        EXPECT_TRUE(tools.toolSwitch(QStringLiteral("read_file"))->isChecked());
        tools.toolSwitch(QStringLiteral("delete_file"))->click();
        EXPECT_EQ(storedDenylist(), QStringList{QStringLiteral("delete_file")});
    }
}

TEST_F(ToolsTabTest, EachCategoryListsItsToolsUnderTheSameTitle) {
    ToolsTab& tools = openTools();
    tools.categoryList().setCurrentRow(1);
    EXPECT_EQ(window->state().selectedToolCategory(), ToolDefinitions::ToolCategory::shell);
    // Only the selected category has switches, so a tool of the File category gives null while
    // Shell is shown.
    EXPECT_EQ(tools.toolSwitch(QStringLiteral("read_file")), nullptr);
    for (const ToolDefinitions::ToolDisplayInfo& tool :
         ToolDefinitions::toolsByCategory(ToolDefinitions::ToolCategory::shell)) {
        EXPECT_NE(tools.toolSwitch(tool.name), nullptr) << tool.name.toStdString();
    }
    // The category outlives the tab; the window state keeps it.
    window->selectTab(SettingsTab::account);
    window->selectTab(SettingsTab::tools);
    // The tab is fetched from the window again, because changing tabs may have replaced the one
    // opened at the start.
    EXPECT_EQ(qobject_cast<ToolsTab*>(window->tabContent())->categoryList().currentRow(), 1);
    EXPECT_EQ(ToolsTab::categoryIcon(ToolDefinitions::ToolCategory::git), QStringLiteral("vault"));
}

} // namespace
} // namespace tolva
