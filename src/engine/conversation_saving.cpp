#include "engine/chat_view_model.h"
#include "engine/chat_view_model_private.h"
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

// The file in the application-support folder (made when missing).
QString ChatViewModel::conversationsFileURL() {
    return ConversationsFile::defaultPath();
}

void ChatViewModel::syncConversation() {
    if (!currentConversation_) {
        return;
    }
    const auto index = d_->conversations_.indexOf(currentConversation_->id);
    if (!index) {
        return;
    }
    // A snapshot the file writer still holds keeps its own copy.
    d_->conversations_.replace(*index, *currentConversation_);
    Q_EMIT conversationsChanged();
    scheduleConversationSave();
}

void ChatViewModel::scheduleConversationSave() {
    d_->syncDirty_ = true;
    // Replacing the handle cancels the sleeping debounce, so the wait starts again.
    d_->syncDebounceTask_ = d_->clock_.schedule(kSyncDebounce, [this] { syncDebounceExpired(); });
}

void ChatViewModel::syncDebounceExpired() {
    // Dropped at the end of this call; the clock allows it from inside the timer.
    const auto expired = std::move(d_->syncDebounceTask_);
    if (d_->syncDirty_) {
        d_->syncDirty_ = false;
        saveConversations();
    }
    // The conversation current now, which a selection may have changed meanwhile.
    if (currentConversation_) {
        d_->conversationIndexer_.indexConversation(*currentConversation_);
    }
}

void ChatViewModel::saveConversations() {
    // Whatever was synced goes with this save: a debounce still running finds
    // nothing left to write, and a send right after it waits for this one only.
    d_->syncDirty_ = false;
    // A list without the stored conversations would write them out of the file.
    if (!d_->conversationsLoaded_) {
        d_->saveAfterLoad_ = true;
        return;
    }
    // The snapshot shares the list's data; the worker copies what is stored
    // unchanged, encodes the rest and writes the file.
    d_->conversationsFile_.save(d_->conversations_.snapshot());
}

// Conversation saving: the immediate save of the list operations (the pending
// debounce is dropped first), the debounced save of an edit, and the end of
// the debounce.
void ChatViewModel::saveConversationsAtOnce() {
    d_->syncDebounceTask_.reset();
    saveConversations();
}

void ChatViewModel::flushPendingConversationSave() {
    if (d_->syncDirty_) {
        saveConversationsAtOnce();
    }
}

// Returns once the file holds the conversations as they are now (a change
// waiting for its debounce is written first), or the write failed: what a
// request carries is stored before it leaves. Returns at once, too, when
// the view model goes meanwhile.
QCoro::Task<> ChatViewModel::storeBeforeSending() {
    if (d_->syncDirty_) {
        // Written now; the debounce still runs out as it would have, and finds
        // nothing left to write.
        saveConversations();
    }
    quint64 ticket = d_->conversationsFile_.lastTicket();
    if (!d_->conversationsLoaded_) {
        // The save made once the stored conversations are listed.
        d_->saveAfterLoad_ = true;
        ++ticket;
    }
    if (d_->conversationsFile_.hasWritten(ticket)) {
        co_return;
    }
    auto waiter = std::make_shared<StoreWaiter>();
    waiter->ticket = ticket;
    d_->storeWaiters_.push_back(waiter);
    co_await StoreWaiter::Awaiter{waiter};
}

// The runs waiting in storeBeforeSending() whose write has finished go on;
// all of them with `all`.
void ChatViewModel::resumeStoreWaiters(bool all) {
    // Taken out first: a run resumed here may start waiting again.
    std::vector<std::shared_ptr<StoreWaiter>> ready;
    std::erase_if(d_->storeWaiters_, [&](const std::shared_ptr<StoreWaiter>& waiter) {
        if (!all && !d_->conversationsFile_.hasWritten(waiter->ticket)) {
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
    d_->conversationsFile_.waitForWrites();
}

void ChatViewModel::loadConversations() {
    // The launch's load is over first, so it cannot land on top of this one.
    waitForConversationsLoaded();
    // The failure is logged, and an unreadable file moved aside, by the file itself.
    if (auto loaded = d_->conversationsFile_.load(); loaded && *loaded) {
        d_->conversations_.assign(std::move(**loaded));
        Q_EMIT conversationsChanged();
    }
}

// The stored conversations the launch's load found, listed behind what this
// launch made meanwhile; then the save that waited for them.
void ChatViewModel::takeInLoadedConversations() {
    std::optional<ConversationsFileWriter::Loaded> loaded = d_->conversationsFile_.takeLoaded();
    if (d_->conversationsLoaded_ || !loaded) {
        return;
    }
    d_->conversationsLoaded_ = true;
    // The failure is logged, and an unreadable file moved aside, by the file itself.
    if (*loaded && **loaded) {
        // Behind what this launch made meanwhile, as if it had been made after
        // the load: new conversations go in front of the stored ones.
        d_->conversations_.append(std::move(***loaded));
        Q_EMIT conversationsChanged();
    }
    restoreUnsentDraft();
    if (std::exchange(d_->saveAfterLoad_, false)) {
        saveConversations();
    }
    Q_EMIT conversationsLoadFinished();
}

void ChatViewModel::waitForConversationsLoaded() {
    if (!d_->conversationsLoaded_) {
        takeInLoadedConversations();
    }
}

void ChatViewModel::whenConversationsLoaded(QObject* context, std::function<void()> then) {
    if (d_->conversationsLoaded_) {
        then();
        return;
    }
    connect(this, &ChatViewModel::conversationsLoadFinished, context ? context : this, std::move(then),
            Qt::SingleShotConnection);
}

// Where each conversation lies after a write; then lets go of the decoded
// messages of those nothing works with.
void ChatViewModel::conversationsWritten(const QList<WrittenConversation>& written) {
    d_->conversations_.adoptWritten(written);
    releaseIdleConversations();
}

// The conversations kept decoded: the one on screen, the running run's, the
// one whose tool calls run, and the one a send can still be taken back from.
QSet<QUuid> ChatViewModel::heldConversationIds() const {
    QSet<QUuid> held;
    if (currentConversation_) {
        held.insert(currentConversation_->id);
    }
    if (d_->runConversationId_ && !d_->runTask_.isReady()) {
        held.insert(*d_->runConversationId_);
    }
    if (const std::optional<QUuid> running =
            d_->activeRun_ ? d_->activeRun_->conversationOfRunningCalls() : std::nullopt) {
        held.insert(*running);
    }
    if (d_->lastSentMessage_) {
        held.insert(d_->lastSentMessage_->conversationId);
    }
    return held;
}

void ChatViewModel::releaseIdleConversations() {
    if (d_->conversations_.releaseDecoded(heldConversationIds()) > 0) {
        FreedMemory::shared().giveBackSoon();
    }
}

} // namespace tolva
