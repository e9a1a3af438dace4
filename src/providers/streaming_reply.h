#pragma once

#include "providers/http_connection_pool.h"
#include "providers/http_response_reader.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QPointer>

namespace tolva {

// The request's head with its body behind it, as one piece for one write: a
// body sent apart from its head waits for the peer to acknowledge the head,
// which a peer delays. Carries the request's own headers, Host, Content-Length
// and, unless the request names its own, Accept-Encoding: identity (no answer
// is decoded here). Empty when a header could change the request's framing (a
// line break in a name or value, a name that is no token).
QByteArray httpRequestBytes(const QNetworkRequest& request, QByteArrayView body);

// A POST over HTTP/1.1 on a connection of the pool, read as a QNetworkReply: the
// status and the fields of the answer's head, its body as it is decoded (chunked
// or by length) through a buffer of at most the read buffer size (the connection
// is not read further until the reader takes some), and the transport's failures
// as the reply's errors. An HTTP status is no error here: read the status. A
// connection kept from an earlier answer that turns out closed before any of
// the answer came is replaced once by a new one. A redirect is not followed.
class StreamingReply : public QNetworkReply {
public:
    StreamingReply(const QNetworkRequest& request, const QByteArray& body, HttpConnectionPool& pool,
                   QObject* parent = nullptr);
    ~StreamingReply() override;

    void abort() override;
    void close() override;
    void setReadBufferSize(qint64 size) override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    void send(bool fresh);
    void ready();
    void pump();
    void schedulePump();
    void headArrived();
    void socketFailed(QAbstractSocket::SocketError error);
    void peerClosed();
    void finishCleanly();
    void fail(NetworkError code, const QString& text);
    // Lets go of the connection: back to the pool when the answer ended cleanly.
    void release();

    QPointer<HttpConnectionPool> pool_;
    HttpConnection connection_;
    QByteArray wire_;
    HttpResponseReader reader_;
    QByteArray buffer_;
    bool reused_ = false;
    bool heardAnything_ = false;
    bool ended_ = false;
    bool pumpQueued_ = false;
};

} // namespace tolva
