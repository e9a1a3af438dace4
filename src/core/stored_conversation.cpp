#include "core/stored_conversation.h"

#include "core/conversation_tool_calls.h"
#include "core/stored_form_reader.h"

namespace tolva {

std::expected<Conversation, QString> decodeStoredConversation(const StoredSpan& span, const QString& path) {
    if (!span.file) {
        return std::unexpected(QStringLiteral("%1: no stored form").arg(path));
    }
    const auto bytes = span.file->read(span.offset, span.length);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    auto conversation = readStoredConversation(*bytes, path);
    if (!conversation) {
        return std::unexpected(conversation.error().description());
    }
    // Calls the last session left running, or that an older version stored in a
    // shape providers refuse, are put right before anything sends them again.
    ConversationToolCalls::repairStored(conversation->messages);
    return std::move(*conversation);
}

} // namespace tolva
