/*
 * Takes one MCP server through connecting, the handshake, requests and disconnecting. connect()
 * has runConnect() create a transport, watch it and initialize it; after that the list and call
 * methods go through request(), and the lists are cached until the server reports a change or the
 * link is closed. transport_ and state_ can change during any co_await, so the coroutines keep
 * their own pointer to the transport and compare it with transport_ before they act on the
 * connection. The public coroutines hold a shared pointer to the connection while they wait, which
 * also covers the private ones they call.
 */
#include "mcp/mcp_connection.h"

#include "mcp/http_transport.h"
#include "mcp/legacy_sse_transport.h"
#include "mcp/mcp_logger.h"
#include "mcp/stdio_transport.h"
#include "mcp/unless_cancelled.h"
#include "mcp/websocket_transport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QUrl>

namespace tolva {

namespace {

// What the client tells a server about itself. It offers roots (the open
// project's folder); it does not offer sampling, since nothing here would answer it.
QJsonObject initializeParams() {
    return QJsonObject{
        {QStringLiteral("protocolVersion"), kMCPProtocolVersion},
        {QStringLiteral("capabilities"),
         QJsonObject{{QStringLiteral("roots"), QJsonObject{{QStringLiteral("listChanged"), true}}}}},
        {QStringLiteral("clientInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Tolva")},
                                                   {QStringLiteral("version"), QStringLiteral("1.0.0")}}},
    };
}

MCPError decodingFailure(const DecodingError& error) {
    return MCPError::invalidResponse(error.description());
}

// A server that hands out cursors without end is not followed past this many
// pages; one that repeats a cursor is not followed past the repeat.
constexpr int kMaxListPages = 1000;

// The elements that decode, in order.
template<typename T, typename Decode>
QList<T> decodedElements(const QList<AnyCodableValue>& elements, const QString& key, const QString& serverId,
                         Decode&& decode) {
    QList<T> list;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        // The path names the entry in the log, as "tools[3]" for the fourth one. A bad entry costs
        // only itself, not the list.
        Decoded<T> element = decode(elements[i].toJson(), key + u'[' + QString::number(i) + u']');
        if (!element) {
            qCWarning(mcpLogger, "Left out an entry of the %s of MCP server %s: %s", qUtf8Printable(key),
                      qUtf8Printable(serverId), qUtf8Printable(element.error().description()));
            continue;
        }
        list.append(std::move(*element));
    }
    return list;
}

// Left to finish on its own, holding the link while it does: the server asks
// for the new list itself.
QCoro::Task<> tellRootsChanged(std::shared_ptr<MCPTransport> transport) {
    co_await transport->sendNotification(QStringLiteral("notifications/roots/list_changed"), std::nullopt);
}

} // namespace

MCPConnection::MCPConnection(MCPServerConfig config, Clock& clock, const MCPCredentialVault& vault)
    : config_(std::move(config)), clock_(clock), vault_(vault) {}

MCPConnection::~MCPConnection() {
    if (transport_) {
        // The transport can outlive the connection, for instance while tellRootsChanged() still
        // holds it.
        transport_->setEndedHandler(nullptr);
    }
}

// Callers that arrive during an attempt share its outcome instead of starting a second transport.
// A failure is not remembered: the next call after it tries afresh.
QCoro::Task<MCPResult<void>> MCPConnection::connect() {
    if (connecting_) {
        // Copied out because the attempt resets connecting_ before it wakes its waiters.
        const OneShot<MCPResult<void>> underWay = *connecting_;
        co_return co_await underWay.wait();
    }
    if (isReady()) {
        co_return MCPResult<void>();
    }
    const auto self = shared_from_this();
    OneShot<MCPResult<void>> attempt;
    connecting_ = attempt;
    const MCPResult<void> outcome = co_await runConnect();
    // Cleared before the outcome is told, so that a waiter that calls connect() again at once
    // starts a new attempt and does not wait on the finished one.
    connecting_.reset();
    attempt.set(outcome);
    co_return outcome;
}

