/*
 * Defines the log channel and writes a server's log notification to it, choosing the Qt severity
 * from the level the server named.
 */
#include "mcp/mcp_logger.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tolva {

// Debug messages are off unless a logging rule enables them.
Q_LOGGING_CATEGORY(mcpLogger, "com.tolva.mcp", QtInfoMsg)

void logServerMessage(const QString& serverId, const QJsonObject& params) {
    const QString level = params.value(QStringLiteral("level")).toString();
    const QJsonValue data = params.value(QStringLiteral("data"));
    // Any JSON value: written inside a list, then the brackets cut off.
    QString text =
        data.isString()
            ? data.toString()
            : QString::fromUtf8(
                  QJsonDocument(QJsonArray{data}).toJson(QJsonDocument::Compact).chopped(1).sliced(1));
    if (const QJsonValue logger = params.value(QStringLiteral("logger")); logger.isString()) {
        text = logger.toString() + QStringLiteral(": ") + text;
    }
    // This arg() overload fills all three places in one pass, so a "%1" in the server's text is
    // left alone.
    const QByteArray line = QStringLiteral("MCP server %1 [%2]: %3").arg(serverId, level, text).toUtf8();
    if (level == u"debug") {
        qCDebug(mcpLogger, "%s", line.constData());
    } else if (level == u"info" || level == u"notice") {
        qCInfo(mcpLogger, "%s", line.constData());
    } else if (level == u"warning") {
        qCWarning(mcpLogger, "%s", line.constData());
    } else {
        // A missing or unknown level ends up here too.
        qCCritical(mcpLogger, "%s", line.constData());
    }
}

} // namespace tolva
