#pragma once

#include "mcp/mcp_server_config.h"
#include "mcp/message_stream_transport.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>

class QNetworkReply;

namespace tolva {

class SSEEventReader;

// A server that speaks the older HTTP with server-sent events: the client holds
// one event stream open (a GET of the configured URL), whose first "endpoint"
// event names where messages are POSTed; every reply and server message comes
// back on the stream. Tried when a server refuses a Streamable HTTP POST. The
// stream ending, or an event past 16 MiB, ends the link.
class LegacySSETransport final : public MessageStreamTransport {
public:
    // Opens the stream and waits for the endpoint; fails when the stream cannot
    // be had or names none within `timeout`. `headers` go on the stream's GET
    // and on every POST.
    static QCoro::Task<MCPShared<LegacySSETransport>> open(QString url, Clock& clock, Clock::Duration timeout,
                                                           MCPRequestHeaders headers = {});

    explicit LegacySSETransport(Clock& clock);
    ~LegacySSETransport() override;

    QCoro::Task<> close() override;
    const QUrl& endpoint() const { return endpoint_; }

private:
    std::optional<MCPError> writeMessage(const QByteArray& message) override;
    QNetworkRequest request(const QUrl& url) const;

    std::unique_ptr<QNetworkAccessManager> network_;
    QPointer<QNetworkReply> stream_;
    std::unique_ptr<SSEEventReader> events_;
    QUrl endpoint_;
    MCPRequestHeaders headers_;
};

} // namespace tolva
