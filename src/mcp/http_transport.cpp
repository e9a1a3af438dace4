/*
 * Carries the JSON-RPC messages of an MCP connection over HTTP. Outgoing messages are POSTs; a
 * request is answered by a JSON body or by an event stream, and a GET stream brings what the
 * server sends by itself or resumes a broken-off answer. sendRequest puts a one-shot result into
 * waiting_ under the request's id and suspends on it; settle takes it out again, so the first
 * outcome wins, whichever path it came by. The session id, protocol version and retry time are
 * shared by all exchanges. Once fail() has set closed_, new requests are refused and no stream is
 * opened.
 */
#include "mcp/http_transport.h"

#include "mcp/incoming_message.h"
#include "mcp/mcp_logger.h"
#include "mcp/sse_event_reader.h"
#include "mcp/wire/mcp_protocol.h"
#include "providers/reply_watch.h"
#include "providers/streamed_request.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace tolva {

namespace {

const QByteArray kSessionHeader = QByteArrayLiteral("MCP-Session-ID");
const QByteArray kAcceptBoth = QByteArrayLiteral("application/json, text/event-stream");
const QByteArray kAcceptStream = QByteArrayLiteral("text/event-stream");
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;

// None when no HTTP answer came at all, such as a refused connection; callers take that as a
// transport failure, unlike a 4xx or 5xx.
std::optional<int> httpStatus(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? std::optional(status.toInt()) : std::nullopt;
}

// Compares only the start, since parameters may follow the type, as in text/event-stream;
// charset=utf-8.
bool isEventStream(const QNetworkReply& reply) {
    return reply.header(QNetworkRequest::ContentTypeHeader)
        .toString()
        .trimmed()
        .startsWith(u"text/event-stream", Qt::CaseInsensitive);
}

MCPError transportFailure(const QNetworkReply& reply) {
    return MCPError::transportError(
        StreamedRequest::urlError(reply.error(), reply.url().host()).description());
}

bool validEndpoint(const QString& endpoint) {
    const QUrl url(endpoint, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && (url.scheme() == u"http" || url.scheme() == u"https");
}

void dropReply(QPointer<QNetworkReply>& reply) {
    if (reply) {
        // Must come before abort(), which emits finished at once: the handlers would otherwise run
        // while their owner is being destroyed.
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
}

} // namespace

// One POST in flight. The reply object is deleted with the exchange.
struct HTTPTransport::Exchange {
    QPointer<QNetworkReply> reply;
    // A JSON answer as it comes, in the pieces it came in (joined once, at
    // its end, so it is never copied while it grows); never more than
    // kMaxBodyBytes.
    QList<QByteArray> body;
    qsizetype bodySize = 0;
    // False once the total passes the bound; a body of exactly kMaxBodyBytes is still taken. The
    // total is kept after the pieces are dropped, so later pieces are refused as well.
    bool takeBodyPiece(QByteArray piece) {
        bodySize += piece.size();
        if (bodySize > kMaxBodyBytes) {
            body.clear();
            return false;
        }
        if (!piece.isEmpty()) {
            body.append(std::move(piece));
        }
        return true;
    }
    QByteArray wholeBody() {
        QByteArray whole;
        whole.reserve(bodySize);
        for (const QByteArray& piece : std::exchange(body, {})) {
            whole.append(piece);
        }
        return whole;
    }
    // Writes to lastEventId through a reference, so the exchange must not move while the reader
    // lives; it is held on the heap for that.
    std::unique_ptr<SSEEventReader> events;
    std::optional<QByteArray> lastEventId;
    std::unique_ptr<ClockTimer> deadline;
    ~Exchange() { dropReply(reply); }
};

// One GET stream: the server's own, or one that resumes a POST stream.
struct HTTPTransport::Stream {
    QPointer<QNetworkReply> reply;
    std::unique_ptr<SSEEventReader> events;
    std::optional<QByteArray> lastEventId;
    // The id of the request whose reply this stream is to bring; empty for the server's own
    // stream.
    std::optional<qint64> resumes;
    // Connections in a row that ended without an event.
    int failures = 0;
    bool gotEvent = false;
    std::unique_ptr<ClockTimer> reopen;
    ~Stream() { dropReply(reply); }
};

HTTPTransport::HTTPTransport(QString url, Clock& clock, MCPRequestHeaders headers)
    : endpoint_(std::move(url)), clock_(clock), headers_(std::move(headers)),
      network_(std::make_unique<QNetworkAccessManager>()) {}

HTTPTransport::~HTTPTransport() {
    // No reply still in flight may call back into a transport half gone.
    for (QObject* reply : network_->children()) {
        reply->disconnect();
    }
    // Callers still suspended in sendRequest get an error instead of waiting on a transport that
    // is gone.
    fail(MCPError::transportError(QStringLiteral("Connection closed")));
}

QNetworkRequest HTTPTransport::request(const QByteArray& accept) const {
    QNetworkRequest request{QUrl(endpoint_)};
    // The configured headers go in first, so those set below replace any of the same name.
    for (const auto& [name, value] : headers_) {
        request.setRawHeader(name, value);
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Streamable servers refuse a POST that does not take both forms.
    request.setRawHeader(QByteArrayLiteral("Accept"), accept);
    if (protocolVersion_) {
        request.setRawHeader(QByteArrayLiteral("MCP-Protocol-Version"), *protocolVersion_);
    }
    if (sessionId_) {
        request.setRawHeader(kSessionHeader, *sessionId_);
    }
    return request;
}

void HTTPTransport::watchSession(QNetworkReply* reply) {
    // The session id counts from the headers on, whatever the status and body.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply] {
        // An answer without the header leaves the known session alone; one with another id
        // replaces it.
        if (reply->hasRawHeader(kSessionHeader)) {
            sessionId_ = reply->rawHeader(kSessionHeader);
        }
    });
}

// The one place where a single request gets its outcome. An id no longer waiting is ignored, so a
// reply, the deadline and the finish handler may all come here in any order.
void HTTPTransport::settle(qint64 id, MCPResult<JSONRPCResponse> outcome) {
    const auto found = waiting_.find(id);
    if (found == waiting_.end()) {
        return;
    }
    OneShot<MCPResult<JSONRPCResponse>> shot = found->second;
    // Erased before the outcome is set, so code woken by it already finds the id free.
    waiting_.erase(found);
    shot.set(std::move(outcome));
}

void HTTPTransport::handleMessage(QByteArrayView message) {
    IncomingMessage::Message incoming = IncomingMessage::classify(message);
    if (auto* reply = std::get_if<IncomingMessage::Reply>(&incoming)) {
        settle(reply->id, std::move(reply->response));
    } else if (const auto* asked = std::get_if<IncomingMessage::ServerRequest>(&incoming)) {
        // The answer to a server's request travels as a POST of its own. Nothing waits for its
        // result; the reply only deletes itself when done.
        QNetworkReply* const answer =
            network_->post(request(kAcceptBoth), IncomingMessage::answer(*asked, roots()));
        QObject::connect(answer, &QNetworkReply::finished, answer, &QObject::deleteLater);
    } else if (const auto* notification = std::get_if<IncomingMessage::Notification>(&incoming)) {
        notifyNotification(notification->method, notification->params);
    }
}

// The reader keeps references to both arguments, so they must live as long as it does; callers
// pass members of the exchange or stream that owns the reader.
std::unique_ptr<SSEEventReader> HTTPTransport::eventReader(std::optional<QByteArray>& lastEventId,
                                                           bool* gotEvent) {
    return std::make_unique<SSEEventReader>([this, &lastEventId, gotEvent](SSEEvent event) {
        if (gotEvent) {
            *gotEvent = true;
        }
        // An event without an id leaves the last one standing, so a resume still names the latest
        // known position.
        if (event.id) {
            lastEventId = event.id;
        }
        if (event.retryMilliseconds) {
            retry_ = std::chrono::milliseconds(*event.retryMilliseconds);
        }
        if (event.type == "message") {
            handleMessage(event.data);
        }
        // Handling the message may have closed the transport; the reader is told so with false.
        return !closed_;
    });
}

void HTTPTransport::fail(const MCPError& error) {
    // Set before any waiter is woken, so a caller that tries again at once is refused.
    closed_ = true;
    streams_.clear();
    // The map is moved out first: code woken by one outcome may reach waiting_, which must not be
    // the map being walked.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& [id, shot] : waiting) {
        shot.set(std::unexpected(error));
    }
}

