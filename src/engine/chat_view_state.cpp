/*
 * Holds the values the chat views read and sends a change signal for each. Most setters go through
 * publish(), which assigns and signals only when the new value differs, so repeating a value costs
 * the views nothing. The current conversation is the exception: it is replaced and signalled on
 * every call. Editing the input, assigning the folder and assigning the mode also call a virtual
 * hook, after the signal has gone out, where the derived class adds its own work.
 */
#include "engine/chat_view_state.h"

#include "os/freed_memory.h"

namespace tolva {

// The argument is taken by value, so a caller may edit a copy of the current conversation and hand
// it back. An unchanged conversation still signals, and filteredMessages, which shares the signal,
// is reread with it.
void ChatViewState::setCurrentConversation(std::optional<Conversation> conversation) {
    // What the window built for the messages of the one left goes with them.
    const bool leavesMessages = currentConversation_ && !currentConversation_->messages.isEmpty() &&
                                (!conversation || conversation->id != currentConversation_->id);
    // The comparison above must come before this move, which overwrites the old conversation and
    // empties the argument. Going from chat A with messages to chat B or to none counts as
    // leaving; a new copy of A with the same id does not.
    currentConversation_ = std::move(conversation);
    Q_EMIT currentConversationChanged();
    if (leavesMessages) {
        FreedMemory::shared().giveBackSoon();
    }
}

void ChatViewState::setUserInput(const QString& text) {
    // The hook runs only for a real edit; setting the same text again neither signals nor calls
    // it.
    if (publish(userInput_, text, &ChatViewState::userInputChanged)) {
        userInputEdited();
    }
}

void ChatViewState::setPendingAttachments(const QStringList& paths) {
    publish(pendingAttachments_, paths, &ChatViewState::pendingAttachmentsChanged);
}

void ChatViewState::setIsLoading(bool loading) {
    publish(isLoading_, loading, &ChatViewState::isLoadingChanged);
}

void ChatViewState::setErrorMessage(const std::optional<QString>& message) {
    publish(errorMessage_, message, &ChatViewState::errorMessageChanged);
}

void ChatViewState::setStreamingContent(const QString& content) {
    publish(streamingContent_, content, &ChatViewState::streamingContentChanged);
}

void ChatViewState::setImportExportMessage(const std::optional<QString>& message) {
    publish(importExportMessage_, message, &ChatViewState::importExportMessageChanged);
}

void ChatViewState::setThinkingContent(const QString& content) {
    publish(thinkingContent_, content, &ChatViewState::thinkingContentChanged);
}

void ChatViewState::setIsThinking(bool thinking) {
    publish(isThinking_, thinking, &ChatViewState::isThinkingChanged);
}

void ChatViewState::setActiveToolCalls(const QList<ToolCallStatus>& calls) {
    publish(activeToolCalls_, calls, &ChatViewState::activeToolCallsChanged);
}

void ChatViewState::assignWorkingDirectory(const QString& folder) {
    publish(workingDirectory_, folder, &ChatViewState::workingDirectoryChanged);
    // Outside any check of publish()'s result, so the hook runs even when no signal was sent.
    workingDirectoryAssigned(folder);
}

void ChatViewState::setAgentMode(AgentMode mode) {
    publish(agentMode_, mode, &ChatViewState::agentModeChanged);
    agentModeAssigned(mode);
}

void ChatViewState::setCurrentAgentStep(const std::optional<int>& step) {
    // An empty step and step 0 are different values: going from none to 0 signals, 0 to 0 does
    // not.
    publish(currentAgentStep_, step, &ChatViewState::currentAgentStepChanged);
}

void ChatViewState::setCurrentAgentStepMax(const std::optional<int>& step) {
    publish(currentAgentStepMax_, step, &ChatViewState::currentAgentStepMaxChanged);
}

void ChatViewState::setIsPaused(bool paused) {
    publish(isPaused_, paused, &ChatViewState::isPausedChanged);
}

void ChatViewState::setFollowUpSuggestions(const QList<FollowUpSuggestion>& suggestions) {
    publish(followUpSuggestions_, suggestions, &ChatViewState::followUpSuggestionsChanged);
}

void ChatViewState::setStreamErrorPartialContent(const std::optional<QString>& content) {
    publish(streamErrorPartialContent_, content, &ChatViewState::streamErrorPartialContentChanged);
}

void ChatViewState::setStreamErrorMessage(const std::optional<QString>& message) {
    // The error title has no signal of its own, so views learn of it through this one; that is why
    // it has to be set first.
    publish(streamErrorMessage_, message, &ChatViewState::streamErrorMessageChanged);
}

void ChatViewState::setRetryNote(const std::optional<QString>& note) {
    publish(retryNote_, note, &ChatViewState::retryNoteChanged);
}

void ChatViewState::setLiveAnswerCut(bool cut) {
    publish(liveAnswerCut_, cut, &ChatViewState::liveAnswerCutChanged);
}

void ChatViewState::setSystemRunHistory(const QList<SystemRunHistoryEntry>& history) {
    publish(systemRunHistory_, history, &ChatViewState::systemRunHistoryChanged);
}

void ChatViewState::setUndoSendAvailable(bool available) {
    publish(undoSendAvailable_, available, &ChatViewState::undoSendAvailableChanged);
}

void ChatViewState::setScrollToBottomTrigger(int trigger) {
    // Only a different number signals: 4 to 5 asks for a scroll, 5 again does nothing.
    publish(scrollToBottomTrigger_, trigger, &ChatViewState::scrollToBottomTriggerChanged);
}

void ChatViewState::setConversationSearchText(const QString& text) {
    publish(conversationSearchText_, text, &ChatViewState::conversationSearchTextChanged);
}

void ChatViewState::setConversationSearchVisible(bool visible) {
    publish(conversationSearchVisible_, visible, &ChatViewState::conversationSearchVisibleChanged);
}

QList<Message> ChatViewState::filteredMessages() const {
    if (!currentConversation_) {
        return {};
    }
    if (currentConversation_->viewMode != Conversation::ConversationViewMode::linear) {
        return currentConversation_->getActiveThreadMessages();
    }
    QList<Message> messages = currentConversation_->messages;
    // Sorts the local copy, so the conversation keeps its stored order: times 30, 10, 20 are
    // returned as 10, 20, 30.
    sortByTimestamp(messages);
    return messages;
}

} // namespace tolva

#include "moc_chat_view_state.cpp"
