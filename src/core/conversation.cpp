/*
 * Builds fresh chat records with new random ids, and holds two helpers, one for image sizes and
 * one for message order. Each make() takes the time as an argument, so the two dates of a new
 * thread or conversation are equal.
 */
#include "core/conversation.h"

#include <algorithm>

namespace tolva {

qint64 ImageAttachment::decodedSize(QStringView base64) {
    qint64 padding = 0;
    if (base64.endsWith(u"==")) {
        padding = 2;
    } else if (base64.endsWith(u'=')) {
        padding = 1;
    }
    // Four characters hold three bytes, less the padding: "TWE=" gives 4 / 4 * 3 - 1 = 2. Dividing
    // first drops an incomplete last group, and the maximum turns the -1 of a lone "=" into 0.
    return std::max<qint64>(0, base64.size() / 4 * 3 - padding);
}

Message Message::make(Role role, QString content, std::optional<QString> toolCallId,
                      std::optional<QList<ToolCall>> toolCalls, Date now) {
    Message message;
    message.id = QUuid::createUuid();
    message.role = role;
    message.content = std::move(content);
    message.timestamp = now;
    message.toolCallId = std::move(toolCallId);
    message.toolCalls = std::move(toolCalls);
    return message;
}

void sortByTimestamp(QList<Message>& messages) {
    const auto earlier = [](const Message& a, const Message& b) { return a.timestamp < b.timestamp; };
    // Sorting would copy every message of a shared list, and most lists are in order.
    if (!std::is_sorted(messages.cbegin(), messages.cend(), earlier)) {
        // The non-const begin() detaches a shared list, which is why the check above goes through
        // cbegin().
        std::stable_sort(messages.begin(), messages.end(), earlier);
    }
}

MessageThread MessageThread::make(QUuid rootMessageId, std::optional<QString> name, Date now) {
    MessageThread thread;
    thread.id = QUuid::createUuid();
    thread.name = std::move(name);
    thread.rootMessageId = rootMessageId;
    thread.createdAt = now;
    thread.updatedAt = now;
    return thread;
}

MessageBranch MessageBranch::make(QUuid fromMessageId, QString name, Date now) {
    MessageBranch branch;
    branch.id = QUuid::createUuid();
    branch.name = std::move(name);
    branch.parentMessageId = fromMessageId;
    branch.branchPointMessageId = fromMessageId;
    branch.createdAt = now;
    return branch;
}

Conversation Conversation::make(QString title, Date now) {
    Conversation conversation;
    conversation.id = QUuid::createUuid();
    conversation.title = std::move(title);
    conversation.createdAt = now;
    conversation.updatedAt = now;
    return conversation;
}

} // namespace tolva
