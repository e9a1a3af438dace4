#include "engine/chat_view_model.h"
#include "engine/run/run.h"
#include "os/freed_memory.h"

#include <coroutine>

namespace tolva {

// A run waiting for a write of the file: resumed once that write, or a later
// one that took its place, has finished.
struct ChatViewModel::StoreWaiter {
    struct Awaiter {
        std::shared_ptr<StoreWaiter> waiter;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->continuation = handle; }
        void await_resume() const noexcept {}
    };

    quint64 ticket = 0;
    std::coroutine_handle<> continuation;
};

QString ChatViewModel::conversationsFileURL() {
    return ConversationsFile::defaultPath();
}

void ChatViewModel::syncConversation() {
    if (!currentConversation_) {
        return;
    }
    const auto index = conversations_.indexOf(currentConversation_->id);
    if (!index) {
        return;
    }
    // A snapshot the file writer still holds keeps its own copy.
    conversations_.replace(*index, *currentConversation_);
    Q_EMIT conversationsChanged();
    scheduleConversationSave();
}

void ChatViewModel::scheduleConversationSave() {
    syncDirty_ = true;
    // Replacing the handle cancels the sleeping debounce, so the wait starts again.
    syncDebounceTask_ = clock_.schedule(kSyncDebounce, [this] { syncDebounceExpired(); });
}

void ChatViewModel::syncDebounceExpired() {
    // Dropped at the end of this call; the clock allows it from inside the timer.
    const auto expired = std::move(syncDebounceTask_);
    if (syncDirty_) {
        syncDirty_ = false;
        saveConversations();
    }
    // The conversation current now, which a selection may have changed meanwhile.
    if (currentConversation_) {
        conversationIndexer_.indexConversation(*currentConversation_);
    }
}

void ChatViewModel::saveConversations() {
    // Whatever was synced goes with this save: a debounce still running finds
    // nothing left to write, and a send right after it waits for this one only.
    syncDirty_ = false;
    // A list without the stored conversations would write them out of the file.
    if (!conversationsLoaded_) {
        saveAfterLoad_ = true;
        return;
    }
    // The snapshot shares the list's data; the worker copies what is stored
    // unchanged, encodes the rest and writes the file.
    conversationsFile_.save(conversations_.snapshot());
}

void ChatViewModel::saveConversationsAtOnce() {
    syncDebounceTask_.reset();
    saveConversations();
}

void ChatViewModel::flushPendingConversationSave() {
    if (syncDirty_) {
        saveConversationsAtOnce();
    }
}

QCoro::Task<> ChatViewModel::storeBeforeSending() {
    if (syncDirty_) {
        // Written now; the debounce still runs out as it would have, and finds
        // nothing left to write.
        saveConversations();
    }
    quint64 ticket = conversationsFile_.lastTicket();
    if (!conversationsLoaded_) {
        // The save made once the stored conversations are listed.
        saveAfterLoad_ = true;
        ++ticket;
    }
    if (conversationsFile_.hasWritten(ticket)) {
        co_return;
    }
    auto waiter = std::make_shared<StoreWaiter>();
    waiter->ticket = ticket;
    storeWaiters_.push_back(waiter);
    co_await StoreWaiter::Awaiter{waiter};
}

void ChatViewModel::resumeStoreWaiters(bool all) {
    // Taken out first: a run resumed here may start waiting again.
    std::vector<std::shared_ptr<StoreWaiter>> ready;
    std::erase_if(storeWaiters_, [&](const std::shared_ptr<StoreWaiter>& waiter) {
        if (!all && !conversationsFile_.hasWritten(waiter->ticket)) {
            return false;
        }
        ready.push_back(waiter);
        return true;
    });
    for (const std::shared_ptr<StoreWaiter>& waiter : ready) {
        if (auto waiting = std::exchange(waiter->continuation, {})) {
            waiting.resume();
        }
    }
}

void ChatViewModel::waitForConversationWrites() {
    // A save asked for while the stored conversations were read is made once they are.
    waitForConversationsLoaded();
    conversationsFile_.waitForWrites();
}

void ChatViewModel::loadConversations() {
    // The launch's load is over first, so it cannot land on top of this one.
    waitForConversationsLoaded();
    // The failure is logged, and an unreadable file moved aside, by the file itself.
    if (auto loaded = conversationsFile_.load(); loaded && *loaded) {
        conversations_.assign(std::move(**loaded));
        Q_EMIT conversationsChanged();
    }
}

void ChatViewModel::takeInLoadedConversations() {
    std::optional<ConversationsFileWriter::Loaded> loaded = conversationsFile_.takeLoaded();
    if (conversationsLoaded_ || !loaded) {
        return;
    }
    conversationsLoaded_ = true;
    // The failure is logged, and an unreadable file moved aside, by the file itself.
    if (*loaded && **loaded) {
        // Behind what this launch made meanwhile, as if it had been made after
        // the load: new conversations go in front of the stored ones.
        conversations_.append(std::move(***loaded));
        Q_EMIT conversationsChanged();
    }
    restoreUnsentDraft();
    if (std::exchange(saveAfterLoad_, false)) {
        saveConversations();
    }
    Q_EMIT conversationsLoadFinished();
}

void ChatViewModel::waitForConversationsLoaded() {
    if (!conversationsLoaded_) {
        takeInLoadedConversations();
    }
}

void ChatViewModel::whenConversationsLoaded(QObject* context, std::function<void()> then) {
    if (conversationsLoaded_) {
        then();
        return;
    }
    connect(this, &ChatViewModel::conversationsLoadFinished, context ? context : this, std::move(then),
            Qt::SingleShotConnection);
}

void ChatViewModel::conversationsWritten(const QList<WrittenConversation>& written) {
    conversations_.adoptWritten(written);
    releaseIdleConversations();
}

QSet<QUuid> ChatViewModel::heldConversationIds() const {
    QSet<QUuid> held;
    if (currentConversation_) {
        held.insert(currentConversation_->id);
    }
    if (runConversationId_ && !runTask_.isReady()) {
        held.insert(*runConversationId_);
    }
    if (const std::optional<QUuid> running =
            activeRun_ ? activeRun_->conversationOfRunningCalls() : std::nullopt) {
        held.insert(*running);
    }
    if (lastSentMessage_) {
        held.insert(lastSentMessage_->conversationId);
    }
    return held;
}

void ChatViewModel::releaseIdleConversations() {
    if (conversations_.releaseDecoded(heldConversationIds()) > 0) {
        FreedMemory::shared().giveBackSoon();
    }
}

} // namespace tolva
