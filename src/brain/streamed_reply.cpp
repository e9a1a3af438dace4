/*
 * Awaits a stream it owns event by event, until an error or an empty item, which marks the end,
 * finishes the coroutine.
 */
#include "brain/streamed_reply.h"

namespace tolva {

QCoro::Task<std::expected<QString, StreamError>> streamedReplyText(EventStream stream) {
    QString reply;
    for (;;) {
        auto item = co_await stream.next();
        if (!item) {
            co_return std::unexpected(std::move(item).error());
        }
        if (!*item) {
            co_return reply;
        }
        if (const auto* text = (**item).asText()) {
            reply += text->text;
        }
    }
}

} // namespace tolva
