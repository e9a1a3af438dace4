#include "mcp/mcp_service.h"

#include <QJsonArray>

namespace tolva::MCPService {

QString toolPrefix(const QString& serverId) {
    return QStringLiteral("mcp_") + serverId + u'_';
}

QJsonObject convertToOpenRouter(const MCPToolDefinition& tool, const QString& prefix) {
    QJsonObject properties;
    QJsonArray required;
    if (tool.inputSchema) {
        if (tool.inputSchema->properties) {
            for (auto it = tool.inputSchema->properties->cbegin(); it != tool.inputSchema->properties->cend(); ++it) {
                QJsonObject property;
                if (it->type) {
                    property.insert(QStringLiteral("type"), *it->type);
                }
                if (it->description) {
                    property.insert(QStringLiteral("description"), *it->description);
                }
                properties.insert(it.key(), property);
            }
        }
        if (tool.inputSchema->required) {
            required = QJsonArray::fromStringList(*tool.inputSchema->required);
        }
    }
    const QJsonObject parameters{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("required"), required},
    };
    const QJsonObject function{
        {QStringLiteral("name"), prefix + tool.name},
        {QStringLiteral("description"), tool.description.value_or(QString())},
        {QStringLiteral("parameters"), parameters},
    };
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("function")}, {QStringLiteral("function"), function}};
}

} // namespace tolva::MCPService
