/*
 * Runs a small scripted HTTP/1.x server on its own thread, so a test can block or spin its event
 * loop while answers go out. The public object only passes calls on: the test thread writes
 * scripts into LoopbackRoutes and reads the record from it, under one mutex. On the server thread
 * a Listener accepts sockets and gives each a Connection, which parses buffered bytes, asks the
 * routes for an answer and writes it chunk by chunk. Stalls, delays and cuts are states of that
 * writing loop, which returns and is entered again later. Waiting calls sleep in a local event
 * loop that the routes' observers wake.
 */
#include "support/loopback_http_server.h"

#include "support/event_wait.h"

#include <QEventLoop>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <future>

namespace tolva::test {

namespace {

// Larger heads are refused rather than buffered without bound.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;

// The first match wins when a name is repeated. The result points into `headers`, so it holds only
// until that list changes.
const QByteArray* findHeader(const HttpHeaders& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return &value;
        }
    }
    return nullptr;
}

QByteArray standardReason(int status) {
    static const QHash<int, QByteArray> reasons = {
        {100, "Continue"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {304, "Not Modified"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {413, "Content Too Large"},
        {422, "Unprocessable Content"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    // A status outside the table still needs some reason phrase for the status line, so it gets
    // the word "Status".
    return reasons.value(status, "Status");
}

// A size of 0 or less means one chunk with the whole body. Ten bytes at size 4 give chunks of 4, 4
// and 2; an empty body gives no chunk at all, whatever the size. Each chunk carries the same
// delay.
QList<ScriptedChunk> split(const QByteArray& body, qsizetype chunkSize, std::chrono::milliseconds delay) {
    if (chunkSize <= 0) {
        chunkSize = qMax<qsizetype>(body.size(), 1);
    }
    QList<ScriptedChunk> chunks;
    for (qsizetype at = 0; at < body.size(); at += chunkSize) {
        chunks.append(ScriptedChunk{body.mid(at, chunkSize), delay});
    }
    return chunks;
}

// The result of one parse attempt. `consumed` counts the bytes to drop from the front of the
// buffer and is set only for a complete request; while incomplete, `request` may be partly filled
// and is not to be used.
struct ParsedRequest {
    enum class State { incomplete, complete, malformed };
    State state = State::incomplete;
    RecordedRequest request;
    qsizetype consumed = 0;
    bool closeAfter = false;
};

// Decodes the chunked body that starts at `pos`; when complete, `pos` ends up just past it.
ParsedRequest::State readChunkedBody(const QByteArray& buffer, qsizetype& pos, QByteArray& body) {
    using State = ParsedRequest::State;
    while (true) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
        if (lineEnd < 0) {
            return State::incomplete;
        }
        bool ok = false;
        // The size is hexadecimal, and anything after a semicolon is a chunk extension and
        // ignored: "1a;x=1" reads as 26.
        const qlonglong size =
            buffer.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            return State::malformed;
        }
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailer fields, up to the empty line; they are not recorded.
            while (true) {
                const qsizetype end = buffer.indexOf("\r\n", pos);
                if (end < 0) {
                    return State::incomplete;
                }
                const bool emptyLine = end == pos;
                pos = end + 2;
                if (emptyLine) {
                    return State::complete;
                }
            }
        }
        // The data and its closing line break must both be there. For a size of 5 that is 7 bytes
        // from `pos`; with fewer, the caller tries again when more have come.
        if (buffer.size() < pos + size + 2) {
            return State::incomplete;
        }
        if (buffer.mid(pos + size, 2) != "\r\n") {
            return State::malformed;
        }
        body += buffer.mid(pos, size);
        pos += size + 2;
    }
}

// Keeps nothing between calls: it starts from the front of the buffer each time, so a request that
// arrives in pieces is parsed again until it is whole. Bytes after a complete request are left
// alone, and `consumed` tells the caller where they begin.
ParsedRequest parseRequest(const QByteArray& buffer) {
    ParsedRequest parsed;
    const auto malformed = [&parsed] {
        parsed.state = ParsedRequest::State::malformed;
        return parsed;
    };
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // The limit is tested only while the blank line that ends the head has not come. Up to
        // then a short buffer just means waiting for more.
        return buffer.size() > kMaxHeadBytes ? malformed() : parsed;
    }
    // Splitting at the line feed leaves a carriage return on the end of each line, which the
    // trimming below takes off.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        return malformed();
    }
    RecordedRequest& request = parsed.request;
    request.method = QString::fromLatin1(requestLine[0]);
    request.target = QString::fromLatin1(requestLine[1]);
    const qsizetype question = request.target.indexOf(u'?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QString() : request.target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon as well as one with nothing before it.
        if (colon <= 0) {
            return malformed();
        }
        request.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }

    // HTTP/1.1 keeps the connection open unless told to close, while HTTP/1.0 closes it unless
    // asked to keep it alive.
    const QByteArray connection = request.header("Connection").toLower();
    parsed.closeAfter =
        connection.contains("close") || (requestLine[2] == "HTTP/1.0" && !connection.contains("keep-alive"));
    const qsizetype bodyStart = headEnd + 4;
    // Looked at before Content-Length, so chunked framing decides when a request has both.
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        qsizetype end = bodyStart;
        const ParsedRequest::State state = readChunkedBody(buffer, end, request.body);
        // A partly decoded body goes back with the incomplete state and is thrown away by the
        // caller; the next attempt decodes it from the start.
        if (state != ParsedRequest::State::complete) {
            parsed.state = state;
            return parsed;
        }
        parsed.consumed = end;
    } else if (request.hasHeader("Content-Length")) {
        bool ok = false;
        const qlonglong length = request.header("Content-Length").toLongLong(&ok);
        if (!ok || length < 0) {
            return malformed();
        }
        if (buffer.size() < bodyStart + length) {
            return parsed;
        }
        request.body = buffer.mid(bodyStart, length);
        parsed.consumed = bodyStart + length;
    } else {
        // With neither header the request has no body, so it ends with its head.
        parsed.consumed = bodyStart;
    }
    parsed.state = ParsedRequest::State::complete;
    return parsed;
}

} // namespace

