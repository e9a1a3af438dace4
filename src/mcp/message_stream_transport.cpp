/*
 * Matches replies to requests over one message stream. A request adds an entry to `waiting_`, and
 * exactly one of a reply, its time-out, a failed write or the end of the stream takes it out again
 * and sets its value. Once `ended_` is set it is never cleared, and new sends are refused with
 * that same error.
 */
#include "mcp/message_stream_transport.h"

#include "mcp/incoming_message.h"

namespace tolva {

MessageStreamTransport::~MessageStreamTransport() {
    // Passing false keeps the ended handler from running while the object is being destroyed.
    endStream(MCPError::transportError(QStringLiteral("Connection closed")), false);
}

QCoro::Task<MCPResult<JSONRPCResponse>> MessageStreamTransport::sendRequest(qint64 id, QString method,
                                                                            std::optional<QJsonObject> params,
                                                                            Clock::Duration timeout) {
    if (ended_) {
        co_return std::unexpected(*ended_);
    }
    // Without this check `waiting_[id]` would return the older request's entry, and two callers
    // would share one reply and one deadline.
    if (waiting_.contains(id)) {
        co_return std::unexpected(
            MCPError::transportError(QStringLiteral("Request id %1 is already in use").arg(id)));
    }
    // Registered before the request goes out, so a reply that comes back at once
    // finds its request.
    Waiting& waiting = waiting_[id];
    // This copy shares the value with the map entry. Settling erases the entry, possibly before
    // the await below starts, so the coroutine must wait on its own copy and not through
    // `waiting`.
    const OneShot<MCPResult<JSONRPCResponse>> reply = waiting.reply;
    waiting.deadline =
        clock_.schedule(timeout, [this, id] { settle(id, std::unexpected(MCPError::timeout())); });
    if (const auto failed = writeMessage(JSONRPCMessage::request(id, method, params))) {
        // Fails this request alone. If the write already ended the stream, the entry is gone and
        // this does nothing.
        settle(id, std::unexpected(*failed));
    }
    co_return co_await reply.wait();
}

QCoro::Task<MCPResult<void>> MessageStreamTransport::sendNotification(QString method,
                                                                      std::optional<QJsonObject> params) {
    if (ended_) {
        co_return std::unexpected(*ended_);
    }
    if (const auto failed = writeMessage(JSONRPCMessage::notification(method, params))) {
        co_return std::unexpected(*failed);
    }
    co_return MCPResult<void>();
}

void MessageStreamTransport::receive(QByteArrayView message) {
    IncomingMessage::Message incoming = IncomingMessage::classify(message);
    if (auto* reply = std::get_if<IncomingMessage::Reply>(&incoming)) {
        // A reply for no waiting request (a late one, a second one) is dropped.
        settle(reply->id, std::move(reply->response));
    } else if (const auto* request = std::get_if<IncomingMessage::ServerRequest>(&incoming)) {
        if (!ended_) {
            writeMessage(IncomingMessage::answer(*request, roots()));
        }
    } else if (const auto* notification = std::get_if<IncomingMessage::Notification>(&incoming)) {
        if (!ended_) {
            notifyNotification(notification->method, notification->params);
        }
    }
}

void MessageStreamTransport::settle(qint64 id, MCPResult<JSONRPCResponse> outcome) {
    const auto found = waiting_.find(id);
    if (found == waiting_.end()) {
        return;
    }
    // The entry leaves the map before its value is set, so a later outcome for the same id finds
    // nothing. Its deadline timer goes with it.
    Waiting waiting = std::move(found->second);
    waiting_.erase(found);
    waiting.reply.set(std::move(outcome));
}

void MessageStreamTransport::endStream(const MCPError& error, bool byItself) {
    if (ended_) {
        return;
    }
    // Set before any waiter is failed, so a request sent in reaction is refused at once and not
    // added to a map nobody will settle.
    ended_ = error;
    std::map<qint64, Waiting> waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& [id, entry] : waiting) {
        entry.reply.set(std::unexpected(error));
    }
    if (byItself) {
        notifyEnded(error);
    }
}

} // namespace tolva