QCoro::Task<MCPResult<void>> MCPConnection::runConnect() {
    state_ = {MCPConnectionState::Kind::connecting, {}};
    MCPShared<MCPTransport> created = co_await createTransport();
    if (state_.kind != MCPConnectionState::Kind::connecting) {
        // Disconnected meanwhile: the new transport is not wanted.
        if (created) {
            co_await created.value->close();
        }
        co_return std::unexpected(MCPError::notConnected());
    }
    if (!created) {
        state_ = MCPConnectionState::failed(created.error.description());
        co_return std::unexpected(created.error);
    }
    transport_ = std::move(created.value);
    // Watched before the handshake, so that a link that ends during it is noticed and the
    // transport already knows the roots when the server asks for them.
    watch(transport_);
    state_ = {MCPConnectionState::Kind::initializing, {}};
    std::shared_ptr<MCPTransport> transport = transport_;
    MCPResult<MCPInitializeResult> initialized = co_await initialize(transport);
    // disconnect() empties transport_, so a different pointer means that the link was given up
    // during the handshake. disconnect() also closes that transport, which leaves nothing to close
    // here, and its state must not be overwritten with a failure.
    if (transport_ != transport) {
        co_return std::unexpected(MCPError::notConnected());
    }
    if (!initialized && refusedStreamableHTTP(initialized.error())) {
        // A server of the older HTTP transport refuses the POST: its event stream.
        const auto& http = std::get<MCPServerConfig::Http>(config_.transport);
        qCInfo(mcpLogger, "MCP server %s refused Streamable HTTP (%s); trying HTTP with server-sent events",
               qUtf8Printable(config_.id), qUtf8Printable(initialized.error().description()));
        MCPRequestHeaders headers = co_await vault_.requestHeaders(config_.id, http);
        MCPShared<LegacySSETransport> legacy =
            co_await LegacySSETransport::open(http.url, clock_, kHandshakeTimeout, std::move(headers));
        if (transport_ != transport) {
            co_return std::unexpected(MCPError::notConnected());
        }
        if (!legacy) {
            // When the older transport cannot be opened either, the caller gets the first refusal,
            // which concerns the transport that was configured, and not the error of the second
            // try.
            state_ = MCPConnectionState::failed(initialized.error().description());
            co_return std::unexpected(initialized.error());
        }
        // transport_ still points at the refused link here, so an end reported by its close would
        // pass the check in breakWith() and mark the connection failed.
        transport->setEndedHandler(nullptr);
        co_await transport->close();
        transport_ = legacy.value;
        watch(transport_);
        transport = transport_;
        initialized = co_await initialize(transport);
        if (transport_ != transport) {
            co_return std::unexpected(MCPError::notConnected());
        }
    }
    // initialize() marks the state itself when the request fails or is refused, but not when the
    // result is missing, does not decode or names an unsupported revision. Setting it here covers
    // those cases too.
    if (!initialized) {
        state_ = MCPConnectionState::failed(initialized.error().description());
        co_return std::unexpected(initialized.error());
    }
    // Filled in before the state turns ready, with no wait in between, so whoever sees a ready
    // connection also finds the server's details.
    serverInfo_ = initialized->serverInfo;
    serverCapabilities_ = initialized->capabilities;
    protocolVersion_ = initialized->protocolVersion;
    state_ = {MCPConnectionState::Kind::ready, {}};
    qCInfo(mcpLogger, "Connected to %s: %s v%s", qUtf8Printable(config_.id),
           qUtf8Printable(serverInfo_->name), qUtf8Printable(serverInfo_->version));
    co_return MCPResult<void>();
}

