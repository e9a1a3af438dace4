#include "core/uuid_text.h"
#include "core/worker_task.h"
#include "engine/chat_view_model.h"
#include "os/tolva_logger.h"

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

void ChatViewModel::openNewChat() {
    // An empty current conversation already is a new one: asking again, from the
    // keyboard or from outside, must not leave a trail of empty chats.
    if (currentConversation_ && currentConversation_->messages.isEmpty() &&
        conversations_.indexOf(currentConversation_->id)) {
        setUserInput(QString());
        return;
    }
    createNewConversation();
}

void ChatViewModel::openLaunchConversation() {
    createNewConversation();
    launchConversationId_ = currentConversation_->id;
}

void ChatViewModel::restoreUnsentDraft() {
    const QUuid launch = std::exchange(launchConversationId_, {});
    // Typed into, left or sent from already: the draft stays where it was kept,
    // for the next launch.
    if (!currentConversation_ || currentConversation_->id != launch ||
        !currentConversation_->messages.isEmpty() || !userInput_.isEmpty()) {
        return;
    }
    setUserInput(takeUnsentDraft(unsentAtLaunch_));
}

void ChatViewModel::createNewConversation() {
    Conversation conversation = Conversation::make(kNewConversationTitle, clock_.now());
    conversations_.prepend(conversation);
    Q_EMIT conversationsChanged();
    ++selectionGeneration_;
    setCurrentConversation(conversation);
    // The draft of the conversation left is not kept here.
    setUserInput(QString());
    saveConversationsAtOnce();
    conversationIndexer_.indexConversation(conversation);
}

void ChatViewModel::selectConversation(const Conversation& conversation) {
    // A listed conversation whose messages are still in the file is opened from
    // there, unless the value passed in brings them along (the sidebar passes
    // only the fields it shows).
    if (const ListedConversation* listed = conversations_.find(conversation.id);
        listed && !listed->isDecoded() && conversation.messages.size() != listed->messageCount()) {
        openStoredConversation(*listed);
        return;
    }
    ++selectionGeneration_;
    if (currentConversation_) {
        saveDraft(userInput_, currentConversation_->id);
    }
    setCurrentConversation(conversation);
    setUserInput(loadDraft(conversation.id));
    releaseIdleConversations();
}

void ChatViewModel::openStoredConversation(const ListedConversation& conversation) {
    const quint64 generation = ++selectionGeneration_;
    withDecodedConversation(conversation.id(), [this, generation](const Conversation& decoded) {
        // Another selection came while this one was decoded.
        if (generation != selectionGeneration_) {
            return;
        }
        selectConversation(decoded);
    });
}

void ChatViewModel::withDecodedConversation(const QUuid& id, std::function<void(const Conversation&)> then) {
    const ListedConversation* listed = conversations_.find(id);
    if (!listed) {
        return;
    }
    if (const Conversation* decoded = listed->decoded()) {
        then(*decoded);
        return;
    }
    (void)decodeOnWorker(*listed, std::move(then));
}

QCoro::Task<> ChatViewModel::decodeOnWorker(ListedConversation conversation,
                                            std::function<void(const Conversation&)> then) {
    const std::weak_ptr<const bool> alive = alive_;
    QCoro::Task<std::expected<Conversation, QString>> decoding =
        runOnWorker([conversation] { return conversation.load(); });
    auto decoded = co_await decoding;
    if (alive.expired()) {
        co_return;
    }
    if (!decoded) {
        qCCritical(TolvaLogger::persistence, "Failed to load conversations: conversation %s: %s",
                   qUtf8Printable(uuidText(conversation.id())), qUtf8Printable(decoded.error()));
        co_return;
    }
    if (!conversations_.installDecoded(conversation, std::move(*decoded))) {
        // Changed or gone meanwhile: what is listed now counts.
        withDecodedConversation(conversation.id(), std::move(then));
        co_return;
    }
    if (const ListedConversation* listed = conversations_.find(conversation.id());
        listed && listed->decoded()) {
        then(*listed->decoded());
    }
}

void ChatViewModel::deleteConversation(const Conversation& conversation) {
    // A copy: the argument may live in the list that is about to be replaced.
    const QUuid id = conversation.id;
    conversationIndexer_.deindexConversation(id);
    saveDraft(QString(), id);
    conversations_.removeAll(id);
    Q_EMIT conversationsChanged();
    if (currentConversation_ && currentConversation_->id == id) {
        ++selectionGeneration_;
        setCurrentConversation(std::nullopt);
        setUserInput(QString());
        if (!conversations_.isEmpty()) {
            // Opened with its draft, once decoded should its messages still be in the file.
            selectConversation(conversations_.first().conversation());
        }
    }
    saveConversationsAtOnce();
}

void ChatViewModel::renameConversation(const Conversation& conversation, const QString& title) {
    // Copies first: the arguments may live in the list that is about to change.
    const QUuid id = conversation.id;
    const QString newTitle = title;
    const auto index = conversations_.indexOf(id);
    if (!index) {
        return;
    }
    conversations_.setTitle(*index, newTitle);
    Q_EMIT conversationsChanged();
    if (currentConversation_ && currentConversation_->id == id) {
        Conversation current = *currentConversation_;
        current.title = newTitle;
        setCurrentConversation(std::move(current));
    }
    saveConversationsAtOnce();
    withDecodedConversation(
        id, [this](const Conversation& renamed) { conversationIndexer_.indexConversation(renamed); });
}

void ChatViewModel::duplicateConversation(const Conversation& conversation) {
    if (const ListedConversation* listed = conversations_.find(conversation.id);
        listed && !listed->isDecoded()) {
        withDecodedConversation(conversation.id,
                                [this](const Conversation& decoded) { duplicateConversation(decoded); });
        return;
    }
    // Built before the list changes: the argument may live in it.
    Conversation copy = Conversation::make(QStringLiteral("Copy of ") + conversation.title, clock_.now());
    copy.messages = copiedMessages(conversation.messages);
    conversations_.prepend(copy);
    Q_EMIT conversationsChanged();
    ++selectionGeneration_;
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
    if (!conversation || conversation->messages.isEmpty() ||
        conversation->messages.last().id != sent.messageId) {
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
    const auto withTaken = [&taken](const QString& typed) {
        return typed.isEmpty() ? taken : taken + u'\n' + typed;
    };
    if (currentConversation_ && currentConversation_->id == sent.conversationId) {
        setUserInput(withTaken(userInput_));
    } else {
        saveDraft(withTaken(loadDraft(sent.conversationId)), sent.conversationId);
    }
}

const Conversation* ChatViewModel::conversationWithId(const QUuid& id) const {
    if (currentConversation_ && currentConversation_->id == id) {
        return &*currentConversation_;
    }
    const auto index = conversations_.indexOf(id);
    return index ? conversations_.decodedAt(*index) : nullptr;
}

void ChatViewModel::changeConversation(const QUuid& id, const std::function<bool(Conversation&)>& change) {
    if (currentConversation_ && currentConversation_->id == id) {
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

} // namespace tolva
