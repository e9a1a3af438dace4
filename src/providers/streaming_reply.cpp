/*
 * Runs one POST over a pooled connection and presents it as a QNetworkReply. The constructor
 * builds the request bytes and send() takes a connection, on which ready() writes them. pump()
 * then moves the answer from the socket through reader_ into buffer_, and readData() empties that
 * buffer and schedules the next pump. The run ends once, in finishCleanly() or fail(); both set
 * ended_, which makes later socket signals harmless.
 */
#include "providers/streaming_reply.h"

#include <QNetworkAccessManager>
#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>

namespace tolva {

namespace {

// The most taken off the connection at once.
constexpr qint64 kReadPiece = HttpConnectionPool::readAhead;

// A line break inside a value would end the field early and turn the rest into a header of its
// own.
bool isFieldValue(QByteArrayView value) {
    return std::none_of(value.begin(), value.end(),
                        [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// An IPv6 host gets brackets so that its colons are not taken for the port's. The port is named
// only when it differs from the scheme's default: https on 8443 gives "host:8443", https on 443
// just "host".
QByteArray hostField(const QUrl& url) {
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (url.port() != -1 && url.port() != (url.scheme() == u"https" ? 443 : 80)) {
        host += ':' + QByteArray::number(url.port());
    }
    return host;
}

QNetworkReply::NetworkError replyError(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

QByteArray httpRequestBytes(const QNetworkRequest& request, QByteArrayView body) {
    const QUrl url = request.url();
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // A URL without a path leaves an empty target or only a query, but the request line needs a
    // leading slash: "?x=1" is sent as "/?x=1".
    if (!target.startsWith('/')) {
        target.prepend('/');
    }
    QByteArray wire = "POST " + target + " HTTP/1.1\r\nHost: " + hostField(url) + "\r\n";
    bool namesEncoding = false;
    bool namesAgent = false;
    for (const QByteArray& name : request.rawHeaderList()) {
        const QByteArray value = request.rawHeader(name);
        if (!isHttpToken(name) || !isFieldValue(value)) {
            // One bad field voids the whole request, since the constructor takes empty bytes as a
            // request it cannot send.
            return {};
        }
        const QByteArray lower = name.toLower();
        // The framing and the connection are this transport's to state.
        if (lower == "host" || lower == "content-length" || lower == "transfer-encoding" ||
            lower == "connection") {
            continue;
        }
        namesEncoding |= lower == "accept-encoding";
        namesAgent |= lower == "user-agent";
        wire += name + ": " + value + "\r\n";
    }
    if (!namesAgent) {
        // What these requests always carried; some fronts refuse a request with none.
        wire += "User-Agent: Mozilla/5.0\r\n";
    }
    if (!namesEncoding) {
        wire += "Accept-Encoding: identity\r\n";
    }
    wire += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    wire += body;
    return wire;
}

StreamingReply::StreamingReply(const QNetworkRequest& request, const QByteArray& body,
                               HttpConnectionPool& pool, QObject* parent)
    : QNetworkReply(parent), pool_(&pool) {
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::PostOperation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const QUrl& address = request.url();
    const bool known = address.isValid() && !address.host().isEmpty() &&
                       (address.scheme() == u"http" || address.scheme() == u"https");
    wire_ = known ? httpRequestBytes(request, body) : QByteArray();
    if (wire_.isEmpty()) {
        // Told from the event loop, once the caller listens.
        QMetaObject::invokeMethod(
            this, [this] { fail(ProtocolUnknownError, QStringLiteral("The request cannot be sent")); },
            Qt::QueuedConnection);
        return;
    }
    send(false);
}

StreamingReply::~StreamingReply() = default;

void StreamingReply::send(bool fresh) {
    HttpConnectionPool::Taken taken = pool_->take(url(), fresh);
    connection_ = std::move(taken.connection);
    reused_ = taken.reused;
    QTcpSocket* socket = connection_.get();
    connect(socket, &QIODevice::readyRead, this, &StreamingReply::pump);
    connect(socket, &QAbstractSocket::errorOccurred, this, &StreamingReply::socketFailed);
    connect(socket, &QAbstractSocket::disconnected, this, &StreamingReply::peerClosed);
    // A kept connection is already open and will not emit connected or encrypted again, so the
    // request is written at once.
    if (reused_) {
        ready();
    } else if (auto* secure = qobject_cast<QSslSocket*>(socket)) {
        connect(secure, &QSslSocket::encrypted, this, &StreamingReply::ready);
    } else {
        connect(socket, &QAbstractSocket::connected, this, &StreamingReply::ready);
    }
}

// wire_ stays filled after the write because a replacement connection may have to send it again;
// pump() clears it when the answer begins.
void StreamingReply::ready() {
    setAttribute(QNetworkRequest::ConnectionEncryptedAttribute, url().scheme() == u"https");
    // One write: the head and the body leave in the same segment.
    connection_->write(wire_);
}

// Queued, so that a readyRead handler that reads does not re-enter pump(). pumpQueued_ folds
// several calls into one pass.
void StreamingReply::schedulePump() {
    if (pumpQueued_ || ended_) {
        return;
    }
    pumpQueued_ = true;
    QMetaObject::invokeMethod(this, &StreamingReply::pump, Qt::QueuedConnection);
}

// Reads until the answer ends or breaks, the buffer is full or the socket is empty, and only then
// emits. One pass therefore gives at most one metaDataChanged and one readyRead, with the head
// announced before its body.
void StreamingReply::pump() {
    pumpQueued_ = false;
    if (ended_ || !connection_) {
        return;
    }
    bool headNews = false;
    bool dataNews = false;
    bool overrun = false;
    const qint64 limit = readBufferSize();
    using State = HttpResponseReader::State;
    while (reader_.state() == State::head || reader_.state() == State::body) {
        // A limit of 0 means no limit. With a limit of 262144 and 260000 bytes unread, room is at
        // most 2144; with a full buffer it is 0 and the rest stays on the connection.
        const qint64 room = limit > 0 ? std::min(limit - qint64(buffer_.size()), kReadPiece) : kReadPiece;
        const qint64 available = connection_->bytesAvailable();
        if (room <= 0 || available == 0) {
            break;
        }
        // A read allocates all it is allowed before it knows how much is
        // there; a stream's event is a few hundred bytes, and a buffer of the
        // whole piece each time costs the allocator a mapping of its own.
        const QByteArray bytes = connection_->read(std::min(room, available));
        if (!heardAnything_) {
            // Once any byte has come, the peer has the request and it must not be sent twice. This
            // flag rules out the retry in socketFailed() and peerClosed(), so the request bytes
            // can go.
            heardAnything_ = true;
            wire_.clear();
        }
        const bool hadHead = reader_.hasHead();
        const qsizetype before = buffer_.size();
        overrun |= reader_.feed(bytes, buffer_) < bytes.size();
        headNews |= !hadHead && reader_.hasHead();
        dataNews |= buffer_.size() > before;
    }
    const bool gone = connection_->state() == QAbstractSocket::UnconnectedState;
    // The reader hears of the close only when the socket is drained. Told sooner, it would count
    // an answer as cut while its last bytes still wait behind a full buffer.
    if (gone && connection_->bytesAvailable() == 0) {
        reader_.peerClosed();
    }
    // A handler may delete or abort the reply, so both self and ended_ are checked after the
    // signals before going on.
    const QPointer<StreamingReply> self(this);
    if (headNews) {
        headArrived();
        Q_EMIT metaDataChanged();
    }
    if (self && !ended_ && dataNews) {
        Q_EMIT readyRead();
    }
    if (!self || ended_) {
        return;
    }
    switch (reader_.state()) {
    case State::ended:
        if (overrun) {
            connection_.reset(); // the peer sent past its answer: the connection is not trusted
        }
        finishCleanly();
        break;
    case State::malformed:
        fail(ProtocolFailure, QStringLiteral("The server's answer broke the protocol"));
        break;
    case State::cut:
        fail(RemoteHostClosedError, QStringLiteral("Connection closed"));
        break;
    case State::head:
    case State::body:
        break;
    }
}

void StreamingReply::headArrived() {
    const HttpResponseReader::Head& head = reader_.head();
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, head.status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, head.reason);
    setAttribute(QNetworkRequest::Http2WasUsedAttribute, false);
    QList<QByteArray> seen;
    for (const auto& field : head.fields) {
        const QByteArray lower = field.first.toLower();
        // setRawHeader() replaces an earlier value, so a repeated field is set once, under its
        // first spelling, with what the head gives for that name.
        if (!seen.contains(lower)) {
            seen.append(lower);
            setRawHeader(field.first, head.value(field.first));
        }
    }
}

void StreamingReply::socketFailed(QAbstractSocket::SocketError error) {
    if (ended_) {
        return;
    }
    if (reused_ && !heardAnything_) {
        // The peer closed the kept connection as the request went out: the
        // request never reached it, so it goes once more on a new one.
        connection_.reset();
        reused_ = false;
        // The new connection is not a reused one, so if it fails too, the error is reported
        // instead of a further try.
        send(true);
        return;
    }
    // A close does not settle the outcome: pump() reads what is left, and the reader's state tells
    // a complete answer from a cut one.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        peerClosed();
        return;
    }
    // Copied before the reset, which lets go of the socket that holds the text.
    const QString text = connection_->errorString();
    connection_.reset();
    fail(replyError(error), text);
}

void StreamingReply::peerClosed() {
    if (ended_ || !connection_) {
        return;
    }
    if (reused_ && !heardAnything_) {
        socketFailed(QAbstractSocket::RemoteHostClosedError);
        return;
    }
    // What the connection still holds is read first; a full buffer resumes it.
    schedulePump();
}

// buffer_ may still hold body bytes here; readData() goes on serving them after finished(). The
// connection is released before the signal, so handlers run with it already let go.
void StreamingReply::finishCleanly() {
    ended_ = true;
    release();
    setFinished(true);
    Q_EMIT finished();
}

void StreamingReply::fail(NetworkError code, const QString& text) {
    if (ended_) {
        return;
    }
    // Set before the connection is dropped, so that signals from the closing socket are ignored.
    // The error is stored before either signal, so handlers can read it.
    ended_ = true;
    connection_.reset();
    setError(code, text);
    setFinished(true);
    const QPointer<StreamingReply> self(this);
    Q_EMIT errorOccurred(code);
    if (self) {
        Q_EMIT finished();
    }
}

void StreamingReply::release() {
    if (!connection_) {
        return;
    }
    if (reader_.connectionReusable() && pool_ && connection_->state() == QAbstractSocket::ConnectedState) {
        // Without this, the next request's traffic on the same socket would still call this
        // reply's slots.
        connection_->disconnect(this);
        pool_->giveBack(url(), std::move(connection_));
        return;
    }
    connection_.reset();
}

void StreamingReply::abort() {
    if (ended_) {
        return;
    }
    // Named explicitly because the virtual close() calls abort(), which would recurse while ended_
    // is still false.
    QNetworkReply::close();
    connection_.reset();
    fail(OperationCanceledError, QStringLiteral("Operation canceled"));
}

// On a reply that has already ended, abort() does nothing, so its result stays and only the device
// is closed.
void StreamingReply::close() {
    abort();
    QNetworkReply::close();
}

void StreamingReply::setReadBufferSize(qint64 size) {
    QNetworkReply::setReadBufferSize(size);
    // A larger limit may make room for bytes the socket has already announced, for which no new
    // readyRead need come.
    schedulePump();
}

qint64 StreamingReply::bytesAvailable() const {
    return buffer_.size() + QNetworkReply::bytesAvailable();
}

qint64 StreamingReply::readData(char* data, qint64 maxSize) {
    const qsizetype size = qsizetype(std::min<qint64>(maxSize, buffer_.size()));
    if (size == 0) {
        // 0 tells the reader to wait for more, -1 that the answer is over; the end shows only
        // after buffer_ is empty.
        return ended_ ? -1 : 0;
    }
    std::copy_n(buffer_.constData(), size, data);
    buffer_.remove(0, size);
    // Room again: what waits on the connection may come in.
    schedulePump();
    return size;
}

} // namespace tolva