void MCPConnection::setRoots(const QStringList& folders) {
    QJsonArray roots;
    for (const QString& folder : folders) {
        roots.append(
            QJsonObject{{QStringLiteral("uri"), QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)},
                        {QStringLiteral("name"), QFileInfo(folder).fileName()}});
    }
    if (roots == roots_) {
        return;
    }
    roots_ = std::move(roots);
    if (transport_) {
        transport_->setRoots(roots_);
        // A server that is still in its handshake is not notified; its transport already holds the
        // new list for when it asks.
        if (isReady()) {
            tellRootsChanged(transport_);
        }
    }
}

// The handlers sit in a transport that the connection owns, so they hold weak pointers: a strong
// one would keep the two alive through each other. The weak transport also tells breakWith() which
// link ended, so that the late end of a replaced one is ignored.
void MCPConnection::watch(const std::shared_ptr<MCPTransport>& transport) {
    transport->setRoots(roots_);
    const std::weak_ptr<MCPConnection> weak = weak_from_this();
    const std::weak_ptr<MCPTransport> weakTransport = transport;
    transport->setEndedHandler([weak, weakTransport](const MCPError& error) {
        if (const auto self = weak.lock()) {
            self->breakWith(weakTransport.lock(), error);
        }
    });
    transport->setNotificationHandler([weak](const QString& method, const QJsonObject& params) {
        if (const auto self = weak.lock()) {
            self->handleNotification(method, params);
        }
    });
}

// Recognizes an HTTP status from 400 to 499, so 404 and 405 lead to the older transport while 500
// does not. The kind is checked as well because a serverError carries the code of a JSON-RPC
// error, a number the server picks and not a status. An expired session is another kind again and
// is handled in request().
bool MCPConnection::refusedStreamableHTTP(const MCPError& error) const {
    return std::holds_alternative<MCPServerConfig::Http>(config_.transport) && error.code >= 400 &&
           error.code < 500 &&
           (error.kind == MCPError::Kind::transportError || error.kind == MCPError::Kind::invalidResponse);
}

QCoro::Task<MCPShared<MCPTransport>> MCPConnection::createTransport() {
    if (const auto* stdio = std::get_if<MCPServerConfig::Stdio>(&config_.transport)) {
        QProcessEnvironment environment = co_await vault_.processEnvironment(config_.id);
        auto started =
            co_await StdioTransport::start(stdio->command, stdio->args, std::move(environment), clock_);
        co_return MCPShared<MCPTransport>{std::move(started.value), std::move(started.error)};
    }
    if (const auto* http = std::get_if<MCPServerConfig::Http>(&config_.transport)) {
        MCPRequestHeaders headers = co_await vault_.requestHeaders(config_.id, *http);
        // This branch reports no failure of its own: a URL that does not parse shows up when the
        // initialize request is sent.
        co_return MCPShared<MCPTransport>{
            std::make_shared<HTTPTransport>(http->url, clock_, std::move(headers)), {}};
    }
    // std::get throws on any other alternative, so a new kind of server in the configuration needs
    // its own branch above this line.
    const auto& websocket = std::get<MCPServerConfig::WebSocket>(config_.transport);
    auto opened = co_await WebSocketTransport::open(websocket.url, clock_, kHandshakeTimeout);
    co_return MCPShared<MCPTransport>{std::move(opened.value), std::move(opened.error)};
}

