#include "mcp/mcp_service.h"

#include "mcp/mcp_logger.h"

#include <QJsonArray>

namespace tolva::MCPService {

namespace {

const QString kType = QStringLiteral("type");
const QString kObject = QStringLiteral("object");

// What a function tool's parameters must be: an object schema. A schema that
// names no type is taken as one, and so is one whose list of types holds
// "object"; one of another type becomes the one property "value" of an object,
// so the model can still give it.
QJsonObject objectParameters(const MCPToolDefinition& tool, const QString& prefix) {
    if (!tool.inputSchema) {
        return QJsonObject{{kType, kObject}, {QStringLiteral("properties"), QJsonObject()}};
    }
    const QJsonValue type = tool.inputSchema->value(kType);
    if (type == kObject) {
        return *tool.inputSchema;
    }
    const bool mayBeObject = type.isArray() && type.toArray().contains(kObject);
    if (type.isUndefined() || mayBeObject) {
        if (mayBeObject) {
            qCWarning(mcpLogger,
                      "The input schema of tool %s%s allows more than an object; it is offered as an object",
                      qUtf8Printable(prefix), qUtf8Printable(tool.name));
        }
        QJsonObject schema = *tool.inputSchema;
        schema.insert(kType, kObject);
        return schema;
    }
    qCWarning(mcpLogger,
              "The input schema of tool %s%s does not describe an object; it is offered as its \"value\"",
              qUtf8Printable(prefix), qUtf8Printable(tool.name));
    return QJsonObject{
        {kType, kObject},
        {QStringLiteral("properties"), QJsonObject{{QStringLiteral("value"), *tool.inputSchema}}}};
}

} // namespace

QString toolPrefix(const QString& serverId) {
    return QStringLiteral("mcp_") + serverId + u'_';
}

QJsonObject convertToOpenRouter(const MCPToolDefinition& tool, const QString& prefix) {
    const QJsonObject function{
        {QStringLiteral("name"), prefix + tool.name},
        {QStringLiteral("description"), tool.description.value_or(QString())},
        {QStringLiteral("parameters"), objectParameters(tool, prefix)},
    };
    return QJsonObject{{kType, QStringLiteral("function")}, {QStringLiteral("function"), function}};
}

} // namespace tolva::MCPService