// --- ScriptedResponse ---

ScriptedResponse ScriptedResponse::json(int status, const QByteArray& body) {
    return text(status, body, "application/json");
}

ScriptedResponse ScriptedResponse::text(int status, const QByteArray& body, const QByteArray& contentType) {
    ScriptedResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", contentType);
    response.chunks = split(body, 0, {});
    return response;
}

ScriptedResponse ScriptedResponse::sse(const QList<QByteArray>& events, qsizetype chunkSize,
                                       std::chrono::milliseconds delayPerChunk) {
    QByteArray body;
    for (const QByteArray& event : events) {
        body += event;
        if (!body.endsWith("\n\n")) {
            // A blank line ends an event, so only the missing line breaks are added: "data: a"
            // gets two, "data: a\n" gets one, and an event that already ends in a blank line stays
            // as it is.
            body += body.endsWith('\n') ? "\n" : "\n\n";
        }
    }
    return sse(body, chunkSize, delayPerChunk);
}

ScriptedResponse ScriptedResponse::sse(const QByteArray& rawBody, qsizetype chunkSize,
                                       std::chrono::milliseconds delayPerChunk) {
    ScriptedResponse response;
    response.headers.emplace_back("Content-Type", "text/event-stream");
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.chunks = split(rawBody, chunkSize, delayPerChunk);
    return response;
}

ScriptedResponse& ScriptedResponse::withHeader(const QByteArray& name, const QByteArray& value) {
    headers.emplace_back(name, value);
    return *this;
}

ScriptedResponse& ScriptedResponse::withFraming(BodyFraming value) {
    framing = value;
    return *this;
}

ScriptedResponse& ScriptedResponse::stallingBeforeEachChunk() {
    stallBeforeEachChunk = true;
    return *this;
}

ScriptedResponse& ScriptedResponse::stallAfter(int chunkCount) {
    stallAfterChunks = chunkCount;
    return *this;
}

ScriptedResponse& ScriptedResponse::disconnectAfter(int chunkCount) {
    disconnectAfterChunks = chunkCount;
    return *this;
}

ScriptedResponse& ScriptedResponse::cutInside(int chunk, qsizetype bytes) {
    cutInsideChunk = Cut{chunk, bytes};
    return *this;
}

ScriptedResponse& ScriptedResponse::endlessly(QByteArray piece) {
    endlessPiece = std::move(piece);
    // A body without an end has no length to announce, so it can only be sent chunked.
    framing = BodyFraming::chunked;
    return *this;
}

