#include "core/uuid_text.h"
#include "core/worker_task.h"
#include "engine/chat_view_model.h"
#include "engine/chat_view_model_private.h"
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
        d_->conversations_.indexOf(currentConversation_->id)) {
        setUserInput(QString());
        return;
    }
    createNewConversation();
}

// At start-up: a new conversation, its composer holding the draft of the
// last launch's chat that never got a message (and so was not stored).
void ChatViewModel::openLaunchConversation() {
    createNewConversation();
    d_->launchConversationId_ = currentConversation_->id;
}

// Once the stored conversations are listed, the launch's new chat takes up
// the unsent chat's draft, unless the user has moved on from it already.
void ChatViewModel::restoreUnsentDraft() {
    const QUuid launch = std::exchange(d_->launchConversationId_, {});
    // Typed into, left or sent from already: the draft stays where it was kept,
    // for the next launch.
    if (!currentConversation_ || currentConversation_->id != launch ||
        !currentConversation_->messages.isEmpty() || !userInput_.isEmpty()) {
        return;
    }
    setUserInput(takeUnsentDraft(d_->unsentAtLaunch_));
}

void ChatViewModel::createNewConversation() {
    Conversation conversation = Conversation::make(kNewConversationTitle, d_->clock_.now());
    d_->conversations_.prepend(conversation);
    Q_EMIT conversationsChanged();
    ++d_->selectionGeneration_;
    setCurrentConversation(conversation);
    // The draft of the conversation left is not kept here.
    setUserInput(QString());
    saveConversationsAtOnce();
    d_->conversationIndexer_.indexConversation(conversation);
}

void ChatViewModel::selectConversation(const Conversation& conversation) {
    // A listed conversation whose messages are still in the file is opened from
    // there, unless the value passed in brings them along (the sidebar passes
    // only the fields it shows).
    if (const ListedConversation* listed = d_->conversations_.find(conversation.id);
        listed && !listed->isDecoded() && conversation.messages.size() != listed->messageCount()) {
        openStoredConversation(*listed);
        return;
    }
    ++d_->selectionGeneration_;
    if (currentConversation_) {
        saveDraft(userInput_, currentConversation_->id);
    }
    setCurrentConversation(conversation);
    setUserInput(loadDraft(conversation.id));
    releaseIdleConversations();
}

// Opens a listed conversation whose messages are not decoded: they are
// decoded on a worker, and the conversation is selected once they are,
// unless another selection came first.
void ChatViewModel::openStoredConversation(const ListedConversation& conversation) {
    const quint64 generation = ++d_->selectionGeneration_;
    withDecodedConversation(conversation.id(), [this, generation](const Conversation& decoded) {
        // Another selection came while this one was decoded.
        if (generation != d_->selectionGeneration_) {
            return;
        }
        selectConversation(decoded);
    });
}

// Calls `then` with the listed conversation with `id` decoded, at once when
// it is, else once a worker has decoded it (not at all should it be gone or
// fail to decode, which is logged).
void ChatViewModel::withDecodedConversation(const QUuid& id, std::function<void(const Conversation&)> then) {
    const ListedConversation* listed = d_->conversations_.find(id);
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
    if (!d_->conversations_.installDecoded(conversation, std::move(*decoded))) {
        // Changed or gone meanwhile: what is listed now counts.
        withDecodedConversation(conversation.id(), std::move(then));
        co_return;
    }
    if (const ListedConversation* listed = d_->conversations_.find(conversation.id());
        listed && listed->decoded()) {
        then(*listed->decoded());
    }
}

void ChatViewModel::deleteConversation(const Conversation& conversation) {
    // A copy: the argument may live in the list that is about to be replaced.
    const QUuid id = conversation.id;
    d_->conversationIndexer_.deindexConversation(id);
    saveDraft(QString(), id);
    d_->conversations_.removeAll(id);
    Q_EMIT conversationsChanged();
    if (currentConversation_ && currentConversation_->id == id) {
        ++d_->selectionGeneration_;
        setCurrentConversation(std::nullopt);
        setUserInput(QString());
        if (!d_->conversations_.isEmpty()) {
            // Opened with its draft, once decoded should its messages still be in the file.
            selectConversation(d_->conversations_.first().conversation());
        }
    }
    saveConversationsAtOnce();
}

void ChatViewModel::renameConversation(const Conversation& conversation, const QString& title) {
    // Copies first: the arguments may live in the list that is about to change.
    const QUuid id = conversation.id;
    const QString newTitle = title;
    const auto index = d_->conversations_.indexOf(id);
    if (!index) {
        return;
    }
    d_->conversations_.setTitle(*index, newTitle);
    Q_EMIT conversationsChanged();
    if (currentConversation_ && currentConversation_->id == id) {
        Conversation current = *currentConversation_;
        current.title = newTitle;
        setCurrentConversation(std::move(current));
    }
    saveConversationsAtOnce();
    withDecodedConversation(
        id, [this](const Conversation& renamed) { d_->conversationIndexer_.indexConversation(renamed); });
}

void ChatViewModel::duplicateConversation(const Conversation& conversation) {
    if (const ListedConversation* listed = d_->conversations_.find(conversation.id);
        listed && !listed->isDecoded()) {
        withDecodedConversation(conversation.id,
                                [this](const Conversation& decoded) { duplicateConversation(decoded); });
        return;
    }
    // Built before the list changes: the argument may live in it.
    Conversation copy = Conversation::make(QStringLiteral("Copy of ") + conversation.title, d_->clock_.now());
    copy.messages = copiedMessages(conversation.messages);
    d_->conversations_.prepend(copy);
    Q_EMIT conversationsChanged();
    ++d_->selectionGeneration_;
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
    if (!conversation.createThread(fromMessageId, name, d_->clock_.now())) {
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
    if (!conversation.createBranch(fromMessageId, name, d_->clock_.now())) {
        return;
    }
    setCurrentConversation(std::move(conversation));
    syncConversation();
}

void ChatViewModel::undoSend() {
    if (!undoSendAvailable_ || !d_->lastSentMessage_) {
        return;
    }
    // The send is found by its ids: another conversation may be on screen by now,
    // and its last message is none of this send's business.
    const Private::SentMessage sent = *d_->lastSentMessage_;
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
    d_->undoSendTask_.reset();
    d_->lastSentText_.reset();
    d_->lastSentMessage_.reset();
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

// The conversation with `id` as it stands now: the one on screen when it is
// that one, else the listed one; null when there is none.
const Conversation* ChatViewModel::conversationWithId(const QUuid& id) const {
    if (currentConversation_ && currentConversation_->id == id) {
        return &*currentConversation_;
    }
    const auto index = d_->conversations_.indexOf(id);
    return index ? d_->conversations_.decodedAt(*index) : nullptr;
}

// Changes the conversation with `id` wherever it is: on screen (then synced)
// or only in the list (then saved after the debounce). `change` says whether
// it changed anything.
void ChatViewModel::changeConversation(const QUuid& id, const std::function<bool(Conversation&)>& change) {
    if (currentConversation_ && currentConversation_->id == id) {
        Conversation conversation = *currentConversation_;
        if (change(conversation)) {
            setCurrentConversation(std::move(conversation));
            syncConversation();
        }
        return;
    }
    const auto index = d_->conversations_.indexOf(id);
    if (index && d_->conversations_.update(*index, change)) {
        Q_EMIT conversationsChanged();
        scheduleConversationSave();
    }
}

} // namespace tolva
