#include "core/stored_conversation.h"

#include "core/conversation_tool_calls.h"
#include "core/stored_form_reader.h"

namespace tolva {

std::expected<Conversation, QString> decodeStoredConversation(const StoredSpan& span, const QString& path) {
    if (!span.file) {
        return std::unexpected(QStringLiteral("%1: no stored form").arg(path));
    }
    // Decoded from the file's own pages: the first opening of a long one would
    // otherwise pay as much for fresh memory to copy its bytes into as for
    // decoding them.
    std::optional<Decoded<Conversation>> conversation;
    const auto lent = span.file->lend(span.offset, span.length, [&](QByteArrayView bytes) {
        conversation = readStoredConversation(bytes, path);
    });
    if (!lent) {
        return std::unexpected(lent.error());
    }
    if (!*conversation) {
        return std::unexpected(conversation->error().description());
    }
    // Calls the last session left running, or that an older version stored in a
    // shape providers refuse, are put right before anything sends them again.
    ConversationToolCalls::repairStored((*conversation)->messages);
    return std::move(**conversation);
}

} // namespace tolva
