/*
 * Checks how one server tool definition becomes the function object offered to the model. The
 * tests build a definition by hand, convert it and compare whole JSON objects, so a dropped or an
 * added key fails them.
 */
#include "mcp/mcp_service.h"
#include "support/qt_printers.h"

#include <QJsonDocument>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Text that does not parse gives an empty object here and no error, so a typo in a literal shows
// up as a failed comparison with {}.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

TEST(MCPService, OffersEachToolWithItsSchemaWholeAndAnObjectSchemaWhereTheServerGaveNone) {
    // What the reference servers send: arrays with items, nested objects, type
    // lists, boolean subschemas, mixed enums, references and bounds.
    const QJsonObject whole = json(R"({"type": "object", "required": ["paths", "edits"], "properties": {
        "paths": {"type": "array", "items": {"type": "string", "minLength": 1}, "minItems": 1},
        "edits": {"type": "array", "items": {"type": "object", "required": ["oldText"],
                  "properties": {"oldText": {"type": "string"}, "newText": {"type": "string"}}}},
        "revision": {"type": ["integer", "null"], "minimum": 0},
        "mode": {"enum": ["a", 1, true, null]}, "fixed": {"const": "x"},
        "when": {"type": "string", "format": "date-time"}, "ref": {"$ref": "#/$defs/node"},
        "choice": {"anyOf": [{"type": "string"}, {"type": "number"}]}, "never": false,
        "closed": {"type": "array", "items": false}},
        "$defs": {"node": {"oneOf": [{"type": "string"}, true]}}, "additionalProperties": false})");
    // For my_server this is mcp_my_server_, with the joining underscore at its end, so the tool
    // name is appended as it is.
    const QString prefix = MCPService::toolPrefix(QStringLiteral("my_server"));
    const auto parameters = [&](const MCPToolDefinition& tool) {
        return MCPService::convertToOpenRouter(tool, prefix + tool.name)
            .value("function")
            .toObject()
            .value("parameters")
            .toObject();
    };
    // The same object goes in and is expected back, so a converter that rewrites any nested part
    // of the schema fails here.
    EXPECT_EQ(MCPService::convertToOpenRouter(
                  {QStringLiteral("search"), QStringLiteral("Finds things"), whole}, prefix + "search"),
              (QJsonObject{{"type", "function"},
                           {"function", QJsonObject{{"name", "mcp_my_server_search"},
                                                    {"description", "Finds things"},
                                                    {"parameters", whole}}}}));
    // With no description and no schema the parameters still name a type and an empty set of
    // properties.
    EXPECT_EQ(parameters({QStringLiteral("ping"), std::nullopt, std::nullopt}),
              json(R"({"type": "object", "properties": {}})"));
    EXPECT_EQ(
        parameters({QStringLiteral("t"), std::nullopt, json(R"({"properties": {"a": {"type": "string"}}})")}),
        json(R"({"type": "object", "properties": {"a": {"type": "string"}}})"))
        << "a schema that names no type describes an object";
    // The string schema moves under the property "value" with its maxLength of 3 kept beside its
    // type.
    EXPECT_EQ(parameters({QStringLiteral("t"), std::nullopt, json(R"({"type": "string", "maxLength": 3})")}),
              json(R"({"type": "object", "properties": {"value": {"type": "string", "maxLength": 3}}})"))
        << "a schema of another type is offered as a property of an object";
}

} // namespace
} // namespace tolva
