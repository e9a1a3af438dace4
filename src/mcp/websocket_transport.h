#pragma once

#include "mcp/message_stream_transport.h"

#include <QWebSocket>
#include <memory>

namespace tolva {

// A server reached over one WebSocket: every message is one text frame, and
// replies (text or binary frames) go to the requests waiting for their ids, in
// whatever order they come. When the socket drops, every waiting request fails at
// once with "Connection closed".
class WebSocketTransport final : public MessageStreamTransport {
public:
    // Opens the socket and waits until it is open. Fails with "Invalid WebSocket
    // URL: " for a URL that is not ws or wss, and with a transport error when the
    // socket does not open within `timeout`.
    static QCoro::Task<MCPShared<WebSocketTransport>> open(QString url, Clock& clock,
                                                           Clock::Duration timeout);

    explicit WebSocketTransport(Clock& clock);
    ~WebSocketTransport() override;

    // Closes with code 1000 (normal closure); waiting requests fail with
    // "Connection closed".
    QCoro::Task<> close() override;

private:
    std::optional<MCPError> writeMessage(const QByteArray& message) override;

    QWebSocket socket_;
};

} // namespace tolva
