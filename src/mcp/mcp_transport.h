#pragma once

#include "mcp/mcp_error.h"
#include "mcp/wire/json_rpc.h"
#include "os/clock.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tolva {

// Carries one client's JSON-RPC messages to its server and brings back the reply
// to each request, matched by id. Requests may overlap. A request that has no
// reply within its time-out fails with MCPError::timeout.
//
// Lives on the GUI thread; the owner keeps it alive (a shared pointer) across
// every call it awaits.
class MCPTransport {
public:
    virtual ~MCPTransport() = default;

    virtual QCoro::Task<MCPResult<JSONRPCResponse>> sendRequest(qint64 id, QString method,
                                                                std::optional<QJsonObject> params,
                                                                Clock::Duration timeout) = 0;
    virtual QCoro::Task<MCPResult<void>> sendNotification(QString method, std::optional<QJsonObject> params) = 0;
    // Ends the link and fails whatever still waits; never fails itself.
    virtual QCoro::Task<> close() = 0;
    // The handshake is done: the server speaks `protocolVersion` from now on.
    virtual void initialized(const QString& protocolVersion) { (void)protocolVersion; }

    // Told once when the link ends by itself (the child exits, the socket drops):
    // every waiting request has failed by then, and later ones fail at once.
    // Not told after close().
    void setEndedHandler(std::function<void(const MCPError&)> handler) { endedHandler_ = std::move(handler); }
    // Told of every notification the server sends, in the order they come.
    using NotificationHandler = std::function<void(const QString& method, const QJsonObject& params)>;
    void setNotificationHandler(NotificationHandler handler) { notificationHandler_ = std::move(handler); }

    // The last lines the server wrote to its error output, oldest first; none for
    // a server that has no such output.
    virtual QStringList errorOutput() const { return {}; }

protected:
    void notifyNotification(const QString& method, const QJsonObject& params) const {
        if (notificationHandler_) {
            notificationHandler_(method, params);
        }
    }

    void notifyEnded(const MCPError& error) {
        if (endedHandler_) {
            auto handler = std::move(endedHandler_);
            endedHandler_ = nullptr;
            handler(error);
        }
    }

private:
    std::function<void(const MCPError&)> endedHandler_;
    NotificationHandler notificationHandler_;
};

} // namespace tolva
