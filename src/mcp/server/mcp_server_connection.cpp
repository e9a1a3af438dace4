/*
 * Moves one client's bytes between a non-blocking socket and the HTTP endpoint. Read notifications
 * feed the request reader, and every request taken reserves a slot in pending_ and starts a
 * coroutine whose answer later fills that slot. flush() takes filled slots from the front and
 * hands them to send(), and writePending() drains outgoing_ as the socket accepts it. Many of
 * these steps can end in close(), so code that goes on afterwards checks closed_, and where needed
 * a QPointer to the connection, before it touches members again.
 */
#include "mcp/server/mcp_server_connection.h"

#include "mcp/server/mcp_http_endpoint.h"
#include "mcp/server/mcp_server_host.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolva {

namespace {

constexpr qsizetype kReadBytes = 65536;

} // namespace

MCPServerConnection::MCPServerConnection(QString id, qintptr descriptor, QPointer<MCPServerHost> host)
    : id_(std::move(id)), descriptor_(int(descriptor)), host_(std::move(host)) {
    ::fcntl(descriptor_, F_SETFL, ::fcntl(descriptor_, F_GETFL) | O_NONBLOCK);
}

// close() has already given the descriptor up; closing the number twice could hit a file opened
// since.
MCPServerConnection::~MCPServerConnection() {
    if (!closed_) {
        ::close(descriptor_);
    }
}

void MCPServerConnection::start() {
    readable_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    writable_ = new QSocketNotifier(descriptor_, QSocketNotifier::Write, this);
    // A socket with room in its buffer signals continuously, so this notifier is on only while
    // writePending() has bytes left over.
    writable_->setEnabled(false);
    connect(readable_, &QSocketNotifier::activated, this, &MCPServerConnection::readAvailable);
    connect(writable_, &QSocketNotifier::activated, this, &MCPServerConnection::writePending);
}

void MCPServerConnection::close() {
    if (closed_) {
        return;
    }
    // Set before the teardown, so that a repeated call returns at the top and the destructor
    // leaves the descriptor alone.
    closed_ = true;
    delete readable_;
    delete writable_;
    readable_ = writable_ = nullptr;
    ::close(descriptor_);
    outgoing_.clear();
    pending_.clear();
    // Later: the host deletes this connection, which may be inside its own handler.
    if (host_) {
        // The call carries its own copy of the id, since this object may be gone when it runs.
        // After the host's stop() the id is already out of its table and the call finds nothing.
        QMetaObject::invokeMethod(
            host_.data(),
            [host = host_, id = id_] {
                if (host)
                    host->removeConnection(id);
            },
            Qt::QueuedConnection);
    }
}

void MCPServerConnection::readAvailable() {
    char bytes[kReadBytes];
    const ssize_t read = ::recv(descriptor_, bytes, sizeof bytes, 0);
    if (read < 0) {
        // No data yet or an interrupted call is no failure: the notifier fires again.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            close();
        }
        return;
    }
    if (read == 0) {
        // The client is done sending; what it asked for is still answered.
        inputEnded_ = true;
        readable_->setEnabled(false);
        closeWhenDone();
        return;
    }
    // feed() runs take() for each complete request, and an answer that is ready at once can be
    // sent and close the connection before feed() returns.
    const QPointer<MCPServerConnection> self(this);
    const std::optional<MCPHttpFailure> failure = reader_.feed(
        QByteArrayView(bytes, read), [this](MCPHttpRequest request) { take(std::move(request)); });
    if (!self || closed_) {
        return;
    }
    // Bad bytes after a request that asked to close get no answer of their own.
    if (failure && !lastTaken_) {
        // The requests before the bad bytes are answered first, then the failure.
        lastTaken_ = true;
        pending_.append(Pending{MCPHttpEndpoint::malformed(failure->status).encode(false), true});
        flush();
    }
    // Checked between reads, not between requests: one read may hold several, and all of them are
    // taken.
    if (!closed_ && (lastTaken_ || pending_.size() >= kMaxPending)) {
        readable_->setEnabled(false);
    }
}

void MCPServerConnection::take(MCPHttpRequest request) {
    if (lastTaken_ || closed_) {
        return;
    }
    const bool keepAlive = request.keepsAlive();
    lastTaken_ = !keepAlive;
    // With firstPending_ at 5 and three slots waiting, this request becomes 8. Once two slots have
    // left, firstPending_ is 7 and answer() finds the slot at index 1.
    const qint64 sequence = firstPending_ + pending_.size();
    // The slot must exist before answer() starts, which may finish without ever suspending.
    pending_.append(Pending{std::nullopt, !keepAlive});
    answer(sequence, std::move(request));
}

QCoro::Task<> MCPServerConnection::answer(qint64 sequence, MCPHttpRequest request) {
    const QPointer<MCPServerConnection> self(this);
    const bool keepAlive = request.keepsAlive();
    QCoro::Task<MCPHttpResponse> answering = MCPHttpEndpoint::answer(host_, std::move(request));
    const MCPHttpResponse response = co_await answering;
    if (!self || closed_) {
        co_return;
    }
    const qint64 index = sequence - firstPending_;
    if (index < 0 || index >= pending_.size()) {
        co_return;
    }
    pending_[index].bytes = response.encode(keepAlive);
    flush();
}

void MCPServerConnection::flush() {
    const QPointer<MCPServerConnection> self(this);
    // An unfilled front slot holds back finished ones behind it: if the second answer is ready
    // first, both leave once the first is.
    while (self && !closed_ && !pending_.isEmpty() && pending_.first().bytes) {
        const Pending ready = pending_.takeFirst();
        ++firstPending_;
        if (ready.closes) {
            // Set before send(), which may drain everything at once and closes on this flag.
            closeAfterWrite_ = true;
            pending_.clear();
        }
        send(*ready.bytes);
    }
    if (self && !closed_ && !lastTaken_ && !inputEnded_ && pending_.size() < kMaxPending) {
        readable_->setEnabled(true);
    }
    if (self) {
        closeWhenDone();
    }
}

void MCPServerConnection::send(const QByteArray& bytes) {
    if (closed_) {
        return;
    }
    outgoing_ += bytes;
    writePending();
}

void MCPServerConnection::writePending() {
    while (!closed_ && !outgoing_.isEmpty()) {
        // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t sent =
            ::send(descriptor_, outgoing_.constData(), size_t(outgoing_.size()), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                writable_->setEnabled(true);
                return;
            }
            close();
            return;
        }
        // The socket may take only part; the rest stays at the front for the next round.
        outgoing_.remove(0, sent);
    }
    if (!closed_) {
        writable_->setEnabled(false);
        closeWhenDone();
    }
}

void MCPServerConnection::closeWhenDone() {
    if (closed_ || !outgoing_.isEmpty()) {
        return;
    }
    // After a half-close, unanswered slots keep the connection open until flush() has emptied
    // them.
    if (closeAfterWrite_ || (inputEnded_ && pending_.isEmpty())) {
        close();
    }
}

} // namespace tolva

#include "moc_mcp_server_connection.cpp"
