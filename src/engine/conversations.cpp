#include "engine/chat_view_model.h"

#include <QHash>

#include <algorithm>

namespace tolva {

namespace {

// The conversation's messages with fresh ids. Links between its own messages
// follow the copies; links that would still point into the original (to a
// message outside it, or to its threads and branches, which the copy does not
// have) are cleared.
QList<Message> copiedMessages(const QList<Message>& originals) {
    QHash<QUuid, QUuid> copyOf;
    QList<Message> copies;
    copies.reserve(originals.size());
    for (const Message& original : originals) {
        Message copy = original;
        copy.id = QUuid::createUuid();
        // A repeated id (a hand-edited file) maps to its first copy.
        copyOf.insert(original.id, copy.id);
        copies.append(std::move(copy));
    }
    for (Message& copy : copies) {
        if (copy.parentMessageId) {
            const auto parent = copyOf.constFind(*copy.parentMessageId);
            copy.parentMessageId = parent != copyOf.cend() ? std::optional(*parent) : std::nullopt;
        }
        QList<QUuid> children;
        for (const QUuid& child : std::as_const(copy.children)) {
            if (const auto found = copyOf.constFind(child); found != copyOf.cend()) {
                children.append(*found);
            }
        }
        copy.children = std::move(children);
        copy.threadId.reset();
        copy.branchId.reset();
    }
    return copies;
}

} // namespace

void ChatViewModel::createNewConversation() {
    Conversation conversation = Conversation::make(kNewConversationTitle, clock_.now());
    QList<Conversation> list = conversations_;
    list.prepend(conversation);
    setConversations(std::move(list));
    setCurrentConversation(conversation);
    // The draft of the conversation left is not kept here.
    setUserInput(QString());
    saveConversationsAtOnce();
    conversationIndexer_.indexConversation(conversation);
}

void ChatViewModel::selectConversation(const Conversation& conversation) {
    if (currentConversation_) {
        saveDraft(userInput_, currentConversation_->id);
    }
    setCurrentConversation(conversation);
    setUserInput(loadDraft(conversation.id));
}

void ChatViewModel::deleteConversation(const Conversation& conversation) {
    // A copy: the argument may live in the list that is about to be replaced.
    const QUuid id = conversation.id;
    conversationIndexer_.deindexConversation(id);
    saveDraft(QString(), id);
    QList<Conversation> list = conversations_;
    list.removeIf([&](const Conversation& entry) { return entry.id == id; });
    setConversations(std::move(list));
    if (currentConversation_ && currentConversation_->id == id) {
        if (conversations_.isEmpty()) {
            setCurrentConversation(std::nullopt);
            setUserInput(QString());
        } else {
            setCurrentConversation(conversations_.first());
            setUserInput(loadDraft(conversations_.first().id));
        }
    }
    saveConversationsAtOnce();
}

void ChatViewModel::renameConversation(const Conversation& conversation, const QString& title) {
    // Copies first: the arguments may live in the list that is about to be replaced.
    const QUuid id = conversation.id;
    const QString newTitle = title;
    const auto index = updateListedConversation(id, [&](Conversation& listed) { listed.title = newTitle; });
    if (!index) {
        return;
    }
    if (currentConversation_ && currentConversation_->id == id) {
        Conversation current = *currentConversation_;
        current.title = newTitle;
        setCurrentConversation(std::move(current));
    }
    saveConversationsAtOnce();
    conversationIndexer_.indexConversation(conversations_.at(*index));
}

void ChatViewModel::duplicateConversation(const Conversation& conversation) {
    // Built before the list changes: the argument may live in it.
    Conversation copy = Conversation::make(QStringLiteral("Copy of ") + conversation.title, clock_.now());
    copy.messages = copiedMessages(conversation.messages);
    QList<Conversation> list = conversations_;
    list.prepend(copy);
    setConversations(std::move(list));
    setCurrentConversation(std::move(copy));
    saveConversationsAtOnce();
}

void ChatViewModel::editUserMessage(const QUuid& messageId, const QString& newContent) {
    if (!currentConversation_) {
        return;
    }
    Conversation conversation = *currentConversation_;
    const auto message = std::find_if(conversation.messages.begin(), conversation.messages.end(),
                                      [&](const Message& m) { return m.id == messageId; });
    if (message == conversation.messages.end() || message->role != Message::Role::user) {
        return;
    }
    message->content = newContent;
    conversation.updateTitle();
    setCurrentConversation(std::move(conversation));
    syncConversation();
}

void ChatViewModel::createThread(const QUuid& fromMessageId, const std::optional<QString>& name) {
    if (!currentConversation_) {
        return;
    }
    Conversation conversation = *currentConversation_;
    if (!conversation.createThread(fromMessageId, name, clock_.now())) {
        return;
    }
    setCurrentConversation(std::move(conversation));
    syncConversation();
}

void ChatViewModel::createBranch(const QUuid& fromMessageId, const QString& name) {
    if (!currentConversation_) {
        return;
    }
    Conversation conversation = *currentConversation_;
    if (!conversation.createBranch(fromMessageId, name, clock_.now())) {
        return;
    }
    setCurrentConversation(std::move(conversation));
    syncConversation();
}

void ChatViewModel::undoSend() {
    if (!undoSendAvailable_ || !lastSentMessage_) {
        return;
    }
    // The send is found by its ids: another conversation may be on screen by now,
    // and its last message is none of this send's business.
    const SentMessage sent = *lastSentMessage_;
    const Conversation* conversation = conversationWithId(sent.conversationId);
    if (!conversation || conversation->messages.isEmpty() || conversation->messages.last().id != sent.messageId) {
        return;
    }
    // The send is taken back whole: its run, and only its run, stops before the
    // message goes.
    if (isCurrentRun(sent.runId)) {
        cancelCurrentRun();
    }
    QString taken;
    changeConversation(sent.conversationId, [&](Conversation& changed) {
        const auto message = std::find_if(changed.messages.cbegin(), changed.messages.cend(),
                                          [&](const Message& m) { return m.id == sent.messageId; });
        if (message == changed.messages.cend()) {
            return false;
        }
        taken = changed.messages.takeAt(message - changed.messages.cbegin()).content;
        changed.updateTitle();
        return true;
    });
    undoSendTask_.reset();
    lastSentText_.reset();
    lastSentMessage_.reset();
    setUndoSendAvailable(false);
    // Back where it was typed, ahead of anything typed since: the composer when
    // the conversation is on screen, else its draft.
    const auto withTaken = [&taken](const QString& typed) { return typed.isEmpty() ? taken : taken + u'\n' + typed; };
    if (currentConversation_ && currentConversation_->id == sent.conversationId) {
        setUserInput(withTaken(userInput_));
    } else {
        saveDraft(withTaken(loadDraft(sent.conversationId)), sent.conversationId);
    }
}

} // namespace tolva