// An oversized event ends the whole connection, while an oversized body in bodyTooLarge fails just
// its own request.
void HTTPTransport::overflowed() {
    if (closed_) {
        return;
    }
    qCCritical(mcpLogger, "MCP server at %s sent an event of more than %lld bytes; the connection ends",
               qUtf8Printable(endpoint_), static_cast<long long>(SSEEventReader::kMaxEventBytes));
    const MCPError error =
        MCPError::transportError(QStringLiteral("The server sent a message of more than 16 MiB"));
    // Fails the waiters before reporting the end, so whoever is notified finds the transport
    // closed and no request pending.
    fail(error);
    notifyEnded(error);
}

void HTTPTransport::bodyTooLarge(qint64 id, QNetworkReply* reply) {
    // The declared length and the bytes read are checked separately, and both can lead here; the
    // second time the id is gone.
    if (!waiting_.contains(id)) {
        return;
    }
    qCCritical(mcpLogger,
               "MCP server at %s answered request %lld with more than %lld bytes; the request fails",
               qUtf8Printable(endpoint_), static_cast<long long>(id), static_cast<long long>(kMaxBodyBytes));
    // The rest is not read; the link and its session stay for the next request.
    reply->disconnect();
    // The abort emits finished at once. With the handlers disconnected that goes unheard, which is
    // why the request is settled by hand below.
    reply->abort();
    settle(id, std::unexpected(MCPError::transportError(
                   QStringLiteral("The server sent a message of more than 16 MiB"))));
}

