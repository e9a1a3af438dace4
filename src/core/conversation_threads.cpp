#include "core/conversation.h"
#include "core/graphemes.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <iterator>

namespace tolva {

void Conversation::updateTitle() {
    const auto first = std::find_if(messages.cbegin(), messages.cend(), [](const Message& message) {
        return message.role == Message::Role::user;
    });
    if (first == messages.cend()) {
        return;
    }
    const QString& text = first->content;
    title = Graphemes::count(text) > kTitleLength ? Graphemes::prefix(text, kTitleLength) + u'\u2026' : text;
}

QList<Message> Conversation::getActiveThreadMessages() const {
    if (!activeThreadId) {
        return messages;
    }
    const auto inThread = [this](const Message& message) {
        return !message.threadId || *message.threadId == *activeThreadId;
    };
    // Shared rather than copied message by message when the thread hides none.
    QList<Message> shown;
    if (std::ranges::all_of(messages, inThread)) {
        shown = messages;
    } else {
        shown.reserve(messages.size());
        std::ranges::copy_if(messages, std::back_inserter(shown), inThread);
    }
    sortByTimestamp(shown);
    return shown;
}

bool Conversation::containsMessage(QUuid messageId) const {
    // From the newest: a run asks after its own message at every streamed
    // piece, and that message is among the last.
    return std::any_of(messages.crbegin(), messages.crend(),
                       [&](const Message& message) { return message.id == messageId; });
}

std::optional<QUuid> Conversation::createThread(QUuid fromMessageId, std::optional<QString> name, Date now) {
    if (!containsMessage(fromMessageId)) {
        return std::nullopt;
    }
    const MessageThread thread = MessageThread::make(fromMessageId, std::move(name), now);
    threads.append(thread);
    updateMessageAndDescendants(fromMessageId, thread.id);
    activeThreadId = thread.id;
    return thread.id;
}

std::optional<QUuid> Conversation::createBranch(QUuid fromMessageId, QString name, Date now) {
    if (!containsMessage(fromMessageId)) {
        return std::nullopt;
    }
    const MessageBranch branch = MessageBranch::make(fromMessageId, std::move(name), now);
    branches.append(branch);
    return branch.id;
}

void Conversation::updateMessageAndDescendants(QUuid messageId, QUuid threadId) {
    // Every message of the walk gets the same thread, so the visiting order does
    // not matter; only the set does. An explicit stack keeps a long chain from
    // exhausting the call stack, and the visited set ends a loop of links.
    QHash<QUuid, qsizetype> firstIndexOf;
    QHash<QUuid, QList<QUuid>> childrenOf;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const Message& message = messages.at(i);
        if (!firstIndexOf.contains(message.id)) {
            firstIndexOf.insert(message.id, i);
        }
        if (message.parentMessageId) {
            childrenOf[*message.parentMessageId].append(message.id);
        }
    }

    QSet<QUuid> visited;
    QList<QUuid> pending{messageId};
    while (!pending.isEmpty()) {
        const QUuid id = pending.takeLast();
        if (visited.contains(id)) {
            continue;
        }
        visited.insert(id);
        if (const auto found = firstIndexOf.constFind(id); found != firstIndexOf.cend()) {
            messages[*found].threadId = threadId;
        }
        pending.append(childrenOf.value(id));
    }
}

} // namespace tolva
