/*
 * Carries messages over two HTTP channels: a long GET whose events bring everything the server
 * says, and one POST for each message sent. open() starts the GET and waits until the reader has
 * seen the "endpoint" event, the stream has finished or the deadline has passed. From then on the
 * reader passes "message" events to receive(), and writeMessage() posts to endpoint_. The reply's
 * handlers hold a plain pointer to the transport, so both the destructor and close() cut them off
 * before they abort the stream.
 */
#include "mcp/legacy_sse_transport.h"

#include "mcp/mcp_logger.h"
#include "mcp/one_shot.h"
#include "mcp/sse_event_reader.h"
#include "providers/reply_watch.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace tolva {

namespace {

const QString kConnectionClosed = QStringLiteral("Connection closed");

} // namespace

LegacySSETransport::LegacySSETransport(Clock& clock)
    : MessageStreamTransport(clock), network_(std::make_unique<QNetworkAccessManager>()) {}

LegacySSETransport::~LegacySSETransport() {
    if (stream_) {
        // abort() emits finished(), whose handler would call into an object that is being
        // destroyed.
        stream_->disconnect();
        stream_->abort();
    }
}

QNetworkRequest LegacySSETransport::request(const QUrl& url) const {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers_) {
        request.setRawHeader(name, value);
    }
    return request;
}

QCoro::Task<MCPShared<LegacySSETransport>>
LegacySSETransport::open(QString url, Clock& clock, Clock::Duration timeout, MCPRequestHeaders headers) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (parsed.scheme() != u"http" && parsed.scheme() != u"https")) {
        co_return MCPShared<LegacySSETransport>::failure(
            MCPError::transportError(QStringLiteral("Invalid URL: ") + url));
    }
    auto transport = std::make_shared<LegacySSETransport>(clock);
    // The reader belongs to the transport and holds this callback, so a shared pointer in it would
    // form a cycle that keeps both alive.
    LegacySSETransport* const self = transport.get();
    transport->headers_ = std::move(headers);
    OneShot<std::optional<MCPError>> opened;
    transport->events_ = std::make_unique<SSEEventReader>([self, parsed, opened](SSEEvent event) mutable {
        if (event.type == "endpoint" && self->endpoint_.isEmpty()) {
            const QUrl endpoint = parsed.resolved(QUrl(QString::fromUtf8(event.data.trimmed())));
            // Messages go only to the server the user configured.
            if (endpoint.scheme() != parsed.scheme() || endpoint.host() != parsed.host() ||
                endpoint.port() != parsed.port()) {
                opened.set(
                    MCPError::invalidResponse(QStringLiteral("the server names an endpoint elsewhere")));
                return false;
            }
            self->endpoint_ = endpoint;
            opened.set(std::nullopt);
        } else if (event.type == "message" && !self->endpoint_.isEmpty()) {
            self->receive(event.data);
        }
        return true;
    });
    QNetworkRequest request = transport->request(parsed);
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream"));
    QNetworkReply* const reply = transport->network_->get(request);
    transport->stream_ = reply;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [self, reply] {
        self->events_->feed(reply->readAll());
        if (self->events_->overflowed()) {
            qCCritical(mcpLogger,
                       "MCP server at %s sent an event of more than %lld bytes; the connection ends",
                       qUtf8Printable(reply->url().toString()),
                       static_cast<long long>(SSEEventReader::kMaxEventBytes));
            // Disconnected first, so that the abort does not run the finished handler and report a
            // plain "Connection closed" in place of the real reason.
            reply->disconnect();
            reply->abort();
            self->endStream(
                MCPError::transportError(QStringLiteral("The server sent a message of more than 16 MiB")),
                true);
        }
    });
    // Serves both phases: before the endpoint is known it wakes open() with a failure, and
    // afterwards it ends the link.
    onceFinished(reply, reply, [self, opened]() mutable {
        opened.set(MCPError::transportError(QStringLiteral("The event stream could not be opened")));
        self->endStream(MCPError::transportError(kConnectionClosed), true);
    });
    const auto deadline = clock.schedule(timeout, [opened]() mutable {
        opened.set(MCPError::transportError(QStringLiteral("The server named no endpoint in time")));
    });
    const std::optional<MCPError> failed = co_await opened.wait();
    if (failed) {
        co_return MCPShared<LegacySSETransport>::failure(*failed);
    }
    co_return MCPShared<LegacySSETransport>{transport, {}};
}

std::optional<MCPError> LegacySSETransport::writeMessage(const QByteArray& message) {
    // An empty return means that the POST was handed to the network, not that the server accepted
    // it. A refusal that comes later is logged, and the request is left to its own wait.
    if (streamEnded() || endpoint_.isEmpty()) {
        return MCPError::transportError(kConnectionClosed);
    }
    QNetworkRequest request = this->request(endpoint_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* const reply = network_->post(request, message);
    // The answer comes on the stream; the POST only says whether it was taken.
    onceFinished(reply, reply, [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The status reads as 0 when no HTTP response came, for example when the connection was
        // refused.
        if (status >= 400 || status == 0) {
            qCWarning(mcpLogger, "MCP server at %s refused a message (HTTP %d)",
                      qUtf8Printable(reply->url().toString(QUrl::RemoveQuery)), status);
        }
        reply->deleteLater();
    });
    return std::nullopt;
}

QCoro::Task<> LegacySSETransport::close() {
    endStream(MCPError::transportError(kConnectionClosed), false);
    if (stream_) {
        // The link has been ended above with its own reason, so the finished signal of this abort
        // must not end it again. stream_ is a QPointer and turns null once the reply is deleted,
        // so a later close() or the destructor finds nothing to abort.
        stream_->disconnect();
        stream_->abort();
        stream_->deleteLater();
    }
    co_return;
}

} // namespace tolva
