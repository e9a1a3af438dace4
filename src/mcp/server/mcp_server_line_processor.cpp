/*
 * Turns one line of bytes into a request, refusing it whole when it is not valid JSON, not an
 * object or has no string "method".
 */
#include "mcp/server/mcp_server_line_processor.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace tolva {

std::optional<MCPServerRequest> MCPServerLineProcessor::parse(QByteArrayView line) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue method = object.value(QLatin1String("method"));
    if (!method.isString()) {
        return std::nullopt;
    }
    MCPServerRequest request;
    request.method = method.toString();
    // Searching with constFind tells a missing "id" from a null one: {"id":null} gives an id that
    // holds null, no "id" leaves it unset.
    if (const auto id = object.constFind(QLatin1String("id")); id != object.constEnd()) {
        request.id = id.value();
    }
    if (const QJsonValue params = object.value(QLatin1String("params")); params.isObject()) {
        request.params = params.toObject();
    }
    return request;
}

} // namespace tolva
