#pragma once

#include "os/clock.h"
#include "tools/dispatch/tool_routing_table.h"
#include "tools/tool_executor.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace tolva {

// websocket_send: opens one WebSocket, sends one text message and answers the
// first message that comes back (binary data as UTF-8 text when it is that),
// waiting at most "timeout" seconds after the send. The socket is always closed
// with 1001 (going away) before the answer.
class WebsocketSendExecutor final : public ToolExecutor {
public:
    static constexpr qint64 kDefaultTimeoutSeconds = 10;
    // How long the opening handshake may take.
    static constexpr Clock::Duration kHandshakeTimeout = std::chrono::seconds(60);

    explicit WebsocketSendExecutor(Clock& clock = Clock::system()) : clock_(clock) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    Clock& clock_;
};

// graphql_query: one POST of {"query", "variables"} to an http or https endpoint;
// a JSON answer comes back pretty-printed unless that would change one of its
// numbers, any other answer as it came.
class GraphqlQueryExecutor final : public ToolExecutor {
public:
    static constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(30);

    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

    // The answer for a body that came with a 2xx status.
    static QString answerForBody(const QByteArray& body);
    // Every number in the JSON text reads back as itself once parsed into a
    // double and written in the shortest form: false for an integer beyond 2^53
    // or a decimal with more digits than a double holds.
    static bool numbersSurviveDoubles(QByteArrayView json);
};

// bonjour_discover: the DNS-SD services of one type that the system's mDNS
// daemon (over D-Bus) reports during "timeout" seconds, in the order reported;
// a service reported twice (over IPv4 and IPv6, say) is listed twice. No service
// is resolved.
class BonjourDiscoverExecutor final : public ToolExecutor {
public:
    using Bus = std::function<QDBusConnection()>;
    static constexpr qint64 kDefaultTimeoutSeconds = 5;

    explicit BonjourDiscoverExecutor(Clock& clock = Clock::system(), Bus bus = &QDBusConnection::systemBus)
        : clock_(clock), bus_(std::move(bus)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    Clock& clock_;
    Bus bus_;
};

// Serves websocket_send, graphql_query and bonjour_discover, waiting by `clock`;
// gives the names that were already served.
QStringList registerNetworkProtocolTools(ToolRoutingTable& table, Clock& clock);

} // namespace tolva
