#pragma once

#include "mcp/mcp_error.h"
#include "mcp/wire/json_rpc.h"
#include "os/clock.h"

#include <QCoroTask>
#include <QJsonArray>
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

    virtual QCoro::Task<MCPResult<JSONRPCResponse>>
    sendRequest(qint64 id, QString method, std::optional<QJsonObject> params, Clock::Duration timeout) = 0;
    virtual QCoro::Task<MCPResult<void>> sendNotification(QString method,
                                                          std::optional<QJsonObject> params) = 0;
    // Ends the link and fails whatever still waits; never fails itself.
    virtual QCoro::Task<> close() = 0;
    // The server answered the handshake with `protocolVersion`: every message
    // from now on is of that revision, "notifications/initialized" the first.
    virtual void agreed(const QString& protocolVersion) { (void)protocolVersion; }
    // The handshake is done ("notifications/initialized" has gone out).
    virtual void initialized() {}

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

    // What the server's "roots/list" is answered with: {"uri", "name"} objects.
    void setRoots(QJsonArray roots) { roots_ = std::move(roots); }
    const QJsonArray& roots() const { return roots_; }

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
    QJsonArray roots_;
};

} // namespace tolva
