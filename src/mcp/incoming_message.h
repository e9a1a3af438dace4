#pragma once

#include "mcp/mcp_error.h"
#include "mcp/wire/json_rpc.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <variant>

namespace tolva {

// What one message from a server is to the client. A reply is told by its
// integer "id" and the absence of "method"; a message with both "id" and "method"
// is the server asking something of the client, and one with "method" alone is a
// notification. Neither of the last two is ever taken as a reply.
namespace IncomingMessage {

// The answer to the request with this id: the decoded reply, or why it does not
// decode.
struct Reply {
    qint64 id = 0;
    MCPResult<JSONRPCResponse> response;
};

// A request of the server's, answered at once by answer().
struct ServerRequest {
    AnyCodableValue id;
    QString method;
};

// Something the server tells without asking: "params" as sent, {} when none.
struct Notification {
    QString method;
    QJsonObject params;
};

// A reply that names no request of ours (no id, a text id), text that is not a
// JSON object.
struct Ignored {};

using Message = std::variant<Ignored, Reply, ServerRequest, Notification>;

Message classify(QByteArrayView text);
Message classify(const AnyCodableValue& message);

// "ping" gets an empty result and "roots/list" `roots` (the folders the client
// offers, each {"uri", "name"}); every other method, "sampling/createMessage"
// among them, is not offered and gets the JSON-RPC error -32601.
QByteArray answer(const ServerRequest& request, const QJsonArray& roots);

} // namespace IncomingMessage

} // namespace tolva
