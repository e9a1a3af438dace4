#pragma once

#include "mcp/server/mcp_http_request_reader.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>
#include <utility>

namespace tolva {

class MCPServerHost;

// One HTTP answer of the local server.
struct MCPHttpResponse {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Sent as application/json when not empty.
    QByteArray body;

    // The bytes on the wire, the connection kept open or closed after them.
    QByteArray encode(bool keepAlive) const;
};

// What the server answers one JSON-RPC request with: its result, or an error.
struct MCPServerAnswer {
    QJsonValue result;
    std::optional<QJsonObject> error;

    static MCPServerAnswer failure(QJsonObject error) { return {QJsonValue(), std::move(error)}; }
};

// The local server's one endpoint, POST /mcp, as the Streamable HTTP transport
// of MCP has it. Each POST carries one JSON-RPC message: a request is answered
// with its reply as application/json, a notification or a client's reply with
// 202 and no body. initialize opens a session whose id (Mcp-Session-Id) every
// later message must carry; DELETE ends it. The server offers no stream of its
// own, so GET is 405.
//
// Before anything else it checks who asks: the Host and any Origin must name
// this machine's loopback address (a web page that made its own name resolve to
// 127.0.0.1 sends its own in them), and the request must carry the run's token
// as `Authorization: Bearer <token>`; without it the answer is 401 with the
// authentication error and nothing more.
namespace MCPHttpEndpoint {

inline constexpr char kPath[] = "/mcp";

QCoro::Task<MCPHttpResponse> answer(QPointer<MCPServerHost> host, MCPHttpRequest request);

// The answer to bytes that were no request (MCPHttpFailure's status).
MCPHttpResponse malformed(int status);

// Whether a Host field, or an Origin field, names the loopback address
// (localhost, 127.0.0.1 or [::1], any port).
bool isLoopbackHost(QByteArrayView host);
bool isLoopbackOrigin(QByteArrayView origin);

// The reply to one JSON-RPC request of a client that has shown the token; a
// method the server does not serve is -32601.
QCoro::Task<MCPServerAnswer> handleRequest(QPointer<MCPServerHost> host, QString method,
                                           std::optional<QJsonObject> params);

} // namespace MCPHttpEndpoint

} // namespace tolva
