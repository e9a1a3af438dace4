/*
 * Answers HTTP requests to the local MCP server. `answer` is the way in: it checks Host, Origin,
 * path and token in that order, then passes a POST to `answerPost`, which validates the JSON-RPC
 * message and its session before `handleRequest` runs the method. Refusals made along the way
 * carry a JSON-RPC error object as well as an HTTP status. The server host is held by a QPointer
 * throughout, because it may be destroyed while a tool call is awaited, and the response becomes
 * bytes only in `encode`.
 */
#include "mcp/server/mcp_http_endpoint.h"

#include "mcp/server/mcp_server_host.h"
#include "mcp/wire/mcp_protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

namespace tolva {

namespace MCPHttpEndpoint {

namespace {

// JSON-RPC's own codes, and the server's for a missing or wrong token and for a
// session it does not know.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerError = -32000;
// Used both for a bad token and for an unknown session; the HTTP status, 401 or 404, tells the two
// apart.
constexpr int kAuthenticationRequired = -32001;

QJsonObject errorObject(int code, const QString& message) {
    return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

// Covers the statuses set here and those the request reader fails with, which arrive through
// `malformed`. A new status needs its own case, or it goes out with the phrase "Error".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

// Writes either `error` or `result`, never both, as JSON-RPC requires. The id is echoed as the
// JSON value it came as, so a string id stays a string and a number a number.
QByteArray replyBytes(const QJsonValue& id, const MCPServerAnswer& answer) {
    QJsonObject reply{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}};
    if (answer.error) {
        reply.insert(QStringLiteral("error"), *answer.error);
    } else {
        reply.insert(QStringLiteral("result"), answer.result);
    }
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// An HTTP failure that still tells a JSON-RPC client why, as its error object.
MCPHttpResponse refusal(int status, int code, const QString& message) {
    // The id is null because a refusal isn't tied to a request id, even where the message had one.
    return MCPHttpResponse{
        status, {}, replyBytes(QJsonValue::Null, MCPServerAnswer::failure(errorObject(code, message)))};
}

// Takes as long for every wrong token of the right length, so the answer's
// timing tells nothing about how much of a guess was right.
bool sameToken(QByteArrayView given, QByteArrayView token) {
    if (given.size() != token.size()) {
        return false;
    }
    // Differences are gathered with OR, so a mismatch in the first byte stays set to the end and
    // the loop has no early exit.
    char difference = 0;
    for (qsizetype i = 0; i < token.size(); ++i) {
        difference |= char(given[i] ^ token[i]);
    }
    return difference == 0;
}

// For "Bearer abc" the space is at 6: the first 6 bytes are the scheme, compared without regard to
// case, and what follows, trimmed, is the token, compared exactly.
bool carriesToken(const MCPHttpRequest& request, const QString& token) {
    const std::optional<QByteArray> field = request.header("authorization");
    if (!field) {
        return false;
    }
    const qsizetype space = field->indexOf(' ');
    if (space < 0 || field->first(space).toLower() != "bearer") {
        return false;
    }
    return sameToken(field->sliced(space + 1).trimmed(), token.toUtf8());
}

bool isLoopbackName(const QString& name) {
    return name == u"localhost" || name == u"127.0.0.1" || name == u"::1";
}

// The revision the client asked for when this server speaks it, else its own.
QString answeredVersion(const std::optional<QJsonObject>& params) {
    const QString asked = params ? params->value(QLatin1String("protocolVersion")).toString() : QString();
    return isSupportedMCPProtocolVersion(asked) ? asked : kMCPProtocolVersion;
}

// No Accept header means anything is acceptable. Otherwise one matching range is enough:
// "text/event-stream, application/json; q=0.9" is split at the comma, the parameter is dropped,
// and the second range matches.
bool acceptsJson(const MCPHttpRequest& request) {
    const std::optional<QByteArray> accept = request.header("accept");
    if (!accept) {
        return true;
    }
    for (const QByteArray& range : accept->split(',')) {
        const QByteArray type = range.split(';').first().trimmed().toLower();
        if (type == "application/json" || type == "application/*" || type == "*/*") {
            return true;
        }
    }
    return false;
}

// Parameters are ignored, so "application/json; charset=utf-8" passes. A missing field becomes an
// empty type and fails.
bool isJsonBody(const MCPHttpRequest& request) {
    const QByteArray type =
        request.header("content-type").value_or(QByteArray()).split(';').first().trimmed();
    return type.toLower() == "application/json";
}

// Expects a request that has already passed the checks in `answer`. Both parameters are taken by
// value so that the coroutine frame owns them while it is suspended.
QCoro::Task<MCPHttpResponse> answerPost(QPointer<MCPServerHost> host, MCPHttpRequest request) {
    if (!isJsonBody(request)) {
        co_return refusal(415, kInvalidRequest, QStringLiteral("Content-Type must be application/json"));
    }
    if (!acceptsJson(request)) {
        co_return refusal(406, kInvalidRequest, QStringLiteral("The client must accept application/json"));
    }
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        co_return refusal(400, kParseError, QStringLiteral("Parse error"));
    }
    // A JSON array, which is how a batch would come, is refused here too.
    if (!document.isObject()) {
        co_return refusal(400, kInvalidRequest, QStringLiteral("One JSON-RPC message per request"));
    }
    const QJsonObject message = document.object();
    const QJsonValue method = message.value(QLatin1String("method"));
    if (!method.isString()) {
        // A client's reply to a request of the server's: this server sends none.
        if (message.contains(QLatin1String("result")) || message.contains(QLatin1String("error"))) {
            co_return MCPHttpResponse{202, {}, {}};
        }
        co_return refusal(400, kInvalidRequest, QStringLiteral("Invalid Request"));
    }
    // `initialize` is the one method that needs no session, since its answer is what hands the
    // session id out.
    const bool initializing = method.toString() == u"initialize";
    const std::optional<QByteArray> session = request.header("mcp-session-id");
    if (!initializing) {
        if (!session) {
            co_return refusal(400, kServerError,
                              QStringLiteral("Bad Request: Mcp-Session-Id header is required"));
        }
        // An unknown session gets 404 and a missing header 400: under MCP's HTTP transport, 404
        // tells the client to start over with a new `initialize`.
        if (!host || !host->hasSession(QString::fromUtf8(*session))) {
            co_return refusal(404, kAuthenticationRequired, QStringLiteral("Session not found"));
        }
        // The version header is optional; only one that is present and unsupported is refused.
        if (const std::optional<QByteArray> version = request.header("mcp-protocol-version");
            version && !isSupportedMCPProtocolVersion(QString::fromUtf8(*version))) {
            co_return refusal(400, kServerError,
                              QStringLiteral("Unsupported protocol version: ") + QString::fromUtf8(*version));
        }
    }
    // Presence is what counts: `"id": null` is still handled as a request and answered with a null
    // id. An `initialize` without an id stops here and opens no session. The iterator stays valid
    // across the await below because `message` is a const local.
    const auto id = message.constFind(QLatin1String("id"));
    if (id == message.constEnd()) {
        // A notification is never answered, whatever it says.
        co_return MCPHttpResponse{202, {}, {}};
    }
    const QJsonValue params = message.value(QLatin1String("params"));
    // Params that are no object, such as an array, are passed on as absent, so a `tools/call` with
    // them fails with "Missing tool name".
    QCoro::Task<MCPServerAnswer> handled = handleRequest(
        host, method.toString(), params.isObject() ? std::optional(params.toObject()) : std::nullopt);
    const MCPServerAnswer answer = co_await handled;
    // A JSON-RPC error still goes out with status 200; the failure is told in the body only.
    MCPHttpResponse response{200, {}, replyBytes(id.value(), answer)};
    // The host is tested again because it may have gone during the await. The session is opened
    // last, so a failed `initialize` leaves none behind.
    if (initializing && !answer.error && host) {
        response.headers.emplaceBack("Mcp-Session-Id", host->openSession().toUtf8());
    }
    co_return response;
}

} // namespace

} // namespace MCPHttpEndpoint

// Content-Length is written even for an empty body, as 0, so that a client on a kept connection
// knows where the next response begins. Header names and values are copied as they are, so they
// must hold no line breaks.
QByteArray MCPHttpResponse::encode(bool keepAlive) const {
    QByteArray bytes =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + MCPHttpEndpoint::reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers) {
        bytes += name + ": " + value + "\r\n";
    }
    if (!body.isEmpty()) {
        bytes += "Content-Type: application/json\r\n";
    }
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    bytes += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    bytes += "Cache-Control: no-store\r\n\r\n";
    return bytes + body;
}