QByteArray ScriptedResponse::body() const {
    QByteArray all;
    for (const ScriptedChunk& chunk : chunks) {
        all += chunk.bytes;
    }
    return all;
}

// --- RecordedRequest ---

QByteArray RecordedRequest::header(QByteArrayView name) const {
    const QByteArray* value = findHeader(headers, name);
    return value ? *value : QByteArray();
}

bool RecordedRequest::hasHeader(QByteArrayView name) const {
    return findHeader(headers, name) != nullptr;
}

// --- What the test scripted and what the server saw, shared by both threads ---

namespace detail {

// An answer is picked in a fixed order: the oldest one queued for the method and path, then the
// handler, then the default. Every member is guarded by `mutex_`.
class LoopbackRoutes {
public:
    void enqueue(const QString& method, const QString& path, ScriptedResponse response) {
        QMutexLocker lock(&mutex_);
        queued_[key(method, path)].append(std::move(response));
    }
    void setDefault(ScriptedResponse response) {
        QMutexLocker lock(&mutex_);
        default_ = std::move(response);
    }
    void setHandler(LoopbackHttpServer::Handler handler) {
        QMutexLocker lock(&mutex_);
        handler_ = std::move(handler);
    }

    // Records `request` and picks its answer; `index` becomes its place in the record.
    ScriptedResponse answer(const RecordedRequest& request, qsizetype& index) {
        LoopbackHttpServer::Handler handler;
        {
            QMutexLocker lock(&mutex_);
            // Taken under the same lock as the append, so two requests cannot get the same place.
            // Records are only ever added, so the index stays good for the later recordSent() and
            // recordClientClose() calls.
            index = recorded_.size();
            recorded_.append(request);
            // Observers hear of the request before its answer is picked, so a waiting test can
            // wake before any byte of the answer is sent.
            notifyObservers();
            if (auto queue = queued_.find(key(request.method, request.path));
                queue != queued_.end() && !queue->isEmpty()) {
                // A queued answer serves one request. Once the queue is empty, the same path falls
                // through to the handler or the default.
                return queue->takeFirst();
            }
            if (!handler_) {
                return default_;
            }
            handler = handler_;
        }
        // Outside the lock, so the handler may take its time without blocking the test.
        return handler(request);
    }

    void recordSent(qsizetype index, qint64 bytes) {
        QMutexLocker lock(&mutex_);
        // The answer to a malformed request comes with index -1, since it has no record to count
        // in.
        if (index >= 0 && index < recorded_.size()) {
            recorded_[index].bytesSent += bytes;
        }
    }

    void recordClientClose(qsizetype index, std::chrono::steady_clock::time_point at) {
        QMutexLocker lock(&mutex_);
        // Only the first close is kept, so a later call cannot move the time a test measures.
        if (index >= 0 && index < recorded_.size() && !recorded_[index].clientClosedAt) {
            recorded_[index].clientClosedAt = at;
            notifyObservers();
        }
    }

    void recordStall() {
        QMutexLocker lock(&mutex_);
        ++stalls_;
        notifyObservers();
    }
    int stalls() const {
        QMutexLocker lock(&mutex_);
        return stalls_;
    }

    QList<RecordedRequest> recorded() const {
        QMutexLocker lock(&mutex_);
        return recorded_;
    }
    qsizetype recordedCount() const {
        QMutexLocker lock(&mutex_);
        return recorded_.size();
    }

    // `observer` runs on the server thread after each new request, each
    // recorded close and each stall, until removed;
    // once removeObserver() returns it is not running and will not run again.
    int addObserver(std::function<void()> observer) {
        QMutexLocker lock(&mutex_);
        observers_.insert(++lastObserver_, std::move(observer));
        return lastObserver_;
    }
    void removeObserver(int id) {
        // notifyObservers() runs with this mutex held, so taking it here waits for a running
        // observer to end.
        QMutexLocker lock(&mutex_);
        observers_.remove(id);
    }

private:
    // The method and path are matched exactly, as in "GET /api/tags". The path a request is looked
    // up by has its query cut off, so a script must be queued without one.
    static QString key(const QString& method, const QString& path) { return method + u' ' + path; }