QCoro::Task<MCPResult<JSONRPCResponse>> HTTPTransport::sendRequest(qint64 id, QString method,
                                                                   std::optional<QJsonObject> params,
                                                                   Clock::Duration timeout) {
    if (!validEndpoint(endpoint_)) {
        co_return std::unexpected(MCPError::transportError(QStringLiteral("Invalid URL: ") + endpoint_));
    }
    if (closed_) {
        co_return std::unexpected(MCPError::transportError(QStringLiteral("Connection closed")));
    }
    // Without this a second request with the same id would share the first one's slot, and one
    // reply would answer both.
    if (waiting_.contains(id)) {
        co_return std::unexpected(
            MCPError::transportError(QStringLiteral("Request id %1 is already in use").arg(id)));
    }
    // Creates the entry and keeps a copy to wait on. It has to exist before the POST goes out,
    // because the handlers take a missing entry to mean that the request is settled.
    const OneShot<MCPResult<JSONRPCResponse>> outcome = waiting_[id];
    // Noted before sending, since the answer's own headers may set a session id, and a 404 means
    // an expired session only for a request that had one.
    const bool heldSession = sessionId_.has_value();
    auto exchange = std::make_unique<Exchange>();
    // The handlers use this plain pointer. It stays valid because the coroutine holds the exchange
    // until the outcome is there, and ~Exchange disconnects the reply.
    Exchange* const x = exchange.get();
    QNetworkReply* const reply =
        network_->post(request(kAcceptBoth), JSONRPCMessage::request(id, method, params));
    x->reply = reply;
    limitReadAhead(*reply, kReadAheadBytes);
    watchSession(reply);
    x->events = eventReader(x->lastEventId, nullptr);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply, id] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared length over the bound is refused before the body is read; a body without one
        // is caught while it is read.
        if (!isEventStream(*reply) && length.isValid() && length.toLongLong() > kMaxBodyBytes) {
            bodyTooLarge(id, reply);
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, x, reply, id] {
        if (!isEventStream(*reply)) {
            // Held as it comes, up to the bound: a server that answers without
            // end cannot fill the memory.
            if (!x->takeBodyPiece(reply->readAll())) {
                bodyTooLarge(id, reply);
            }
            return;
        }
        x->events->feed(reply->readAll());
        if (x->events->overflowed()) {
            overflowed();
        }
    });
    onceFinished(reply, reply, [this, x, reply, id, heldSession] {
        // Settled before the reply finished: by an event, the deadline or the size bound.
        if (!waiting_.contains(id)) {
            return;
        }
        const std::optional<int> status = httpStatus(*reply);
        if (!status) {
            settle(id, std::unexpected(transportFailure(*reply)));
            return;
        }
        if (isEventStream(*reply)) {
            // Bytes that came with the end may hold the reply itself, so the reader gets them
            // first and waiting_ is looked at again afterwards.
            x->events->feed(reply->readAll());
            x->events->finish();
            if (!waiting_.contains(id)) {
                return;
            }
            // Only a stream that gave an event id can be resumed. The request stays in waiting_,
            // and its original deadline goes on running meanwhile.
            if (x->lastEventId && !closed_) {
                // The server ended the stream early on purpose: the reply follows
                // on a stream that resumes this one.
                openStream(x->lastEventId, id);
                return;
            }
            settle(id,
                   std::unexpected(MCPError::invalidResponse(
                       QStringLiteral("the event stream ended without the reply (HTTP %1)").arg(*status))));
            return;
        }
        if (*status == kNotFound && heldSession) {
            // Forgotten so that the next request goes out without the dead id; the caller learns
            // of it through the sessionExpired error.
            sessionId_.reset();
            settle(id, std::unexpected(MCPError::sessionExpired()));
            return;
        }
        // Whatever the status: a 4xx or 5xx whose body is a JSON-RPC reply is that reply.
        if (!x->takeBodyPiece(reply->readAll())) {
            bodyTooLarge(id, reply);
            return;
        }
        const QByteArray body = x->wholeBody();
        const JsonReadResult read = readJsonValue(body);
        // A refusal carries its status as the error code, so a caller can tell a 401 from a 403. A
        // 5xx without JSON stays an invalid response.
        const bool refused = *status >= 400 && *status < 500;
        if (!read.value) {
            MCPError error = MCPError::invalidResponse(
                QStringLiteral("HTTP %1 with a body that is not JSON (%2)").arg(*status).arg(read.error));
            if (refused) {
                error = MCPError::transportError(QStringLiteral("HTTP %1").arg(*status));
                error.code = *status;
            }
            settle(id, std::unexpected(error));
            return;
        }
        IncomingMessage::Message message = IncomingMessage::classify(*read.value);
        if (auto* answer = std::get_if<IncomingMessage::Reply>(&message)) {
            // A plain JSON body must answer the request that was posted: a reply for 6 to request
            // 7 fails request 7 and is not handed to 6.
            if (answer->id != id) {
                settle(id,
                       std::unexpected(MCPError::invalidResponse(
                           QStringLiteral("the reply is for request %1, not %2").arg(answer->id).arg(id))));
            } else {
                settle(id, std::move(answer->response));
            }
            return;
        }
        // A reply that names no request (an error about a request the server could
        // not read) is still the answer to the one request of this exchange.
        Decoded<JSONRPCResponse> decoded = decodeJSONRPCResponse(*read.value);
        if (!decoded) {
            settle(id, std::unexpected(MCPError::invalidResponse(decoded.error().description())));
        } else if (std::holds_alternative<IncomingMessage::ServerRequest>(message) ||
                   (decoded->id && std::holds_alternative<QString>(*decoded->id))) {
            // A request from the server, or a reply whose id is text while the ids sent here are
            // numbers, does not answer what was asked.
            MCPError error =
                MCPError::invalidResponse(QStringLiteral("HTTP %1 without a reply").arg(*status));
            if (refused) {
                error.code = *status;
            }
            settle(id, std::unexpected(error));
        } else {
            settle(id, std::move(*decoded));
        }
    });
    // One deadline for the whole request, including the time spent on a resumed stream. If the
    // reply came first, settle finds no entry and does nothing.
    x->deadline = clock_.schedule(timeout, [this, id] { settle(id, std::unexpected(MCPError::timeout())); });
    co_return co_await outcome.wait();
}

