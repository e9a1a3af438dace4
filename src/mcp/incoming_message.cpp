/*
 * Sorts a server's message into one of the four Message alternatives and builds the client's reply
 * to the ones that ask for something. The text overload parses and hands the value to the other
 * overload, which decides by the kinds of "method" and "id". Nothing is kept between calls, so
 * matching a Reply to its waiting request is the caller's work.
 */
#include "mcp/incoming_message.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tolva::IncomingMessage {

namespace {

constexpr qint64 kMethodNotFound = -32601;

} // namespace

Message classify(QByteArrayView text) {
    JsonReadResult read = readJsonValue(text);
    if (!read.value) {
        return Ignored{};
    }
    return classify(*read.value);
}

Message classify(const AnyCodableValue& message) {
    if (message.kind() != AnyCodableValue::Kind::object) {
        return Ignored{};
    }
    const AnyCodableValue& method = message.member(QStringLiteral("method"));
    const AnyCodableValue& id = message.member(QStringLiteral("id"));
    if (method.kind() == AnyCodableValue::Kind::string) {
        // A null id counts as none: with "method" set, "id": null gives a Notification, while 7 or
        // "7" gives a ServerRequest.
        if (id.isNull()) {
            const AnyCodableValue& params = message.member(QStringLiteral("params"));
            return Notification{method.toString(), params.kind() == AnyCodableValue::Kind::object
                                                       ? params.toJson().toObject()
                                                       : QJsonObject()};
        }
        return ServerRequest{id, method.toString()};
    }
    if (id.kind() != AnyCodableValue::Kind::integer) {
        return Ignored{};
    }
    Decoded<JSONRPCResponse> decoded = decodeJSONRPCResponse(message);
    // The id is already known here, so a body that does not decode still reaches its request as an
    // error.
    if (!decoded) {
        return Reply{id.toInteger(),
                     std::unexpected(MCPError::invalidResponse(decoded.error().description()))};
    }
    return Reply{id.toInteger(), std::move(*decoded)};
}

QByteArray answer(const ServerRequest& request, const QJsonArray& roots) {
    const QJsonValue id = request.id.toJson();
    if (request.method == u"ping") {
        return JSONRPCMessage::result(id, QJsonObject());
    }
    if (request.method == u"roots/list") {
        return JSONRPCMessage::result(id, QJsonObject{{QStringLiteral("roots"), roots}});
    }
    return JSONRPCMessage::error(id, kMethodNotFound, QStringLiteral("Method not found: ") + request.method);
}

} // namespace tolva::IncomingMessage
