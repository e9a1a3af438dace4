/*
 * Ties a run to the conversation it answers, which may be on screen or only in the list. A run
 * holds ids, not pointers, so each step looks the conversation up again and notices when it or the
 * anchor message has been deleted. Reads go through conversationWithId and writes through
 * changeConversation, and both prefer the on-screen copy over the list's entry. What the model
 * reads comes from modelHistory and may differ from what is stored.
 */
#include "engine/chat_view_model.h"
#include "engine/request_messages.h"

#include <QSet>
#include <algorithm>

namespace tolva {

bool ChatViewModel::isSuperseded(const AgentRun& run) const {
    return run.id != lastRunId_;
}

bool ChatViewModel::isRunStopped(const AgentRun& run) const {
    // The conversation lookup comes last, so a cancelled or superseded run is recognised without
    // it.
    return run.cancellation.isCancelled() || isSuperseded(run) || runConversationGone(run);
}

const Conversation* ChatViewModel::conversationWithId(const QUuid& id) const {
    // The on-screen copy is the one changeConversation edits first, so it must win over the list's
    // entry. The pointer leads into the view model's own state: don't keep it across a change or a
    // wait.
    if (currentConversation_ && currentConversation_->id == id) {
        return &*currentConversation_;
    }
    const auto index = conversations_.indexOf(id);
    return index ? conversations_.decodedAt(*index) : nullptr;
}

const Conversation* ChatViewModel::runConversation(const AgentRun& run) const {
    return run.conversationId ? conversationWithId(*run.conversationId) : nullptr;
}

bool ChatViewModel::runConversationGone(const AgentRun& run) const {
    // A run that never had a conversation cannot lose one.
    if (!run.conversationId) {
        return false;
    }
    const Conversation* conversation = runConversation(run);
    return !conversation || (run.anchorMessageId && !conversation->containsMessage(*run.anchorMessageId));
}

std::optional<QList<Message>> ChatViewModel::modelHistory(const AgentRun& run) const {
    const Conversation* conversation = runConversation(run);
    if (!conversation) {
        return std::nullopt;
    }
    // A copy: the removals and replacements below shape only what is sent, and the stored messages
    // stay as they are.
    QList<Message> messages = conversation->messages;
    // The attempt a retry repeats is the retry's to answer again, not the model's to read.
    if (run.retriedPartial) {
        messages.removeIf([&run](const Message& m) { return m.id == run.retriedPartial->messageId; });
    }
    // Iterating a non-const QList detaches it, so the loop is entered only when there is something
    // to replace.
    if (!run.modelOnlyAnswers.isEmpty() || !run.toolResultImages.isEmpty()) {
        for (Message& message : messages) {
            if (const auto answer = run.modelOnlyAnswers.constFind(message.id);
                answer != run.modelOnlyAnswers.cend()) {
                message.content = *answer;
            }
            if (const auto images = run.toolResultImages.constFind(message.id);
                images != run.toolResultImages.cend()) {
                message.images = *images;
            }
        }
    }
    return messages;
}

bool ChatViewModel::appendToRunConversation(const AgentRun& run, const Message& message) {
    // Cancellation is not tested, unlike in isRunStopped: a cancelled run may still record a
    // message as long as no newer run has started.
    if (!run.conversationId || isSuperseded(run) || runConversationGone(run)) {
        return false;
    }
    changeConversation(*run.conversationId, [&](Conversation& conversation) {
        conversation.messages.append(message);
        return true;
    });
    return true;
}

// The callback returns whether it changed anything; on false nothing is announced or saved. An
// unknown id is ignored silently.
void ChatViewModel::changeConversation(const QUuid& id, const std::function<bool(Conversation&)>& change) {
    if (currentConversation_ && currentConversation_->id == id) {
        // Edited as a copy, so a callback that returns false leaves the on-screen conversation
        // untouched.
        Conversation conversation = *currentConversation_;
        if (change(conversation)) {
            setCurrentConversation(std::move(conversation));
            syncConversation();
        }
        return;
    }
    const auto index = conversations_.indexOf(id);
    if (index && conversations_.update(*index, change)) {
        Q_EMIT conversationsChanged();
        scheduleConversationSave();
    }
}

// Fills in only the answers still lacking, so a second call with the same arguments changes
// nothing.
void ChatViewModel::answerToolCallsInPlace(const QUuid& conversationId, const QUuid& assistantMessageId,
                                           const QList<ToolCall>& calls, const QList<ToolResult>& results,
                                           const QString& missingResult) {
    const Date now = clock_.now();
    changeConversation(conversationId, [&](Conversation& conversation) {
        QList<Message>& messages = conversation.messages;
        const auto assistant = std::find_if(messages.cbegin(), messages.cend(),
                                            [&](const Message& m) { return m.id == assistantMessageId; });
        if (assistant == messages.cend()) {
            return false;
        }
        // The answers already there, and the notes that followed them.
        qsizetype end = assistant - messages.cbegin() + 1;
        QSet<QString> answered;
        for (; end < messages.size(); ++end) {
            const Message& message = messages.at(end);
            if (message.role == Message::Role::tool && message.toolCallId) {
                answered.insert(*message.toolCallId);
            } else if (message.role != Message::Role::system) {
                // A tool message without a call id ends the scan too.
                break;
            }
        }
        bool changed = false;
        for (qsizetype i = 0; i < calls.size(); ++i) {
            if (answered.contains(calls[i].id)) {
                continue;
            }
            // Results pair with calls by position, not by id, so the list must keep the calls'
            // order. With three calls and two results, the third call gets missingResult.
            const QString content =
                i < results.size() ? RequestMessages::truncateToolResult(results[i].recordedText(),
                                                                         RequestMessages::kToolResultChars)
                                   : missingResult;
            messages.insert(end++,
                            Message::make(Message::Role::tool, content, calls[i].id, std::nullopt, now));
            changed = true;
        }
        return changed;
    });
}

} // namespace tolva