// Runs the handshake on the given transport, both for a new link and, from request(), for a
// session that expired. It neither stores the result nor marks the connection ready; runConnect()
// does that for a new link, and a renewed session leaves the stored server details as they were. A
// request that fails or is refused breaks the link through breakWith(), since a renewal has no
// runConnect() around it to record the failure.
QCoro::Task<MCPResult<MCPInitializeResult>>
MCPConnection::initialize(std::shared_ptr<MCPTransport> transport) {
    const qint64 id = nextRequestId_++;
    const MCPResult<JSONRPCResponse> reply = co_await transport->sendRequest(
        id, QStringLiteral("initialize"), initializeParams(), kHandshakeTimeout);
    if (!reply) {
        breakWith(transport, reply.error());
        co_return std::unexpected(reply.error());
    }
    // An error counts as a refusal only when no result came with it; a reply that holds both is
    // judged by its result.
    if (reply->error && !reply->result) {
        const MCPError refused = MCPError::serverError(reply->error->code, reply->error->message);
        breakWith(transport, refused);
        co_return std::unexpected(refused);
    }
    if (!reply->result) {
        co_return std::unexpected(MCPError::invalidResponse(QStringLiteral("No initialize result")));
    }
    Decoded<MCPInitializeResult> result =
        decodeMCPInitializeResult(reply->result->toJson(), QStringLiteral("result"));
    if (!result) {
        co_return std::unexpected(decodingFailure(result.error()));
    }
    if (!isSupportedMCPProtocolVersion(result->protocolVersion)) {
        co_return std::unexpected(MCPError::invalidResponse(
            QStringLiteral("the server speaks protocol revision %1, not one from %2 to %3")
                .arg(result->protocolVersion, kMCPOldestProtocolVersion, kMCPProtocolVersion)));
    }
    transport->agreed(result->protocolVersion);
    // Sent once the reply is in, under the revision it named.
    const MCPResult<void> notified =
        co_await transport->sendNotification(QStringLiteral("notifications/initialized"), std::nullopt);
    if (!notified) {
        co_return std::unexpected(notified.error());
    }
    // Comes last because the HTTP transport opens the server's own stream at this point, which
    // should follow the notification that ends the handshake.
    transport->initialized();
    co_return std::move(*result);
}

QCoro::Task<MCPResult<JSONRPCResponse>>
MCPConnection::request(QString method, std::optional<QJsonObject> params, Clock::Duration timeout) {
    return request(nextRequestId_++, std::move(method), std::move(params), timeout, CancellationToken());
}

namespace {

QJsonObject cancelledParams(qint64 id, MCPError::Kind kind) {
    // The caller passes only timeout or cancelled, so whatever is not a timeout is the user's
    // stop.
    const QString reason = kind == MCPError::Kind::timeout ? QStringLiteral("The request timed out")
                                                           : QStringLiteral("The user stopped it");
    return QJsonObject{{QStringLiteral("requestId"), id}, {QStringLiteral("reason"), reason}};
}

} // namespace

QCoro::Task<MCPResult<JSONRPCResponse>> MCPConnection::request(qint64 id, QString method,
                                                               std::optional<QJsonObject> params,
                                                               Clock::Duration timeout,
                                                               CancellationToken cancellation) {
    // The request stays with the transport it started on. If the connection gets another one
    // meanwhile, the request does not move to it.
    const std::shared_ptr<MCPTransport> transport = transport_;
    if (!transport) {
        co_return std::unexpected(MCPError::notConnected());
    }
    const auto self = shared_from_this();
    // The transport's wait goes on by itself; a cancel answers the caller first.
    QCoro::Task<MCPResult<JSONRPCResponse>> answering =
        unlessCancelled(transport->sendRequest(id, method, params, timeout), std::move(cancellation),
                        MCPResult<JSONRPCResponse>(std::unexpected(MCPError::cancelled())));
    MCPResult<JSONRPCResponse> reply = co_await answering;
    // The session is renewed only while this transport is still the connection's own; after a
    // disconnect the caller gets the sessionExpired error as it is.
    if (!reply && reply.error().kind == MCPError::Kind::sessionExpired && transport_ == transport) {
        // The server forgot the session (it restarted, or dropped it): one new
        // handshake on the same link, then the request once more.
        qCInfo(mcpLogger, "MCP server %s ended the session; initializing again", qUtf8Printable(config_.id));
        const MCPResult<MCPInitializeResult> again = co_await initialize(transport);
        if (!again) {
            co_return std::unexpected(again.error());
        }
        // The second try gets a fresh id, while the parameters keep the first one as their
        // progress token. callTool() still has its handler under that token, so progress goes on
        // arriving. There is no third try: a session that expires again is reported to the caller.
        reply = co_await transport->sendRequest(nextRequestId_++, method, params, timeout);
    }
    if (!reply &&
        (reply.error().kind == MCPError::Kind::timeout || reply.error().kind == MCPError::Kind::cancelled)) {
        // Given up alone: the server may stop its work, and the link stays.
        co_await transport->sendNotification(QStringLiteral("notifications/cancelled"),
                                             cancelledParams(id, reply.error().kind));
    }
    co_return reply;
}