    void notifyObservers() const {
        // Callers hold `mutex_`, which is not recursive. An observer that called back into this
        // class would deadlock, so it should only post work elsewhere.
        for (const auto& observer : std::as_const(observers_)) {
            observer();
        }
    }

    mutable QMutex mutex_;
    int stalls_ = 0;
    QHash<QString, QList<ScriptedResponse>> queued_;
    ScriptedResponse default_ = ScriptedResponse::text(404, "Not Found");
    LoopbackHttpServer::Handler handler_;
    QList<RecordedRequest> recorded_;
    QHash<int, std::function<void()>> observers_;
    int lastObserver_ = 0;
};

} // namespace detail

namespace {

// One client connection, living on the server thread: reads a request, writes its
// scripted answer, then reads the next one.
class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, std::shared_ptr<detail::LoopbackRoutes> routes, QObject* parent)
        : QObject(parent), socket_(socket), routes_(std::move(routes)) {
        // Qt makes an accepted socket a child of its QTcpServer. The Listener's server member is
        // destroyed before its child connections, so without a new parent the socket would be gone
        // when ~Connection() uses it.
        socket_->setParent(this);
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket_, &QTcpSocket::readyRead, this, [this] {
            // Bytes are collected even while an answer is being written; a request that comes
            // early waits in the buffer until finish() calls serveNext().
            input_ += socket_->readAll();
            serveNext();
        });
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
            // Only an endless body needs topping up as data drains. Other answers are moved on by
            // their timers and releases.
            if (responding_ && endless_) {
                pump();
            }
        });
        connect(socket_, &QTcpSocket::disconnected, this, [this] {
            // A close begun by this side is not the client's, and before the first recorded
            // request there is no entry to mark. The index stays set after an answer ends, so a
            // client that leaves an idle connection is recorded too.
            if (!closing_ && requestIndex_ >= 0) {
                routes_->recordClientClose(requestIndex_, std::chrono::steady_clock::now());
            }
            deleteLater();
        });
        serveNext();
    }

    // Ends the stream with a FIN, as a server shutting down would, rather than the
    // reset that destroying a connected socket sends.
    ~Connection() override {
        // Done first, because disconnecting the socket could otherwise run the handler above in
        // the middle of destruction and record a client close that did not happen.
        QObject::disconnect(socket_, nullptr, this, nullptr);
        socket_->disconnectFromHost();
    }

    void release() {
        if (stalled_) {
            stalled_ = false;
            released_ = true;
            // The count of written chunks has not moved, so pump() would stop at the same place
            // again if this stayed set. `released_` does the same for a paced answer, but for one
            // chunk only.
            response_.stallAfterChunks.reset();
            pump();
        }
    }

