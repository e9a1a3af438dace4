#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tolva::test {

namespace detail {
class LoopbackRoutes;
class LoopbackThread;
} // namespace detail

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One piece of a scripted body, written after waiting `delay`.
struct ScriptedChunk {
    QByteArray bytes;
    std::chrono::milliseconds delay{0};
};

// How the server tells the client where the body ends.
enum class BodyFraming {
    contentLength, // Content-Length computed from the whole scripted body
    chunked,       // Transfer-Encoding: chunked, one HTTP chunk per scripted chunk
};

// A response exactly as the server will put it on the wire, chunk by chunk.
struct ScriptedResponse {
    int status = 200;
    QByteArray reason; // empty: the standard phrase for `status`
    HttpHeaders headers;
    QList<ScriptedChunk> chunks;
    BodyFraming framing = BodyFraming::contentLength;
    // Counted in chunks written: 0 means right after the header block. At the
    // stall the connection stays open and silent until the server is destroyed or
    // releaseStalls() is called; at the disconnect the socket is closed. With
    // chunked framing, a stall or disconnect at chunks.size() still withholds the
    // terminating chunk.
    std::optional<int> stallAfterChunks;
    std::optional<int> disconnectAfterChunks;
    // Stalls before every chunk: each releaseStalls() lets one more go, so a
    // test paces the body step by step (in virtual time, say). Every stall is
    // counted; wait for the next one before releasing it.
    bool stallBeforeEachChunk = false;
    // Cuts the connection in the middle of chunk `chunk`, after `bytes` of its
    // bytes (with chunked framing, after its size line announced all of them).
    struct Cut {
        int chunk = 0;
        qsizetype bytes = 0;
    };
    std::optional<Cut> cutInsideChunk;
    // After the scripted chunks, `endlessPiece` is written again and again, as
    // fast as the client reads it, until the client closes the connection. Such a
    // body is always sent chunked.
    std::optional<QByteArray> endlessPiece;

    static ScriptedResponse json(int status, const QByteArray& body);
    static ScriptedResponse text(int status, const QByteArray& body,
                                 const QByteArray& contentType = "text/plain; charset=utf-8");
    // Server-sent events: each element is one event's lines ("event: x\ndata: y");
    // the blank line that ends an event is added where it is missing.
    static ScriptedResponse sse(const QList<QByteArray>& events, qsizetype chunkSize = 0,
                                std::chrono::milliseconds delayPerChunk = {});
    // A raw event-stream body, sent as it stands. chunkSize <= 0 sends it whole.
    static ScriptedResponse sse(const QByteArray& rawBody, qsizetype chunkSize = 0,
                                std::chrono::milliseconds delayPerChunk = {});

    ScriptedResponse& withHeader(const QByteArray& name, const QByteArray& value);
    ScriptedResponse& withFraming(BodyFraming value);
    ScriptedResponse& stallAfter(int chunkCount);
    ScriptedResponse& stallingBeforeEachChunk();
    ScriptedResponse& disconnectAfter(int chunkCount);
    ScriptedResponse& cutInside(int chunk, qsizetype bytes);
    ScriptedResponse& endlessly(QByteArray piece);

    QByteArray body() const;
};

// A request as the server received it. `target` is the request target as sent
// (path and query, still percent-encoded); `query` has no leading '?'.
struct RecordedRequest {
    QString method;
    QString target;
    QString path;
    QString query;
    HttpHeaders headers;
    QByteArray body;
    // When the client closed the connection that carried this request, while its
    // answer was being written or afterwards; none while it is open or when the
    // server closed it.
    std::optional<std::chrono::steady_clock::time_point> clientClosedAt;
    // The bytes of the answer, head and body, the server had written when it last
    // looked: they stop growing once the connection is closed, by either side. A
    // test of a client that goes away mid-answer compares them with the count at
    // the moment it told the client to go, which no delay of the server thread in
    // noticing the close can change, where a deadline on clientClosedAt would be
    // broken by any such delay on a loaded machine.
    qint64 bytesSent = 0;

    // The first value of header `name`, matched case-insensitively; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

// An HTTP/1.1 server on 127.0.0.1 (a free port) running on its own thread, so the
// client under test may live on the main thread or even block it. Keep-alive is
// supported, pipelining is not. Every member function may be called from any thread.
//
// A request is answered by the first that applies: the oldest response queued for
// its method and path (query ignored), the handler, the default response (404).
class LoopbackHttpServer {
public:
    // Runs on the server thread; it must not block on the thread that waits for
    // the answer, and must not call back into this server.
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    LoopbackHttpServer();
    // Closes every connection (stalled ones too) and joins the server thread.
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    quint16 port() const { return port_; }
    // "http://127.0.0.1:<port><path>"; `path` may carry a query.
    QUrl url(const QString& path = QStringLiteral("/")) const;

    void enqueue(const QString& method, const QString& path, ScriptedResponse response);
    void setDefaultResponse(ScriptedResponse response);
    void setHandler(Handler handler);
    // Lets every stalled response go on with its remaining chunks. A response
    // that reaches its stall after this call stalls: wait for it first.
    void releaseStalls();

    QList<RecordedRequest> requests() const;
    std::optional<RecordedRequest> lastRequest() const;
    // Spins the calling thread's event loop until `count` requests have arrived
    // in all, or `timeoutMs` passed; true when they arrived.
    bool waitForRequests(int count, int timeoutMs = 30000) const;
    // Spins the calling thread's event loop until `count` responses have stalled
    // in all (released ones count), or `timeoutMs` passed.
    bool waitForStalls(int count, int timeoutMs = 30000) const;
    // Spins the calling thread's event loop until the client has closed the
    // connection of request `index` (in arrival order), or `timeoutMs` passed.
    bool waitForClientClose(qsizetype index, int timeoutMs = 30000) const;

private:
    bool waitUntil(const std::function<bool()>& arrived, int timeoutMs) const;

    std::shared_ptr<detail::LoopbackRoutes> routes_;
    std::unique_ptr<detail::LoopbackThread> thread_;
    quint16 port_ = 0;
};

} // namespace tolva::test