// A changed list drops just its own cache. Tools are fetched again at once, because toolsChanged_
// is told about them; resources and prompts wait for the next call that wants them.
void MCPConnection::handleNotification(const QString& method, const QJsonObject& params) {
    if (method == u"notifications/tools/list_changed") {
        cachedTools_.reset();
        relistTools();
    } else if (method == u"notifications/resources/list_changed") {
        cachedResources_.reset();
    } else if (method == u"notifications/prompts/list_changed") {
        cachedPrompts_.reset();
    } else if (method == u"notifications/progress") {
        const QJsonValue token = params.value(QStringLiteral("progressToken"));
        // Entries exist only while their call runs, so progress that comes late finds no handler
        // and is dropped. A missing token or a text one such as "7" is looked up as -1.
        const auto handler = progressHandlers_.find(token.toInteger(-1));
        // callTool() registers an entry even when its caller gave no handler, so the stored
        // function may be empty and has to be tested before it is called.
        if (handler != progressHandlers_.end() && handler->second &&
            params.value(QStringLiteral("progress")).isDouble()) {
            MCPProgress progress{params.value(QStringLiteral("progress")).toDouble(), std::nullopt,
                                 std::nullopt};
            if (const QJsonValue total = params.value(QStringLiteral("total")); total.isDouble()) {
                progress.total = total.toDouble();
            }
            if (const QJsonValue message = params.value(QStringLiteral("message")); message.isString()) {
                progress.message = message.toString();
            }
            handler->second(progress);
        }
    } else if (method == u"notifications/message") {
        logServerMessage(config_.id, params);
    }
}

// Started without being awaited, so it holds the connection itself. listTools() fills the cache
// before toolsChanged_ runs, which lets the listener's own listTools() be answered without another
// request. If the fetch fails, nothing is told and the cache stays empty, so the next listTools()
// asks again.
QCoro::Task<> MCPConnection::relistTools() {
    const auto self = shared_from_this();
    const MCPResult<QList<MCPToolDefinition>> tools = co_await listTools();
    // A list that comes back after the close is no news: telling it would have
    // the pool connect a server that was closed.
    if (tools && toolsChanged_ && state_.kind != MCPConnectionState::Kind::disconnected) {
        toolsChanged_();
    }
}

QStringList MCPConnection::errorOutput() const {
    return transport_ ? transport_->errorOutput() : QStringList();
}

// Records a failure only for the link in use. A null pointer means the transport is already gone,
// a different one that it was replaced, and a disconnected state that the end was wanted.
// transport_ is left in place, so errorOutput() can still give the server's last lines after the
// failure.
void MCPConnection::breakWith(const std::shared_ptr<MCPTransport>& transport, const MCPError& error) {
    if (!transport || transport != transport_ || state_.kind == MCPConnectionState::Kind::disconnected) {
        return;
    }
    state_ = MCPConnectionState::failed(error.description());
}

// transport_, state_ and the caches are cleared before the first co_await. Requests and handshakes
// that wake up while the transport closes therefore already see the connection as given up, and do
// not mark it failed or renew its session.
QCoro::Task<> MCPConnection::disconnect() {
    const auto self = shared_from_this();
    std::shared_ptr<MCPTransport> transport = std::move(transport_);
    transport_.reset();
    state_ = {MCPConnectionState::Kind::disconnected, {}};
    cachedTools_.reset();
    cachedResources_.reset();
    cachedPrompts_.reset();
    if (transport) {
        transport->setEndedHandler(nullptr);
        co_await transport->close();
    }
    // A connect under way finds itself disconnected and closes what it made;
    // waited for, so that no child it started outlives the close.
    if (connecting_) {
        const OneShot<MCPResult<void>> underWay = *connecting_;
        co_await underWay.wait();
    }
}

