/*
 * Reads and edits the conversation a run writes to, which belongs to the host and is looked up by
 * id at each use instead of being held as a pointer. The stop check and the append both ask
 * whether the conversation still stands and whether a newer run has taken over. Model history is
 * built on a copy, while appended messages and late tool answers go through the host's change
 * callback, whose return value tells the host if anything changed.
 */
#include "engine/run/run.h"

#include <QSet>
#include <algorithm>

namespace tolva {

bool Run::isRunStopped() const {
    return ticket_.cancellation.isCancelled() || isSuperseded() || runConversationGone();
}

const Conversation* Run::runConversation() const {
    return ticket_.conversationId ? host_.conversationWithId(*ticket_.conversationId) : nullptr;
}

// A run without a conversation id has nothing to lose, so it counts as not gone and may go on.
// With an id, losing the anchor message is as final as losing the whole conversation.
bool Run::runConversationGone() const {
    if (!ticket_.conversationId) {
        return false;
    }
    const Conversation* conversation = runConversation();
    return !conversation ||
           (ticket_.anchorMessageId && !conversation->containsMessage(*ticket_.anchorMessageId));
}

std::optional<QList<Message>> Run::modelHistory() const {
    const Conversation* conversation = runConversation();
    if (!conversation) {
        return std::nullopt;
    }
    // This is a copy, so the removal and the replacements below shape what the model reads and
    // leave the stored messages as they are.
    QList<Message> messages = conversation->messages;
    // The attempt a retry repeats is the retry's to answer again, not the model's to read.
    if (retriedPartial_) {
        messages.removeIf([this](const Message& m) { return m.id == retriedPartial_->messageId; });
    }
    if (!modelOnlyAnswers_.isEmpty() || !toolResultImages_.isEmpty()) {
        for (Message& message : messages) {
            if (const auto answer = modelOnlyAnswers_.constFind(message.id);
                answer != modelOnlyAnswers_.cend()) {
                message.content = *answer;
            }
            if (const auto images = toolResultImages_.constFind(message.id);
                images != toolResultImages_.cend()) {
                message.images = *images;
            }
        }
    }
    return messages;
}

bool Run::appendToRunConversation(const Message& message) {
    return appendToRunConversation(QList<Message>{message});
}

// The result says whether the run may still write, not whether something was added: an empty list
// on a live conversation returns true without troubling the host.
bool Run::appendToRunConversation(const QList<Message>& messages) {
    if (!ticket_.conversationId || isSuperseded() || runConversationGone()) {
        return false;
    }
    if (!messages.isEmpty()) {
        host_.changeConversation(*ticket_.conversationId, [&](Conversation& conversation) {
            conversation.messages.append(messages);
            return true;
        });
    }
    return true;
}

void Run::answerToolCallsInPlace(const QUuid& assistantMessageId, const QList<ToolCall>& calls,
                                 const QList<ToolResult>& results, const QString& missingResult) {
    if (!ticket_.conversationId) {
        return;
    }
    const Date now = services_.clock.now();
    host_.changeConversation(*ticket_.conversationId, [&](Conversation& conversation) {
        QList<Message>& messages = conversation.messages;
        const auto assistant = std::find_if(messages.cbegin(), messages.cend(),
                                            [&](const Message& m) { return m.id == assistantMessageId; });
        if (assistant == messages.cend()) {
            return false;
        }
        // The answers already there, and the notes that followed them.
        qsizetype end = assistant - messages.cbegin() + 1;
        QSet<QString> answered;
        // Stops at the first message that is neither an identified tool answer nor a system note,
        // leaving `end` where missing answers belong. With the assistant at 4, an answer at 5, a
        // note at 6 and a user message at 7, `end` is 7 and the user message moves down.
        for (; end < messages.size(); ++end) {
            const Message& message = messages.at(end);
            if (message.role == Message::Role::tool && message.toolCallId) {
                answered.insert(*message.toolCallId);
            } else if (message.role != Message::Role::system) {
                break;
            }
        }
        bool changed = false;
        for (qsizetype i = 0; i < calls.size(); ++i) {
            if (answered.contains(calls[i].id)) {
                continue;
            }
            // Results pair with calls by position, so with three calls and two results the third
            // call gets `missingResult`.
            const QString content =
                i < results.size()
                    ? ConversationToolCalls::truncateToolResult(results[i].recordedText(), kToolResultChars)
                    : missingResult;
            // Advancing `end` with each insertion keeps the new answers in call order.
            messages.insert(end++,
                            Message::make(Message::Role::tool, content, calls[i].id, std::nullopt, now));
            changed = true;
        }
        return changed;
    });
}

} // namespace tolva
