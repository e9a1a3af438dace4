#pragma once

#include "mcp/mcp_transport.h"

#include <QNetworkAccessManager>
#include <QString>

#include <memory>
#include <optional>

namespace tolva {

// A server reached over HTTP: every message is one POST to the base URL
// followed by "/mcp". The server answers with a JSON body or with an event stream
// whose first event holding the reply ends the exchange; requests the server
// makes inside the stream are answered with POSTs of their own. The session id a
// response announces goes with every later message until close().
class HTTPTransport final : public MCPTransport {
public:
    // One trailing "/" of `url` is dropped. A URL that does not parse fails at the
    // first request.
    HTTPTransport(const QString& url, Clock& clock);
    ~HTTPTransport() override;

    QCoro::Task<MCPResult<JSONRPCResponse>> sendRequest(qint64 id, QString method, std::optional<QJsonObject> params,
                                                        Clock::Duration timeout) override;
    QCoro::Task<MCPResult<void>> sendNotification(QString method, std::optional<QJsonObject> params) override;
    // Forgets the session; nothing is sent.
    QCoro::Task<> close() override;

    const QString& baseURL() const { return baseURL_; }
    const std::optional<QByteArray>& sessionId() const { return sessionId_; }

    static constexpr auto kNotificationTimeout = std::chrono::seconds(30);

private:
    struct Exchange;
    QNetworkRequest request() const;
    void answerInStream(const QByteArray& message);

    QString baseURL_;
    Clock& clock_;
    std::optional<QByteArray> sessionId_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace tolva
