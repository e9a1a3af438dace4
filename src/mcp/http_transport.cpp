#include "mcp/http_transport.h"

#include "mcp/incoming_message.h"
#include "mcp/one_shot.h"
#include "mcp/wire/mcp_protocol.h"
#include "providers/sse_line_splitter.h"
#include "providers/streamed_request.h"

#include <QNetworkReply>
#include <QPointer>
#include <QNetworkRequest>
#include <QUrl>

namespace tolva {

namespace {

const QByteArray kSessionHeader = QByteArrayLiteral("MCP-Session-ID");

std::optional<int> httpStatus(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? std::optional(status.toInt()) : std::nullopt;
}

bool isEventStream(const QNetworkReply& reply) {
    return reply.header(QNetworkRequest::ContentTypeHeader).toString().trimmed().startsWith(u"text/event-stream",
                                                                                           Qt::CaseInsensitive);
}

MCPError transportFailure(const QNetworkReply& reply) {
    return MCPError::transportError(StreamedRequest::urlError(reply.error(), reply.url().host()).description());
}

} // namespace

// One POST in flight and what it has read so far. The reply object is deleted
// with the exchange.
struct HTTPTransport::Exchange {
    QPointer<QNetworkReply> reply;
    std::optional<qint64> requestId; // none for a notification
    OneShot<MCPResult<JSONRPCResponse>> outcome;
    std::unique_ptr<ClockTimer> deadline;
    SSELineSplitter lines;
    QByteArray eventData;
    bool eventHasData = false;