private:
    void serveNext() {
        // One answer at a time: a second request must not start while the first is still being
        // written, or their bytes would mix.
        if (responding_ || closing_) {
            return;
        }
        ParsedRequest parsed = parseRequest(input_);
        switch (parsed.state) {
        case ParsedRequest::State::incomplete:
            return;
        case ParsedRequest::State::malformed:
            // After a malformed request there is no telling where the next one starts, so the rest
            // is dropped and the connection closes after the 400.
            input_.clear();
            answering_ = -1;
            start(ScriptedResponse::text(400, "Bad Request"), false, true);
            return;
        case ParsedRequest::State::complete: {
            input_.remove(0, parsed.consumed);
            // May run the test's handler right here on the server thread, so a slow handler holds
            // up every connection. The call also sets `requestIndex_`, which is why `answering_`
            // is copied after it.
            ScriptedResponse response = routes_->answer(parsed.request, requestIndex_);
            answering_ = requestIndex_;
            start(std::move(response), parsed.request.method == u"HEAD", parsed.closeAfter);
            return;
        }
        }
    }

    void start(ScriptedResponse response, bool headOnly, bool closeAfter) {
        // Clears what the last answer on this connection left behind, since one Connection serves
        // many requests in turn.
        responding_ = true;
        closeAfter_ = closeAfter;
        written_ = 0;
        delayDone_ = false;
        released_ = false;
        endless_ = false;
        response_ = std::move(response);

        QByteArray head = "HTTP/1.1 " + QByteArray::number(response_.status) + ' ' +
                          (response_.reason.isEmpty() ? standardReason(response_.status) : response_.reason) +
                          "\r\n";
        HttpHeaders headers = response_.headers;
        // A test may set its own framing header, even a wrong one, to see how a client copes.
        if (response_.framing == BodyFraming::chunked) {
            if (!findHeader(headers, "Transfer-Encoding")) {
                headers.emplace_back("Transfer-Encoding", "chunked");
            }
        } else if (!findHeader(headers, "Content-Length")) {
            // Counts the whole scripted body, even when the script cuts it short later, so the
            // client sees fewer bytes than it was promised.
            headers.emplace_back("Content-Length", QByteArray::number(response_.body().size()));
        }
        if (closeAfter_) {
            headers.emplace_back("Connection", "close");
        }
        for (const auto& [name, value] : headers) {
            head += name + ": " + value + "\r\n";
        }
        send(head + "\r\n");
        // The answer to HEAD has the headers of the full answer but no body, so the chunks are
        // dropped only after the length was worked out from them.
        if (headOnly) {
            response_.chunks.clear();
            response_.endlessPiece.reset();
            response_.framing = BodyFraming::contentLength; // no terminating chunk either
        }
        pump();
    }

    // Writes chunks until the body ends, a delay or stall interrupts, or the script cuts the connection.
    void pump() {
        while (true) {
            // Pacing ends with the last scripted chunk, so no release is needed to finish the
            // body.
            const bool paced = response_.stallBeforeEachChunk && written_ < response_.chunks.size();
            // A paced answer of three chunks stops at 0, 1 and 2 written. Each release sets
            // `released_`, the exchange uses it up for one chunk, and the next round stops again,
            // so the body counts three stalls in all.
            if (response_.stallAfterChunks == written_ || (paced && !std::exchange(released_, false))) {
                stalled_ = true;
                routes_->recordStall();
                return;
            }
            // With a count of 0 the client gets the head and then the end of the stream.
            if (response_.disconnectAfterChunks == written_) {
                close();
                return;
            }
            if (written_ == response_.chunks.size() && response_.endlessPiece) {
                pumpEndlessly();
                return;
            }
            if (written_ == response_.chunks.size()) {
                if (response_.framing == BodyFraming::chunked) {
                    send("0\r\n\r\n");
                }
                finish();
                return;
            }
            const ScriptedChunk& chunk = response_.chunks[written_];
            // The first pass starts the timer and returns; the second finds `delayDone_` set and
            // writes. It is cleared again below so that the next chunk waits for its own delay.
            // The timer is tied to this object and does not fire once the connection is gone.
            if (chunk.delay.count() > 0 && !delayDone_) {
                delayDone_ = true;
                QTimer::singleShot(chunk.delay, this, [this] { pump(); });
                return;
            }
            delayDone_ = false;
            if (response_.cutInsideChunk && response_.cutInsideChunk->chunk == written_) {
                // Cutting a chunk of 10 bytes at 4 under chunked framing sends the size line "a"
                // and 4 bytes, then closes, so the client is left inside a chunk.
                writeChunk(chunk.bytes, response_.cutInsideChunk->bytes);
                close();
                return;
            }
            writeChunk(chunk.bytes);
            ++written_;
        }
    }

    // Writes `bytes`, or only their first `upTo` when given; with chunked framing
    // the size line announces all of them. An empty HTTP chunk would end the
    // body, so an empty scripted chunk writes nothing.
    void writeChunk(const QByteArray& bytes, std::optional<qsizetype> upTo = std::nullopt) {
        const QByteArray sent = upTo ? bytes.left(*upTo) : bytes;
        if (response_.framing == BodyFraming::chunked && !bytes.isEmpty()) {
            // The size line is hexadecimal, so 26 bytes are announced as "1a". A cut chunk goes
            // without its closing line break, as if the connection had broken off in the data.
            send(QByteArray::number(bytes.size(), 16) + "\r\n" + sent + (upTo ? "" : "\r\n"));
        } else if (response_.framing == BodyFraming::contentLength) {
            send(sent);
        }
    }

    // Every byte of an answer goes through here and is counted; nothing is
    // written, and so nothing counted, once the connection is closing or closed.
    void send(const QByteArray& bytes) {
        if (closing_ || socket_->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        // Counted before the write, so once a client has read some bytes the record already
        // includes them. The count covers the head and the chunk framing as well as the body.
        routes_->recordSent(answering_, bytes.size());
        socket_->write(bytes);
        socket_->flush();
    }

    // Keeps a little unsent data queued and adds more as it drains, so the
    // server's own memory stays flat however long the client reads.
    void pumpEndlessly() {
        constexpr qint64 kBacklog = 64 * 1024;
        endless_ = true;
        // Fills the socket's queue up to the backlog and returns. The bytesWritten signal then
        // leads back here through pump(), so a client that stops reading also stops the writing.
        while (socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesToWrite() < kBacklog) {
            writeChunk(*response_.endlessPiece);
        }
    }

    void finish() {
        responding_ = false;
        if (closeAfter_) {
            close();
        } else {
            // A further request may already lie complete in the buffer, and no new readyRead need
            // come for it.
            serveNext();
        }
    }

    // Graceful, so the bytes already written reach the client before the end of the stream.
    void close() {
        // Set before disconnecting, since the disconnected signal may come during the call and
        // would otherwise be recorded as the client's close.
        closing_ = true;
        socket_->disconnectFromHost();
    }

    QTcpSocket* socket_;
    std::shared_ptr<detail::LoopbackRoutes> routes_;
    // The place in the record of the request being answered, or last answered.
    qsizetype requestIndex_ = -1;
    // The place in the record of the answer being written; -1 for an answer to no request.
    qsizetype answering_ = -1;
    QByteArray input_;
    ScriptedResponse response_;
    qsizetype written_ = 0;
    bool responding_ = false;
    bool closing_ = false;
    bool closeAfter_ = false;
    bool delayDone_ = false;
    bool stalled_ = false;
    // A paced response was let go for one chunk.
    bool released_ = false;
    bool endless_ = false;
};