// Follows the cursors and gathers the elements of the pages in order. The result is empty when the
// first page holds no array under `key`; listTools() treats that as an error, the other two lists
// as nothing on offer. A request that fails on a later page fails the whole list, and the elements
// gathered before it are dropped.
QCoro::Task<MCPResult<std::optional<QList<AnyCodableValue>>>> MCPConnection::requestAllPages(QString method,
                                                                                             QString key) {
    const auto self = shared_from_this();
    QList<AnyCodableValue> elements;
    QSet<QString> cursorsSent;
    std::optional<QJsonObject> params;
    // When the page limit is reached, the loop simply ends and the elements gathered so far are
    // returned as the list.
    for (int page = 0; page < kMaxListPages; ++page) {
        const MCPResult<JSONRPCResponse> reply = co_await request(method, params, kListTimeout);
        if (!reply) {
            co_return std::unexpected(reply.error());
        }
        const bool isObject = reply->result && reply->result->kind() == AnyCodableValue::Kind::object;
        const AnyCodableValue* list = isObject ? &reply->result->member(key) : nullptr;
        if (!list || list->kind() != AnyCodableValue::Kind::array) {
            if (page == 0) {
                co_return std::nullopt;
            }
            // A later page that lost its list ends the list with what came before.
            qCWarning(mcpLogger, "Page %d of the %s of MCP server %s holds no list", page + 1,
                      qUtf8Printable(key), qUtf8Printable(config_.id));
            break;
        }
        elements.append(list->toArray());
        const AnyCodableValue& next = reply->result->member(QStringLiteral("nextCursor"));
        if (next.kind() != AnyCodableValue::Kind::string) {
            break;
        }
        // If page 1 names cursor "a", page 2 "b" and page 3 "a" again, the loop stops here with
        // the elements of all three pages.
        if (cursorsSent.contains(next.toString())) {
            qCWarning(mcpLogger, "MCP server %s repeats a cursor of its %s; the list ends there",
                      qUtf8Printable(config_.id), qUtf8Printable(key));
            break;
        }
        cursorsSent.insert(next.toString());
        params = QJsonObject{{QStringLiteral("cursor"), next.toString()}};
    }
    co_return std::optional(std::move(elements));
}

QCoro::Task<MCPResult<QList<MCPToolDefinition>>> MCPConnection::listTools() {
    if (cachedTools_) {
        // A value made here: handing the cache itself to the task's result would
        // move the list out of it.
        co_return MCPResult<QList<MCPToolDefinition>>(*cachedTools_);
    }
    const auto self = shared_from_this();
    const MCPResult<std::optional<QList<AnyCodableValue>>> pages =
        co_await requestAllPages(QStringLiteral("tools/list"), QStringLiteral("tools"));
    if (!pages) {
        co_return std::unexpected(pages.error());
    }
    // A server asked for its tools has to send the array; without one the call fails and nothing
    // is cached.
    if (!*pages) {
        co_return std::unexpected(MCPError::invalidResponse(QStringLiteral("Missing tools array")));
    }
    QList<MCPToolDefinition> tools = decodedElements<MCPToolDefinition>(
        **pages, QStringLiteral("tools"), config_.id,
        [](const QJsonValue& v, const QString& p) { return decodeMCPToolDefinition(v, p); });
    cachedTools_ = tools;
    co_return tools;
}

