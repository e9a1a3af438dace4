#pragma once

#include "mcp/mcp_server_config.h"
#include "mcp/mcp_transport.h"
#include "mcp/one_shot.h"

#include <QNetworkAccessManager>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QNetworkReply;

namespace tolva {

class SSEEventReader;

// A server reached over Streamable HTTP at the endpoint URL exactly as
// configured. Every message is one POST; the server answers with a JSON body or
// with an event stream. Replies are matched to the waiting request by id on any
// stream they come on; the server's own requests are answered with POSTs, its
// notifications handed on. The session id a response announces goes with every
// later message; close() ends the session with a DELETE.
//
// Once initialized, the client opens the server's own stream (a GET) and keeps
// it: a stream that ends is opened again after the server's `retry` time with
// the id of the last event seen ("Last-Event-ID"), and a POST stream that ends
// before its reply is resumed the same way. A server that offers no such stream
// (405) is not asked again. An event whose data passes 16 MiB ends the link; a
// JSON answer that passes kMaxBodyBytes fails its request alone (logged), read
// no further, and the link stays.
//
// A POST answered 404 while a session is held fails with
// MCPError::sessionExpired and forgets the session, so the owner can initialize
// again. A POST refused with another 4xx before any session carries the status
// as the error's code, so the owner can try the older HTTP+SSE transport.
class HTTPTransport final : public MCPTransport {
public:
    // A URL that does not parse fails at the first request. `headers` go on
    // every request; the protocol's own headers are set over them.
    HTTPTransport(QString url, Clock& clock, MCPRequestHeaders headers = {});
    ~HTTPTransport() override;

    QCoro::Task<MCPResult<JSONRPCResponse>> sendRequest(qint64 id, QString method,
                                                        std::optional<QJsonObject> params,
                                                        Clock::Duration timeout) override;
    QCoro::Task<MCPResult<void>> sendNotification(QString method, std::optional<QJsonObject> params) override;
    void agreed(const QString& protocolVersion) override;
    void initialized() override;
    QCoro::Task<> close() override;

    const QString& endpoint() const { return endpoint_; }
    const std::optional<QByteArray>& sessionId() const { return sessionId_; }

    static constexpr auto kNotificationTimeout = std::chrono::seconds(30);
    static constexpr auto kDefaultRetry = std::chrono::milliseconds(1000);
    // A stream that fails this many times in a row without an event is given up.
    static constexpr int kMaxStreamFailures = 5;
    // The same bound as a line or an event.
    static constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;
    // What Qt may read of an answer before it is taken.
    static constexpr qint64 kReadAheadBytes = 1024 * 1024;

private:
    struct Exchange;
    struct Stream;
    QNetworkRequest request(const QByteArray& accept) const;
    void watchSession(QNetworkReply* reply);
    // One message from any stream or body; false when it ends the link.
    void handleMessage(QByteArrayView message);
    // Reads one stream's events: keeps its last event id (and, when asked, that
    // an event came) and the server's retry time, and hands each message on.
    std::unique_ptr<SSEEventReader> eventReader(std::optional<QByteArray>& lastEventId, bool* gotEvent);
    void settle(qint64 id, MCPResult<JSONRPCResponse> outcome);
    // Opens a GET stream; `resumes` is the request whose POST stream it takes
    // over (none for the server's own stream).
    void openStream(std::optional<QByteArray> lastEventId, std::optional<qint64> resumes);
    void connectStream(Stream* stream);
    void streamEnded(Stream* stream);
    void forgetStream(Stream* stream);
    void overflowed();
    void bodyTooLarge(qint64 id, QNetworkReply* reply);
    void fail(const MCPError& error);

    QString endpoint_;
    Clock& clock_;
    MCPRequestHeaders headers_;
    std::optional<QByteArray> sessionId_;
    std::optional<QByteArray> protocolVersion_;
    Clock::Duration retry_ = kDefaultRetry;
    bool noServerStream_ = false;
    bool closed_ = false;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::map<qint64, OneShot<MCPResult<JSONRPCResponse>>> waiting_;
    std::vector<std::unique_ptr<Stream>> streams_;
};

} // namespace tolva