    ~Exchange() {
        if (reply) {
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
    }
};

HTTPTransport::HTTPTransport(const QString& url, Clock& clock)
    : baseURL_(url.endsWith(u'/') ? url.chopped(1) : url), clock_(clock),
      network_(std::make_unique<QNetworkAccessManager>()) {}

HTTPTransport::~HTTPTransport() = default;

QNetworkRequest HTTPTransport::request() const {
    QNetworkRequest request(QUrl(baseURL_ + QStringLiteral("/mcp")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Streamable servers refuse a POST that does not take both forms.
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json, text/event-stream"));
    request.setRawHeader(QByteArrayLiteral("MCP-Protocol-Version"), kMCPProtocolVersion.toUtf8());
    if (sessionId_) {
        request.setRawHeader(kSessionHeader, *sessionId_);
    }
    return request;
}

namespace {

bool validEndpoint(const QString& base) {
    const QUrl url(base + QStringLiteral("/mcp"), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && (url.scheme() == u"http" || url.scheme() == u"https");
}

} // namespace

QCoro::Task<MCPResult<JSONRPCResponse>> HTTPTransport::sendRequest(qint64 id, QString method,
                                                                   std::optional<QJsonObject> params,
                                                                   Clock::Duration timeout) {
    if (!validEndpoint(baseURL_)) {
        co_return std::unexpected(MCPError::transportError(QStringLiteral("Invalid URL: ") + baseURL_));
    }
    auto exchange = std::make_shared<Exchange>();
    exchange->requestId = id;
    exchange->reply = network_->post(request(), JSONRPCMessage::request(id, method, params));
    Exchange* const x = exchange.get();
    QNetworkReply* const reply = x->reply;

    // The session id counts from the headers on, whatever the status and body.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply] {
        if (reply->hasRawHeader(kSessionHeader)) {
            sessionId_ = reply->rawHeader(kSessionHeader);
        }
    });
    const auto dispatchEvent = [this, x] {
        if (!x->eventHasData) {
            return;
        }
        const QByteArray data = std::exchange(x->eventData, QByteArray());
        x->eventHasData = false;
        IncomingMessage::Message message = IncomingMessage::classify(data);
        if (auto* answer = std::get_if<IncomingMessage::Reply>(&message); answer && answer->id == *x->requestId) {
            x->outcome.set(std::move(answer->response));
        } else if (const auto* asked = std::get_if<IncomingMessage::ServerRequest>(&message)) {
            answerInStream(IncomingMessage::answer(*asked));
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [x, reply, dispatchEvent] {
        if (!isEventStream(*reply) || x->outcome.isSet()) {
            return; // a JSON body is read whole at the end
        }
        const QByteArray bytes = reply->readAll();
        x->lines.feed(bytes, [x, &dispatchEvent](QByteArrayView line) {
            if (line.isEmpty()) {
                dispatchEvent();
            } else if (line.startsWith("data:")) {
                QByteArrayView data = line.sliced(5);
                if (data.startsWith(' ')) {
                    data = data.sliced(1);
                }
                if (x->eventHasData) {
                    x->eventData.append('\n');
                }
                x->eventData.append(data);
                x->eventHasData = true;
            }
            return !x->outcome.isSet();
        });
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [x, reply, dispatchEvent] {
        if (x->outcome.isSet()) {
            return;
        }
        const std::optional<int> status = httpStatus(*reply);
        if (!status) {
            x->outcome.set(std::unexpected(transportFailure(*reply)));
            return;
        }
        if (isEventStream(*reply)) {
            dispatchEvent();
            if (!x->outcome.isSet()) {
                x->outcome.set(std::unexpected(MCPError::invalidResponse(
                    QStringLiteral("the event stream ended without the reply (HTTP %1)").arg(*status))));
            }
            return;
        }
        // Whatever the status: a 4xx or 5xx whose body is a JSON-RPC reply is that reply.
        const QByteArray body = reply->readAll();
        const JsonReadResult read = readJsonValue(body);
        if (!read.value) {
            x->outcome.set(std::unexpected(
                MCPError::invalidResponse(QStringLiteral("HTTP %1 with a body that is not JSON (%2)").arg(*status).arg(read.error))));
            return;
        }
        IncomingMessage::Message message = IncomingMessage::classify(*read.value);
        if (auto* answer = std::get_if<IncomingMessage::Reply>(&message)) {
            if (answer->id != *x->requestId) {
                x->outcome.set(std::unexpected(MCPError::invalidResponse(
                    QStringLiteral("the reply is for request %1, not %2").arg(answer->id).arg(*x->requestId))));
            } else {
                x->outcome.set(std::move(answer->response));
            }
            return;
        }
        // A reply that names no request (an error about a request the server could
        // not read) is still the answer to the one request of this exchange.
        Decoded<JSONRPCResponse> decoded = decodeJSONRPCResponse(*read.value);
        if (!decoded) {
            x->outcome.set(std::unexpected(MCPError::invalidResponse(decoded.error().description())));
        } else if (std::holds_alternative<IncomingMessage::ServerRequest>(message) ||
                   (decoded->id && std::holds_alternative<QString>(*decoded->id))) {
            x->outcome.set(std::unexpected(MCPError::invalidResponse(QStringLiteral("HTTP %1 without a reply").arg(*status))));
        } else {
            x->outcome.set(std::move(*decoded));
        }
    });
    exchange->deadline = clock_.schedule(timeout, [x] { x->outcome.set(std::unexpected(MCPError::timeout())); });
    const OneShot<MCPResult<JSONRPCResponse>> outcome = exchange->outcome;
    co_return co_await outcome.wait();
}

QCoro::Task<MCPResult<void>> HTTPTransport::sendNotification(QString method, std::optional<QJsonObject> params) {
    if (!validEndpoint(baseURL_)) {
        co_return MCPResult<void>();
    }
    auto exchange = std::make_shared<Exchange>();
    exchange->reply = network_->post(request(), JSONRPCMessage::notification(method, params));
    Exchange* const x = exchange.get();
    QObject::connect(x->reply, &QNetworkReply::finished, x->reply, [x] {
        if (!httpStatus(*x->reply)) {
            x->outcome.set(std::unexpected(transportFailure(*x->reply)));
        } else {
            x->outcome.set(JSONRPCResponse{});
        }
    });
    exchange->deadline = clock_.schedule(kNotificationTimeout, [x] { x->outcome.set(std::unexpected(MCPError::timeout())); });
    const OneShot<MCPResult<JSONRPCResponse>> outcome = exchange->outcome;
    const MCPResult<JSONRPCResponse> sent = co_await outcome.wait();
    if (!sent) {
        co_return std::unexpected(sent.error());
    }
    co_return MCPResult<void>();
}

void HTTPTransport::answerInStream(const QByteArray& message) {
    QNetworkReply* const reply = network_->post(request(), message);
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

QCoro::Task<> HTTPTransport::close() {
    sessionId_.reset();
    co_return;
}

} // namespace tolva