QCoro::Task<MCPResult<void>> HTTPTransport::sendNotification(QString method,
                                                             std::optional<QJsonObject> params) {
    // On a closed transport or a bad address the notification is dropped and success is returned,
    // so callers see no error.
    if (!validEndpoint(endpoint_) || closed_) {
        co_return MCPResult<void>();
    }
    auto exchange = std::make_unique<Exchange>();
    QNetworkReply* const reply =
        network_->post(request(kAcceptBoth), JSONRPCMessage::notification(method, params));
    exchange->reply = reply;
    watchSession(reply);
    OneShot<MCPResult<void>> sent;
    onceFinished(reply, reply, [reply, sent]() mutable {
        // Any HTTP status counts as delivered, a 4xx or 5xx too; only a missing status is a
        // failure.
        if (!httpStatus(*reply)) {
            sent.set(std::unexpected(transportFailure(*reply)));
        } else {
            sent.set(MCPResult<void>());
        }
    });
    exchange->deadline = clock_.schedule(
        kNotificationTimeout, [sent]() mutable { sent.set(std::unexpected(MCPError::timeout())); });
    co_return co_await sent.wait();
}

void HTTPTransport::agreed(const QString& protocolVersion) {
    protocolVersion_ = protocolVersion.toUtf8();
}