// Accepts connections; owns them, so destroying it closes every one.
class Listener : public QObject {
public:
    // The connections it makes are its children, so they live on the thread that created the
    // Listener and go when it does.
    explicit Listener(std::shared_ptr<detail::LoopbackRoutes> routes) : routes_(std::move(routes)) {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                new Connection(socket, routes_, this);
            }
        });
    }

    // Port 0 lets the system pick a free one, so several servers can run at once. Only the
    // loopback address is bound.
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }

    void releaseStalls() {
        for (Connection* connection : findChildren<Connection*>(Qt::FindDirectChildrenOnly)) {
            connection->release();
        }
    }

private:
    std::shared_ptr<detail::LoopbackRoutes> routes_;
    QTcpServer server_;
};

} // namespace

namespace detail {

// The QThread object belongs to the thread that made it, but the Listener is built inside run(),
// so its sockets belong to the server thread and must be touched only there.
class LoopbackThread : public QThread {
public:
    explicit LoopbackThread(std::shared_ptr<LoopbackRoutes> routes) : routes_(std::move(routes)) {}

    quint16 startListening() {
        std::future<quint16> port = listening_.get_future();
        start();
        // Blocks until run() has either bound a port or failed, which it reports as 0. After that
        // the port is known and clients can connect.
        const quint16 value = port.get();
        if (value == 0) {
            qFatal("LoopbackHttpServer cannot listen on 127.0.0.1");
        }
        return value;
    }

    void releaseStalls() {
        // Holding the lock keeps run() from clearing and destroying the Listener while the call is
        // posted. The call is queued because the sockets may be used only on the server thread; if
        // the Listener goes first, Qt drops it.
        QMutexLocker lock(&mutex_);
        if (listener_) {
            QMetaObject::invokeMethod(
                listener_, [listener = listener_] { listener->releaseStalls(); }, Qt::QueuedConnection);
        }
    }

protected:
    void run() override {
        Listener listener(routes_);
        if (!listener.listen()) {
            listening_.set_value(0);
            return;
        }
        {
            QMutexLocker lock(&mutex_);
            listener_ = &listener;
        }
        // Comes after `listener_` is set, so a releaseStalls() made as soon as the server is
        // constructed finds its Listener.
        listening_.set_value(listener.port());
        exec();
        // Locals are destroyed in reverse order: the pointer is cleared and the lock released
        // before the Listener and its connections are destroyed.
        QMutexLocker lock(&mutex_);
        listener_ = nullptr;
    }

private:
    std::shared_ptr<LoopbackRoutes> routes_;
    std::promise<quint16> listening_;
    QMutex mutex_;
    Listener* listener_ = nullptr;
};

} // namespace detail