namespace MCPHttpEndpoint {

// With no headers and no body, `encode` turns status 400 into "HTTP/1.1 400 Bad Request" followed
// by a zero Content-Length.
MCPHttpResponse malformed(int status) {
    return MCPHttpResponse{status, {}, {}};
}

bool isLoopbackHost(QByteArrayView host) {
    // The authority alone, as a URL would hold it.
    const QUrl url(QStringLiteral("http://") + QString::fromUtf8(host), QUrl::StrictMode);
    return url.isValid() && url.path().isEmpty() && url.userInfo().isEmpty() && isLoopbackName(url.host());
}

bool isLoopbackOrigin(QByteArrayView origin) {
    // Unlike a Host field, an origin brings its own scheme, which must be http or https. The
    // "null" that browsers send for an opaque origin has no scheme and is refused.
    const QUrl url(QString::fromUtf8(origin), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
           (url.path().isEmpty() || url.path() == u"/") && url.userInfo().isEmpty() &&
           isLoopbackName(url.host());
}

QCoro::Task<MCPHttpResponse> answer(QPointer<MCPServerHost> host, MCPHttpRequest request) {
    // Who asks comes first: a page of another site learns nothing, not even
    // whether the token is right.
    const std::optional<QByteArray> hostField = request.header("host");
    // HTTP/1.1 requires a Host field, so its absence is refused there, while an HTTP/1.0 request
    // may leave it out.
    if ((!hostField && request.version == "HTTP/1.1") || (hostField && !isLoopbackHost(*hostField))) {
        co_return refusal(403, kServerError, QStringLiteral("Forbidden: the Host is not this machine"));
    }
    if (const std::optional<QByteArray> origin = request.header("origin");
        origin && !isLoopbackOrigin(*origin)) {
        co_return refusal(403, kServerError, QStringLiteral("Forbidden: cross-origin requests are refused"));
    }
    // The query is cut off, so "/mcp?x=1" reaches the endpoint; "/mcp/" does not.
    const QByteArray path = request.target.split('?').first();
    if (path != kPath) {
        co_return refusal(404, kServerError, QStringLiteral("Not Found: the endpoint is /mcp"));
    }
    // Must come before the token check, which reads the token from the host.
    if (!host) {
        co_return refusal(404, kInternalError, QStringLiteral("The server is not available"));
    }
    if (!carriesToken(request, host->authToken())) {
        MCPHttpResponse refused = refusal(
            401, kAuthenticationRequired,
            QStringLiteral("Authentication required: send the token as Authorization: Bearer <token>"));
        // HTTP requires a 401 to name the scheme to authenticate with.
        refused.headers.emplaceBack("WWW-Authenticate", "Bearer");
        co_return refused;
    }
    if (request.method == "POST") {
        QCoro::Task<MCPHttpResponse> posted = answerPost(host, std::move(request));
        co_return co_await posted;
    }
    if (request.method == "DELETE") {
        const std::optional<QByteArray> session = request.header("mcp-session-id");
        if (!session) {
            co_return refusal(400, kServerError,
                              QStringLiteral("Bad Request: Mcp-Session-Id header is required"));
        }
        // False from the host means there was no session to close, and is answered like an unknown
        // session on a POST.
        if (!host->closeSession(QString::fromUtf8(*session))) {
            co_return refusal(404, kAuthenticationRequired, QStringLiteral("Session not found"));
        }
        co_return MCPHttpResponse{200, {}, {}};
    }
    // No stream of the server's own: it has nothing to send unasked.
    MCPHttpResponse refused = refusal(405, kServerError, QStringLiteral("Method not allowed"));
    // A 405 must list the methods that are allowed; keep this in step with the branches above.
    refused.headers.emplaceBack("Allow", "POST, DELETE");
    co_return refused;
}

// Checks neither token nor session, so a caller must have done both. Failures come back as the
// answer's error, with codes a JSON-RPC client understands.
QCoro::Task<MCPServerAnswer> handleRequest(QPointer<MCPServerHost> host, QString method,
                                           std::optional<QJsonObject> params) {
    if (!host) {
        co_return MCPServerAnswer::failure(
            errorObject(kInternalError, QStringLiteral("The server is not available")));
    }
    if (method == u"initialize") {
        // Only what it serves: its tools, whose list never changes.
        co_return MCPServerAnswer{QJsonObject{
            {QStringLiteral("protocolVersion"), answeredVersion(params)},
            {QStringLiteral("capabilities"),
             QJsonObject{{QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}}},
            {QStringLiteral("serverInfo"),
             QJsonObject{{QStringLiteral("name"), QStringLiteral("Tolva")},
                         {QStringLiteral("version"), QStringLiteral("2.0.0")}}}}};
    }
    if (method == u"ping") {
        co_return MCPServerAnswer{QJsonObject()};
    }
    if (method == u"tools/list") {
        QJsonArray tools;
        for (const MCPToolDefinition& tool : MCPServerHost::builtInToolDefs()) {
            tools.append(encodeMCPToolDefinition(tool));
        }
        co_return MCPServerAnswer{QJsonObject{{QStringLiteral("tools"), tools}}};
    }
    if (method == u"tools/call") {
        // Absent params give a null value, which is no string, so getting past this check also
        // proves that `params` may be dereferenced below.
        const QJsonValue name = params ? params->value(QLatin1String("name")) : QJsonValue();
        if (!name.isString()) {
            co_return MCPServerAnswer::failure(
                errorObject(kInvalidParams, QStringLiteral("Missing tool name")));
        }
        // Missing arguments, or ones that are no object, become an empty object, and the tool is
        // run with that.
        const QJsonObject arguments = params->value(QLatin1String("arguments")).toObject();
        const QString root = host->workspaceRoot();
        QCoro::Task<MCPToolResult> executed = host->executeTool(name.toString(), arguments, root);
        // The host isn't used after this await, so it needs no second test here. Whatever the tool
        // returns is sent as a JSON-RPC result and never as an error object.
        const MCPToolResult result = co_await executed;
        co_return MCPServerAnswer{encodeMCPToolResult(result)};
    }
    co_return MCPServerAnswer::failure(
        errorObject(kMethodNotFound, QStringLiteral("Method not found: ") + method));
}

} // namespace MCPHttpEndpoint

} // namespace tolva
