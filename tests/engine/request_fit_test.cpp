/*
 * Checks which tools a run offers when their definitions compete for the model's context. The
 * tests go down step by step: everything fits, the servers' tools are dropped, the built-in ones
 * shrink to the core set, and at last none are left. Helpers build a model with a given window and
 * a set of tools; the tests then look at the fitted set, its token count and the notice that
 * explains the cut.
 */
#include "engine/request_fit.h"
#include "tools/tool_definitions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::UnorderedElementsAreArray;

// The output limit is half the window, held between 1024 and 8192: 4096 gives 2048, 32768 and
// 200000 both give 8192, and 0 gives 1024.
EnhancedAIModel localModel(qint64 contextWindow) {
    EnhancedAIModel model;
    model.id = model.modelID = model.displayName = QStringLiteral("coder");
    model.contextWindow = contextWindow;
    model.maxOutput = std::clamp<qint64>(contextWindow / 2, 1024, 8192);
    model.capabilities.supportsTools = true;
    return model;
}

OfferedTools builtIns(const std::optional<QStringList>& allowlist) {
    OfferedTools tools;
    for (const QJsonValue& value : ToolDefinitions::toolsFiltered(allowlist)) {
        tools.addBuiltIn(value.toObject(), *ToolDefinitions::toolName(value.toObject()));
    }
    return tools;
}

// A server's tool whose description alone takes `tokens`.
void addServerTool(OfferedTools& tools, const QString& name, qsizetype tokens) {
    // The description is sized at four characters a token, so 20000 tokens become 80000 letters.
    const QJsonObject definition{{QStringLiteral("type"), QStringLiteral("function")},
                                 {QStringLiteral("function"),
                                  QJsonObject{{QStringLiteral("name"), name},
                                              {QStringLiteral("description"), QString(tokens * 4, u'd')}}}};
    tools.addMcpTool(definition, name, McpToolRoute{QStringLiteral("docs"), QStringLiteral("search")});
}

QStringList offeredNames(const OfferedTools& tools) {
    QStringList names;
    for (const QJsonValue& value : tools.definitions) {
        names.append(*ToolDefinitions::toolName(value.toObject()));
    }
    return names;
}

TEST(RequestFitTools, WhatFitsIsKeptWhole) {
    const OfferedTools all = builtIns(std::nullopt);
    // A window of 0 does not count as no room: the tools stay whole, as they do with 200000.
    for (const EnhancedAIModel& model : {localModel(200000), localModel(0)}) {
        const RequestFit::FittedTools fitted = RequestFit::fitTools(all, 3000, model);
        EXPECT_EQ(fitted.tools.definitions, all.definitions) << model.contextWindow;
        EXPECT_EQ(fitted.tokens, RequestFit::toolTokens(all.definitions));
        EXPECT_EQ(fitted.notice, std::nullopt);
    }
    // Without tool support there is no notice even at 4096, a window for which the last test
    // expects one.
    EnhancedAIModel noTools = localModel(4096);
    noTools.capabilities.supportsTools = false;
    EXPECT_EQ(RequestFit::fitTools(all, 3000, noTools).notice, std::nullopt);
}

// The MCP servers' tools go first: the preset's own tools fit without them.
TEST(RequestFitTools, ThePresetsToolsStayWhenTheServersToolsDoNotFit) {
    OfferedTools tools = builtIns(QStringList{QStringLiteral("read_file"), QStringLiteral("git_status")});
    addServerTool(tools, QStringLiteral("mcp_docs_search"), 20000);
    const RequestFit::FittedTools fitted = RequestFit::fitTools(tools, 3000, localModel(32768));
    EXPECT_EQ(offeredNames(fitted.tools),
              (QStringList{QStringLiteral("read_file"), QStringLiteral("git_status")}));
    // The routes leave together with the definitions, so none remains for a tool that is not
    // offered.
    EXPECT_TRUE(fitted.tools.mcpRoutes.isEmpty());
    // The count and the tokens in the notice describe the set before the cut: two built-in tools
    // and one server tool make 3.
    EXPECT_EQ(fitted.notice,
              QStringLiteral("The 3 tools take about %1 tokens, more than the 32768-token context of coder "
                             "leaves them, so this run offers only its built-in tools, without the MCP "
                             "servers' ones.")
                  .arg(RequestFit::toolTokens(tools.definitions)));
}

// The core tools kept are those the run was given: a tool the preset left out
// or the user denied is never brought back.
TEST(RequestFitTools, TheCoreToolsKeptAreOnlyThoseTheRunWasGiven) {
    QStringList allowed;
    for (const ToolDefinitions::ToolDisplayInfo& tool : ToolDefinitions::toolDisplayInfo()) {
        if (tool.name != u"run_command" && tool.name != u"delete_file") {
            allowed.append(tool.name);
        }
    }
    const RequestFit::FittedTools fitted = RequestFit::fitTools(builtIns(allowed), 3000, localModel(32768));
    QStringList expected = RequestFit::coreToolNames().values();
    expected.removeAll(QStringLiteral("run_command"));
    expected.removeAll(QStringLiteral("delete_file"));
    EXPECT_THAT(offeredNames(fitted.tools), UnorderedElementsAreArray(expected));
    // Names, definitions and tokens must all describe the reduced set. The order of the names is
    // left open.
    EXPECT_EQ(fitted.tools.builtInNames, QSet<QString>(expected.cbegin(), expected.cend()));
    EXPECT_EQ(fitted.tokens, RequestFit::toolTokens(fitted.tools.definitions));
}

TEST(RequestFitTools, AContextWithNoRoomForTheCoreToolsGetsNone) {
    const RequestFit::FittedTools fitted =
        RequestFit::fitTools(builtIns(std::nullopt), 1500, localModel(4096));
    // When the core tools do not fit, no smaller selection of them is offered: the list is empty
    // and costs 0 tokens.
    EXPECT_TRUE(fitted.tools.definitions.isEmpty());
    EXPECT_EQ(fitted.tokens, 0);
    EXPECT_THAT(fitted.notice.value_or(QString()).toStdString(), ::testing::EndsWith("offers no tools."));
}

} // namespace
} // namespace tolva
