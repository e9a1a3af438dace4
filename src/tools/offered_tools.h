#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tolva {

// Where an MCP tool offered to the model lives. Kept from the moment the tool list
// is built, so a server id with an underscore in it never has to be guessed from
// the prefixed name.
struct McpToolRoute {
    QString serverId;
    QString toolName;
    bool operator==(const McpToolRoute&) const = default;
};

// The tools one run offers to the model: exactly what its calls may use.
struct OfferedTools {
    // The function-tool definitions sent to the provider, in order.
    QJsonArray definitions;
    // Names of the built-in tools among them.
    QSet<QString> builtInNames;
    // The MCP tools among them, by their prefixed name ("mcp_<server>_<tool>").
    QHash<QString, McpToolRoute> mcpRoutes;

    bool offers(const QString& name) const { return builtInNames.contains(name) || mcpRoutes.contains(name); }

    // Add a tool after the others under `name`, the name inside its definition. A
    // name already offered is refused, so one name never stands for two tools.
    bool addBuiltIn(const QJsonObject& definition, const QString& name) {
        if (offers(name)) {
            return false;
        }
        definitions.append(definition);
        builtInNames.insert(name);
        return true;
    }
    bool addMcpTool(const QJsonObject& definition, const QString& name, McpToolRoute route) {
        if (offers(name)) {
            return false;
        }
        definitions.append(definition);
        mcpRoutes.insert(name, std::move(route));
        return true;
    }

    // Appends the tools of `more` after these, in its order; gives the names refused
    // because they were offered already.
    QStringList append(const OfferedTools& more) {
        QStringList refused;
        for (const QJsonValue& value : more.definitions) {
            const QJsonObject definition = value.toObject();
            const QString name = definition.value(QStringLiteral("function"))
                                     .toObject()
                                     .value(QStringLiteral("name"))
                                     .toString();
            const auto route = more.mcpRoutes.constFind(name);
            const bool added = route != more.mcpRoutes.cend() ? addMcpTool(definition, name, *route)
                                                              : addBuiltIn(definition, name);
            if (!added) {
                refused.append(name);
            }
        }
        return refused;
    }
};

} // namespace tolva