// Separates two sorts of failure. A request that got no reply, or a result that does not decode,
// comes back as an MCPError. An error the server itself replied with becomes an ordinary tool
// result: "Unknown tool" turns into the text "Error: Unknown tool" with the flag after it set to
// true.
QCoro::Task<MCPResult<MCPToolResult>> MCPConnection::callTool(QString name, QJsonObject arguments,
                                                              CancellationToken cancellation,
                                                              ProgressHandler progress) {
    const auto self = shared_from_this();
    const qint64 id = nextRequestId_++;
    // The request's own id is its progress token: unique among the calls running.
    const QJsonObject params{{QStringLiteral("name"), name},
                             {QStringLiteral("arguments"), arguments},
                             {QStringLiteral("_meta"), QJsonObject{{QStringLiteral("progressToken"), id}}}};
    // Registered before the request goes out, so that the first progress message already finds it.
    // No return lies between here and the erase, so the entry goes whether the call succeeds,
    // fails, times out or is cancelled.
    progressHandlers_.emplace(id, std::move(progress));
    const MCPResult<JSONRPCResponse> reply =
        co_await request(id, QStringLiteral("tools/call"), params, kCallTimeout, std::move(cancellation));
    progressHandlers_.erase(id);
    if (!reply) {
        co_return std::unexpected(reply.error());
    }
    if (reply->error) {
        co_return MCPToolResult{
            {MCPContentBlock{MCPContentBlock::Text{QStringLiteral("Error: ") + reply->error->message}}},
            true,
            std::nullopt};
    }
    if (!reply->result) {
        co_return MCPToolResult{
            {MCPContentBlock{MCPContentBlock::Text{QStringLiteral("No content returned")}}},
            false,
            std::nullopt};
    }
    Decoded<MCPToolResult> result = decodeMCPToolResult(*reply->result, QStringLiteral("result"));
    if (!result) {
        co_return std::unexpected(decodingFailure(result.error()));
    }
    for (const QString& dropped : result->droppedBlocks) {
        qCWarning(mcpLogger, "Left out a content block of tool %s of MCP server %s: %s", qUtf8Printable(name),
                  qUtf8Printable(config_.id), qUtf8Printable(dropped));
    }
    co_return std::move(*result);
}

QCoro::Task<MCPResult<QList<MCPResource>>> MCPConnection::listResources() {
    if (cachedResources_) {
        co_return MCPResult<QList<MCPResource>>(*cachedResources_);
    }
    const auto self = shared_from_this();
    const MCPResult<std::optional<QList<AnyCodableValue>>> pages =
        co_await requestAllPages(QStringLiteral("resources/list"), QStringLiteral("resources"));
    if (!pages) {
        co_return std::unexpected(pages.error());
    }
    // No array is taken as a server without resources. This empty answer is not cached, so the
    // next call asks again, whereas an empty array that was really sent is cached.
    if (!*pages) {
        co_return QList<MCPResource>();
    }
    QList<MCPResource> resources = decodedElements<MCPResource>(
        **pages, QStringLiteral("resources"), config_.id,
        [](const QJsonValue& v, const QString& p) { return decodeMCPResource(v, p); });
    cachedResources_ = resources;
    co_return resources;
}

QCoro::Task<MCPResult<QList<MCPPrompt>>> MCPConnection::listPrompts() {
    if (cachedPrompts_) {
        co_return MCPResult<QList<MCPPrompt>>(*cachedPrompts_);
    }
    const auto self = shared_from_this();
    const MCPResult<std::optional<QList<AnyCodableValue>>> pages =
        co_await requestAllPages(QStringLiteral("prompts/list"), QStringLiteral("prompts"));
    if (!pages) {
        co_return std::unexpected(pages.error());
    }
    // As with resources, a missing array gives an empty list that is not cached.
    if (!*pages) {
        co_return QList<MCPPrompt>();
    }
    QList<MCPPrompt> prompts = decodedElements<MCPPrompt>(
        **pages, QStringLiteral("prompts"), config_.id,
        [](const QJsonValue& v, const QString& p) { return decodeMCPPrompt(v, p); });
    cachedPrompts_ = prompts;
    co_return prompts;
}

} // namespace tolva
