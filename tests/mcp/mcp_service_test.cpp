#include "mcp/mcp_service.h"

#include "support/qt_printers.h"

#include <QJsonDocument>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

TEST(MCPService, ConvertsAToolIntoAFunctionToolUnderThePrefix) {
    struct Case {
        const char* label;
        MCPToolDefinition tool;
        QJsonObject expected;
    };
    const QString prefix = MCPService::toolPrefix(QStringLiteral("my_server"));
    const Case cases[] = {
        {"no schema, no description",
         {QStringLiteral("ping"), std::nullopt, std::nullopt},
         json(R"({"type": "function", "function": {"name": "mcp_my_server_ping", "description": "",
                  "parameters": {"type": "object", "properties": {}, "required": []}}})")},
        {"only a property's type and description pass, and the required list",
         {QStringLiteral("search"), QStringLiteral("Finds things"),
          JSONSchema{QStringLiteral("object"),
                     QMap<QString, JSONSchemaProperty>{
                         {QStringLiteral("query"), {QStringLiteral("string"), QStringLiteral("What to find")}},
                         {QStringLiteral("limit"), {QStringLiteral("integer"), std::nullopt}},
                         {QStringLiteral("anything"), {std::nullopt, std::nullopt}},
                     },
                     QStringList{QStringLiteral("query")}}},
         json(R"({"type": "function", "function": {"name": "mcp_my_server_search", "description": "Finds things",
                  "parameters": {"type": "object", "required": ["query"], "properties": {
                      "query": {"type": "string", "description": "What to find"},
                      "limit": {"type": "integer"}, "anything": {}}}}})")},
        {"a schema without properties or required list",
         {QStringLiteral("t"), QStringLiteral("d"), JSONSchema{QStringLiteral("object"), std::nullopt, std::nullopt}},
         json(R"({"type": "function", "function": {"name": "mcp_my_server_t", "description": "d",
                  "parameters": {"type": "object", "properties": {}, "required": []}}})")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MCPService::convertToOpenRouter(c.tool, prefix), c.expected) << c.label;
    }
}

} // namespace
} // namespace tolva
