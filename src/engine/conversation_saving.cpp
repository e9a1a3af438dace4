#include "engine/chat_view_model.h"

#include <algorithm>

namespace tolva {

QString ChatViewModel::conversationsFileURL() {
    return ConversationsFile::defaultPath();
}

void ChatViewModel::syncConversation() {
    if (!currentConversation_) {
        return;
    }
    if (updateListedConversation(currentConversation_->id,
                                 [this](Conversation& listed) { listed = *currentConversation_; })) {
        scheduleConversationSave();
    }
}

std::optional<qsizetype> ChatViewModel::updateListedConversation(const QUuid& id,
                                                                 const std::function<void(Conversation&)>& change) {
    const auto entry =
        std::find_if(conversations_.cbegin(), conversations_.cend(), [&](const Conversation& c) { return c.id == id; });
    if (entry == conversations_.cend()) {
        return std::nullopt;
    }
    const qsizetype index = entry - conversations_.cbegin();
    // A snapshot the file writer still holds keeps its own copy.
    change(conversations_[index]);
    Q_EMIT conversationsChanged();
    return index;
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
    // The snapshot shares the list's data; the worker encodes and writes it.
    conversationsFile_.save(conversations_);
}

void ChatViewModel::saveConversationsAtOnce() {
    syncDirty_ = false;
    syncDebounceTask_.reset();
    saveConversations();
}

void ChatViewModel::flushPendingConversationSave() {
    if (syncDirty_) {
        saveConversationsAtOnce();
    }
}

void ChatViewModel::waitForConversationWrites() {
    conversationsFile_.waitForWrites();
}

void ChatViewModel::loadConversations() {
    // The failure is logged, and an unreadable file moved aside, by the file itself.
    if (auto loaded = conversationsFile_.load(); loaded && *loaded) {
        setConversations(std::move(**loaded));
    }
}

} // namespace tolva
