#pragma once

#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>

namespace tolva {

// The MCP client's log channel, "com.tolva.mcp".
Q_DECLARE_LOGGING_CATEGORY(mcpLogger)

// A server's own log message ("notifications/message"), on the channel at the
// level the server gave it: debug, info and notice, warning, and error and above.
// Its data is written as the server sent it, as text or as compact JSON.
void logServerMessage(const QString& serverId, const QJsonObject& params);

} // namespace tolva