void HTTPTransport::initialized() {
    // A new session (after the server forgot the old one) has a stream of its own.
    std::erase_if(streams_, [](const std::unique_ptr<Stream>& stream) { return !stream->resumes; });
    // The 405 that set this belonged to the earlier session, so the new one is asked again.
    // Resumed streams were kept above because requests may still wait on them.
    noServerStream_ = false;
    openStream(std::nullopt, std::nullopt);
}

void HTTPTransport::openStream(std::optional<QByteArray> lastEventId, std::optional<qint64> resumes) {
    // A server that offers no stream of its own may still resume a POST stream, so the flag does
    // not hold those back.
    if (closed_ || (!resumes && noServerStream_)) {
        return;
    }
    auto owned = std::make_unique<Stream>();
    // Timers and handlers keep this pointer; it stays valid while streams_ grows, since the vector
    // moves the owners and not the streams.
    Stream* const stream = owned.get();
    stream->lastEventId = std::move(lastEventId);
    stream->resumes = resumes;
    streams_.push_back(std::move(owned));
    // A resumed stream waits the server's retry time first, as it asked.
    if (resumes) {
        stream->reopen = clock_.schedule(retry_, [this, stream] { connectStream(stream); });
    } else {
        connectStream(stream);
    }
}

void HTTPTransport::connectStream(Stream* stream) {
    QNetworkRequest get = request(kAcceptStream);
    // Set on a resumed stream and on a reopened one that has seen an event id; it tells the server
    // after which event to go on.
    if (stream->lastEventId) {
        get.setRawHeader(QByteArrayLiteral("Last-Event-ID"), *stream->lastEventId);
    }
    dropReply(stream->reply);
    QNetworkReply* const reply = network_->get(get);
    stream->reply = reply;
    // A new reader for each connection, so half an event from a broken one is not joined to the
    // next. The last event id lives in the stream and survives.
    stream->events = eventReader(stream->lastEventId, &stream->gotEvent);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, stream, reply] {
        // The body of an error page is not fed to the reader; the finish handler judges the
        // status.
        if (httpStatus(*reply) != 200 || !isEventStream(*reply)) {
            return;
        }
        stream->events->feed(reply->readAll());
        if (stream->events->overflowed()) {
            overflowed();
        }
    });
    onceFinished(reply, reply, [this, stream, reply] {
        const std::optional<int> status = httpStatus(*reply);
        if (status == 200 && isEventStream(*reply)) {
            stream->events->feed(reply->readAll());
            stream->events->finish();
        }
        // A closed transport has dropped its streams and opens none again, so `stream` is not used
        // past this point.
        if (closed_) {
            return;
        }
        // With 405 the server says it offers no stream of its own. That is a normal answer, so it
        // is remembered, not retried.
        if (status == kMethodNotAllowed && !stream->resumes) {
            noServerStream_ = true;
            forgetStream(stream);
            return;
        }
        streamEnded(stream);
    });
}

