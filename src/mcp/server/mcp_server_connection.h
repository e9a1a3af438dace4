#pragma once

#include "mcp/server/mcp_server_line_processor.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

class QSocketNotifier;

namespace tolva {

class MCPServerHost;

// One TCP client of the local MCP server: reads its lines, answers each request
// in a task of its own (replies may leave in another order; clients match them by
// id), and writes one reply line per request. A client that ends its sending side
// still gets the replies being worked on; the connection closes once they are
// out. A line past the size limit, a read error or the host stopping closes it at
// once.
//
// Works on the socket descriptor itself: a socket object would close on the
// client's half-close and lose those replies.
class MCPServerConnection final : public QObject {
    Q_OBJECT
public:
    MCPServerConnection(QString id, qintptr descriptor, QPointer<MCPServerHost> host);
    ~MCPServerConnection() override;

    const QString& id() const { return id_; }
    void start();
    // Closes the socket and has the host forget this connection; again: nothing.
    void close();

    // The value of "result" for one request: the authentication result for any
    // message without the token, else the method's answer.
    static QCoro::Task<QJsonValue> handleRequest(QPointer<MCPServerHost> host, QString method,
                                                 std::optional<QJsonObject> params);

private:
    void readAvailable();
    void writePending();
    void sendResponse(const std::optional<QJsonValue>& id, const QJsonValue& result);
    QCoro::Task<> respond(MCPServerRequest request);
    void closeWhenDone();

    QString id_;
    int descriptor_;
    QPointer<MCPServerHost> host_;
    MCPServerLineProcessor lines_;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr;
    QByteArray outgoing_;
    int working_ = 0;
    bool inputEnded_ = false;
    bool closed_ = false;
};

} // namespace tolva
