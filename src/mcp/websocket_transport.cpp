/*
 * Carries the message stream over one QWebSocket: incoming frames go to receive(), a drop goes to
 * endStream(), and writeMessage() sends. open() wires these signals and waits on one shared
 * outcome, which the connected signal, the disconnected signal or the deadline settles.
 */
#include "mcp/websocket_transport.h"

#include <QUrl>

namespace tolva {

namespace {

const QString kConnectionClosed = QStringLiteral("Connection closed");

} // namespace

WebSocketTransport::WebSocketTransport(Clock& clock) : MessageStreamTransport(clock) {}

WebSocketTransport::~WebSocketTransport() {
    // Disconnecting comes first because abort() can emit disconnected, whose handler would call
    // into this half-destroyed object.
    socket_.disconnect();
    socket_.abort();
}

QCoro::Task<MCPShared<WebSocketTransport>> WebSocketTransport::open(QString url, Clock& clock,
                                                                    Clock::Duration timeout) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (parsed.scheme() != u"ws" && parsed.scheme() != u"wss")) {
        co_return MCPShared<WebSocketTransport>::failure(
            MCPError::transportError(QStringLiteral("Invalid WebSocket URL: ") + url));
    }
    auto transport = std::make_shared<WebSocketTransport>(clock);
    // The handlers live in the socket, which the transport owns; a shared pointer in them would
    // form a cycle and keep both alive.
    WebSocketTransport* const self = transport.get();
    QWebSocket& socket = transport->socket_;
    OneShot<std::optional<MCPError>> opened;
    QObject::connect(&socket, &QWebSocket::connected, &socket,
                     [opened]() mutable { opened.set(std::nullopt); });
    QObject::connect(&socket, &QWebSocket::disconnected, &socket, [self, opened]() mutable {
        opened.set(MCPError::transportError(QStringLiteral("Could not open the WebSocket")));
        self->endStream(MCPError::transportError(kConnectionClosed), true);
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                     [self](const QString& message) { self->receive(message.toUtf8()); });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket,
                     [self](const QByteArray& message) { self->receive(message); });
    const auto deadline = clock.schedule(timeout, [opened]() mutable {
        opened.set(MCPError::transportError(QStringLiteral("The WebSocket did not open in time")));
    });
    // Opened only once every handler is connected, so no signal can be missed.
    socket.open(parsed);
    const std::optional<MCPError> failed = co_await opened.wait();
    if (failed) {
        co_return MCPShared<WebSocketTransport>::failure(*failed);
    }
    co_return MCPShared<WebSocketTransport>{transport, {}};
}

std::optional<MCPError> WebSocketTransport::writeMessage(const QByteArray& message) {
    if (streamEnded() || socket_.state() != QAbstractSocket::ConnectedState) {
        return MCPError::transportError(kConnectionClosed);
    }
    if (socket_.sendTextMessage(QString::fromUtf8(message)) <= 0) {
        return MCPError::transportError(QStringLiteral("Could not send the message"));
    }
    return std::nullopt;
}

QCoro::Task<> WebSocketTransport::close() {
    // Ending the stream before disconnecting fails the waiting requests here, and the later
    // disconnected signal cannot end it a second time.
    endStream(MCPError::transportError(kConnectionClosed), false);
    socket_.disconnect();
    socket_.close(QWebSocketProtocol::CloseCodeNormal);
    co_return;
}

} // namespace tolva