void HTTPTransport::forgetStream(Stream* stream) {
    // Not destroyed inside its own reply's signal: later.
    auto found =
        std::find_if(streams_.begin(), streams_.end(), [stream](const auto& s) { return s.get() == stream; });
    if (found == streams_.end()) {
        return;
    }
    std::unique_ptr<Stream> owned = std::move(*found);
    streams_.erase(found);
    if (owned->reply) {
        owned->reply->disconnect();
        owned->reply->deleteLater();
        // Cleared so that ~Stream finds no reply to abort; the object itself goes through
        // deleteLater.
        owned->reply = nullptr;
    }
}

void HTTPTransport::streamEnded(Stream* stream) {
    // The reply came or the request ended some other way, so nobody needs the resumed stream.
    if (stream->resumes && !waiting_.contains(*stream->resumes)) {
        forgetStream(stream);
        return;
    }
    // One event in a connection clears the count: endings with an event, without and without again
    // give 0, 1 and 2.
    stream->failures = stream->gotEvent ? 0 : stream->failures + 1;
    stream->gotEvent = false;
    if (stream->failures >= kMaxStreamFailures) {
        qCWarning(mcpLogger, "The event stream of MCP server %s keeps failing; it is not opened again",
                  qUtf8Printable(endpoint_));
        // A request that waits on this stream would otherwise hang until its deadline. The
        // server's own stream has no waiter and just goes, while POSTs carry on.
        if (stream->resumes) {
            settle(*stream->resumes, std::unexpected(MCPError::transportError(
                                         QStringLiteral("the stream of the reply broke"))));
        }
        forgetStream(stream);
        return;
    }
    // A stream that ended cleanly is reopened too, after the same wait as a broken one.
    stream->reopen = clock_.schedule(retry_, [this, stream] { connectStream(stream); });
}

QCoro::Task<> HTTPTransport::close() {
    if (closed_) {
        co_return;
    }
    // Comes before the DELETE, so pending callers are released at once and not after the server's
    // answer.
    fail(MCPError::transportError(QStringLiteral("Connection closed")));
    // Without a session there is nothing for the server to free.
    if (!sessionId_ || !validEndpoint(endpoint_)) {
        co_return;
    }
    // The server may free the session at once; one that does not answer in time
    // forgets it by itself.
    QPointer<QNetworkReply> reply =
        network_->sendCustomRequest(request(kAcceptBoth), QByteArrayLiteral("DELETE"));
    // Only after the DELETE was built, because request() takes the session header from this
    // member.
    sessionId_.reset();
    OneShot<bool> done;
    onceFinished(reply, reply, [done]() mutable { done.set(true); });
    // Bounds the wait at five seconds. Which of the two came first does not matter, as the value
    // is not read.
    const auto deadline = clock_.schedule(std::chrono::seconds(5), [done]() mutable { done.set(false); });
    co_await done.wait();
    // Aborts a DELETE that is still running after the deadline.
    dropReply(reply);
}

} // namespace tolva
