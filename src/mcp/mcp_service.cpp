/*
 * Shapes an MCP tool into the function-tool object a model is offered. offeredName() makes a name
 * that fits the allowed characters and length, and convertToOpenRouter() puts a name it is given
 * together with the description and a parameter schema forced into object form.
 */
#include "mcp/mcp_service.h"

#include "mcp/mcp_logger.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegularExpression>

namespace tolva::MCPService {

namespace {

const QString kType = QStringLiteral("type");
const QString kObject = QStringLiteral("object");

// What a function tool's parameters must be: an object schema. A schema that
// names no type is taken as one, and so is one whose list of types holds
// "object"; one of another type becomes the one property "value" of an object,
// so the model can still give it.
QJsonObject objectParameters(const MCPToolDefinition& tool, const QString& name) {
    if (!tool.inputSchema) {
        return QJsonObject{{kType, kObject}, {QStringLiteral("properties"), QJsonObject()}};
    }
    const QJsonValue type = tool.inputSchema->value(kType);
    if (type == kObject) {
        return *tool.inputSchema;
    }
    // A type list such as ["object", "null"] is narrowed to "object"; the other keys of the schema
    // are kept.
    const bool mayBeObject = type.isArray() && type.toArray().contains(kObject);
    if (type.isUndefined() || mayBeObject) {
        if (mayBeObject) {
            qCWarning(
                mcpLogger,
                "The input schema of tool %s (%s) allows more than an object; it is offered as an object",
                qUtf8Printable(name), qUtf8Printable(tool.name));
        }
        QJsonObject schema = *tool.inputSchema;
        schema.insert(kType, kObject);
        return schema;
    }
    qCWarning(mcpLogger,
              "The input schema of tool %s (%s) does not describe an object; it is offered as its \"value\"",
              qUtf8Printable(name), qUtf8Printable(tool.name));
    // A schema of {"type": "string"} ends up whole under properties.value. "value" is not listed
    // as required.
    return QJsonObject{
        {kType, kObject},
        {QStringLiteral("properties"), QJsonObject{{QStringLiteral("value"), *tool.inputSchema}}}};
}

} // namespace

QString toolPrefix(const QString& serverId) {
    return QStringLiteral("mcp_") + serverId + u'_';
}

bool isFunctionName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9_-]{1,%1}$").arg(kMaxFunctionNameLength));
    return pattern.match(name).hasMatch();
}

QString offeredName(const QString& serverId, const QString& toolName) {
    const QString plain = toolPrefix(serverId) + toolName;
    if (isFunctionName(plain)) {
        return plain;
    }
    // Hashing the unmapped name keeps tools apart that map alike: "read.file" and "read/file" both
    // become "read_file" but get different suffixes. The same ids and names give the same result
    // on each run.
    const QByteArray digest = QCryptographicHash::hash(plain.toUtf8(), QCryptographicHash::Sha256);
    const QString suffix = u'_' + QString::fromLatin1(digest.toHex().left(8));
    QString mapped;
    mapped.reserve(kMaxFunctionNameLength);
    for (const QChar c : plain) {
        // The suffix takes 9 characters, an underscore and 8 hex digits, so the mapped part stops
        // 9 short of the limit and the suffix is never cut.
        if (mapped.size() + suffix.size() >= kMaxFunctionNameLength) {
            break;
        }
        mapped.append(isFunctionName(QString(c)) ? c : QChar(u'_'));
    }
    return mapped + suffix;
}

QJsonObject convertToOpenRouter(const MCPToolDefinition& tool, const QString& name) {
    const QJsonObject function{
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), tool.description.value_or(QString())},
        {QStringLiteral("parameters"), objectParameters(tool, name)},
    };
    return QJsonObject{{kType, QStringLiteral("function")}, {QStringLiteral("function"), function}};
}

} // namespace tolva::MCPService