// The thread is built from `routes_`, so that member has to be initialised before `thread_`.
LoopbackHttpServer::LoopbackHttpServer()
    : routes_(std::make_shared<detail::LoopbackRoutes>()),
      thread_(std::make_unique<detail::LoopbackThread>(routes_)) {
    port_ = thread_->startListening();
}

LoopbackHttpServer::~LoopbackHttpServer() {
    thread_->quit();
    // Waits for run() to return, by which time every connection has been closed on its own thread.
    thread_->wait();
}

QUrl LoopbackHttpServer::url(const QString& path) const {
    // The path goes in last, so an escape such as %20 in it is not taken for a placeholder. It
    // should begin with a slash, as nothing puts one after the port.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path));
}

// Several answers for the same method and path are given out in the order they were queued.
void LoopbackHttpServer::enqueue(const QString& method, const QString& path, ScriptedResponse response) {
    routes_->enqueue(method, path, std::move(response));
}

void LoopbackHttpServer::setDefaultResponse(ScriptedResponse response) {
    routes_->setDefault(std::move(response));
}

// The handler is called on the server thread, so whatever it shares with the test needs its own
// synchronisation.
void LoopbackHttpServer::setHandler(Handler handler) {
    routes_->setHandler(std::move(handler));
}

void LoopbackHttpServer::releaseStalls() {
    // Returns before the connections have moved on. Only those stalled when the posted call runs
    // are let go; a later stall needs another release.
    thread_->releaseStalls();
}

QList<RecordedRequest> LoopbackHttpServer::requests() const {
    // A copy taken under the lock, which does not follow requests that come in later.
    return routes_->recorded();
}

std::optional<RecordedRequest> LoopbackHttpServer::lastRequest() const {
    const QList<RecordedRequest> all = routes_->recorded();
    return all.isEmpty() ? std::nullopt : std::optional(all.last());
}

// Counts all requests since the server started, not those since the call.
bool LoopbackHttpServer::waitForRequests(int count, int timeoutMs) const {
    return waitUntil([this, count] { return routes_->recordedCount() >= count; }, timeoutMs);
}

bool LoopbackHttpServer::waitForStalls(int count, int timeoutMs) const {
    // The count only grows and a release does not lower it: to wait for the second stall of a
    // paced answer, ask for 2.
    return waitUntil([this, count] { return routes_->stalls() >= count; }, timeoutMs);
}

bool LoopbackHttpServer::waitForClientClose(qsizetype index, int timeoutMs) const {
    return waitUntil(
        [this, index] {
            const QList<RecordedRequest> recorded = routes_->recorded();
            // An index that has not been recorded yet counts as not arrived, so the wait may start
            // before the request does.
            return index < recorded.size() && recorded[index].clientClosedAt.has_value();
        },
        timeoutMs);
}

// Runs an event loop on the calling thread, so a client living there keeps working during the
// wait. It ends when `arrived` holds or the scaled timeout passes.
bool LoopbackHttpServer::waitUntil(const std::function<bool()>& arrived, int timeoutMs) const {
    if (arrived()) {
        return true;
    }
    QEventLoop loop;
    QTimer::singleShot(scaledMs(timeoutMs), &loop, &QEventLoop::quit);
    // The observer runs on the server thread with the routes' mutex held, and `arrived` takes that
    // mutex. Posting the check to the loop runs it on the waiting thread, free of that lock.
    const int observer = routes_->addObserver([&loop, &arrived] {
        QMetaObject::invokeMethod(
            &loop,
            [&loop, &arrived] {
                if (arrived()) {
                    loop.quit();
                }
            },
            Qt::QueuedConnection);
    });
    // Checked again: a request may have come in before the observer was added.
    if (!arrived()) {
        // A check posted between adding the observer and this line is not lost: it waits in the
        // event queue until the loop runs.
        loop.exec();
    }
    // Must come before the function returns, since the observer refers to `loop` and `arrived`.
    // Checks still queued are dropped when the loop is destroyed.
    routes_->removeObserver(observer);
    // Asked once more, so something that arrived just as the time ran out still counts.
    return arrived();
}

} // namespace tolva::test
