#pragma once

#include "mcp/server/mcp_http_request_reader.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QSocketNotifier;

namespace tolva {

class MCPServerHost;

// One TCP client of the local MCP server, speaking HTTP/1.1 to its endpoint
// (MCPHttpEndpoint). Requests a client sends one after another on the connection
// are worked on together, and their answers leave in the order the requests came,
// as HTTP/1.1 asks; past kMaxPending unanswered requests nothing more is read
// until answers have left. A client that ends its sending side
// still gets the answers being worked on; the connection closes once they are
// out. Bytes that are no request are answered with their status and close the
// connection, and so do a read error, a client that asked to close, and the host
// stopping.
//
// Works on the socket descriptor itself: a socket object would close on the
// client's half-close and lose those answers.
class MCPServerConnection final : public QObject {
    Q_OBJECT
public:
    MCPServerConnection(QString id, qintptr descriptor, QPointer<MCPServerHost> host);
    ~MCPServerConnection() override;

    static constexpr qsizetype kMaxPending = 64;

    const QString& id() const { return id_; }
    void start();
    // Closes the socket and has the host forget this connection; again: nothing.
    void close();

private:
    // One request's answer, in the order the requests came.
    struct Pending {
        std::optional<QByteArray> bytes;
        // The connection closes after it.
        bool closes = false;
    };

    void readAvailable();
    void writePending();
    void send(const QByteArray& bytes);
    void take(MCPHttpRequest request);
    QCoro::Task<> answer(qint64 sequence, MCPHttpRequest request);
    // Sends the answers at the front that are ready.
    void flush();
    void closeWhenDone();

    QString id_;
    int descriptor_;
    QPointer<MCPServerHost> host_;
    MCPHttpRequestReader reader_;
    QList<Pending> pending_;
    // The sequence number of pending_'s first entry.
    qint64 firstPending_ = 0;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr;
    QByteArray outgoing_;
    bool inputEnded_ = false;
    // A request asked to close, or bytes were no request: nothing after it is taken.
    bool lastTaken_ = false;
    bool closeAfterWrite_ = false;
    bool closed_ = false;
};

} // namespace tolva
