#pragma once

#include "core/conversation.h"
#include "os/held_file.h"

#include <QString>
#include <expected>
#include <memory>

namespace tolva {

// Where one conversation lies in a conversations file held open: the bytes of
// its whole object, and of the "messages" value inside them.
struct StoredSpan {
    std::shared_ptr<const HeldFile> file;
    qint64 offset = 0;
    qint64 length = 0;
    qint64 messagesOffset = 0;
    qint64 messagesLength = 0;
    // Its place among the conversations of that file: spans next to one another
    // there are copied as one run.
    qsizetype position = 0;

    qint64 end() const { return offset + length; }
    // Whether `next` follows this one directly in the same file, with nothing
    // but the separator between them.
    bool isFollowedBy(const StoredSpan& next) const {
        return file && file == next.file && next.position == position + 1;
    }
};

// One conversation as its file stores it: every field but the messages, found
// without decoding them, and where the whole of it lies.
struct StoredConversation {
    // The messages stay empty here.
    Conversation header;
    qsizetype messageCount = 0;
    StoredSpan span;
};

// The whole conversation from its stored bytes, read and decoded on the calling
// thread, with its stored tool calls put right (ConversationToolCalls::repairStored).
// An error when the bytes cannot be read or decoded; `path` names the value in it.
std::expected<Conversation, QString> decodeStoredConversation(const StoredSpan& span,
                                                              const QString& path = {});

} // namespace tolva
