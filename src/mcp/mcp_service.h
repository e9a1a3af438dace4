#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolva {

// One property of an MCP tool's input schema, as far as the model is shown it.
struct JSONSchemaProperty {
    std::optional<QString> type;
    std::optional<QString> description;
    bool operator==(const JSONSchemaProperty&) const = default;
};

// The decoded input schema of an MCP tool.
struct JSONSchema {
    std::optional<QString> type;
    std::optional<QMap<QString, JSONSchemaProperty>> properties;
    std::optional<QStringList> required;
    bool operator==(const JSONSchema&) const = default;
};

// One tool an MCP server lists.
struct MCPToolDefinition {
    QString name;
    std::optional<QString> description;
    std::optional<JSONSchema> inputSchema;
    bool operator==(const MCPToolDefinition&) const = default;
};

namespace MCPService {

// "mcp_" + the server id + "_": what the names of a server's tools begin with.
QString toolPrefix(const QString& serverId);

// The tool in function-tool form, named `prefix` + its own name. The parameters
// carry only each property's type and description, and the required list.
QJsonObject convertToOpenRouter(const MCPToolDefinition& tool, const QString& prefix);

} // namespace MCPService

} // namespace tolva
