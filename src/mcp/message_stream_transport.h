#pragma once

#include "mcp/mcp_transport.h"
#include "mcp/one_shot.h"

#include <QByteArray>
#include <QByteArrayView>
#include <map>
#include <memory>
#include <optional>

namespace tolva {

// What the stdio and WebSocket transports share: one stream of messages each
// way, each reply handed to the request waiting for its id, the server's own
// requests answered at once, and every waiting request failed the moment the
// stream ends.
class MessageStreamTransport : public MCPTransport {
public:
    explicit MessageStreamTransport(Clock& clock) : clock_(clock) {}
    ~MessageStreamTransport() override;

    QCoro::Task<MCPResult<JSONRPCResponse>> sendRequest(qint64 id, QString method,
                                                        std::optional<QJsonObject> params,
                                                        Clock::Duration timeout) override;
    QCoro::Task<MCPResult<void>> sendNotification(QString method, std::optional<QJsonObject> params) override;

    qsizetype waitingCount() const { return static_cast<qsizetype>(waiting_.size()); }

protected:
    // Puts one message (compact JSON text, no framing) on the stream; the error
    // when it cannot go out.
    virtual std::optional<MCPError> writeMessage(const QByteArray& message) = 0;

    // One message as received.
    void receive(QByteArrayView message);
    // No more messages: every waiting request and every later one fails with
    // `error`. `byItself` tells the owner (the ended handler); a close does not.
    void endStream(const MCPError& error, bool byItself);
    bool streamEnded() const { return ended_.has_value(); }

private:
    struct Waiting {
        OneShot<MCPResult<JSONRPCResponse>> reply;
        std::unique_ptr<ClockTimer> deadline;
    };
    void settle(qint64 id, MCPResult<JSONRPCResponse> outcome);

    Clock& clock_;
    std::map<qint64, Waiting> waiting_;
    std::optional<MCPError> ended_;
};

} // namespace tolva
