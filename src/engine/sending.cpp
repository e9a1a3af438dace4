#include "engine/chat_view_model.h"
#include "engine/chat_view_model_private.h"
#include "engine/message_attachments.h"
#include "engine/run/run.h"

namespace tolva {

void ChatViewModel::sendMessage() {
    const QString text = userInput_.trimmed();
    if (text.isEmpty()) {
        return;
    }
    if (!d_->aiService_.isConfigured() && d_->apiKey_.trimmed().isEmpty()) {
        const AIProvider provider = d_->aiService_.currentProvider();
        if (d_->modelRegistry_.isKeyLocked(provider)) {
            // The first use of a locked key: the keyring asks for its password.
            // Once the key is in, Send goes through.
            setErrorMessage(KeychainStorage::kLockedText);
            d_->modelRegistry_.unlockKey(provider);
            return;
        }
        setErrorMessage(d_->keychain_.problem().value_or(kNoProviderMessage));
        return;
    }
    if (!d_->connectionMonitor_.canStream() && d_->aiService_.currentProvider() != AIProvider::ollama) {
        setErrorMessage(kOfflineMessage);
        return;
    }

    // The send is the user's answer to a project proposed from outside: only now
    // does the chat move there, before the run reads its folder.
    if (const std::optional<QString> proposed = proposedWorkingDirectory()) {
        d_->proposedProject_.reset();
        setWorkingDirectory(*proposed);
        Q_EMIT proposedWorkingDirectoryChanged();
    }

    std::optional<Private::SentMessage> sent;
    if (currentConversation_) {
        Conversation conversation = *currentConversation_;
        conversation.messages.append(Message::make(Message::Role::user,
                                                   MessageAttachments::fold(text, pendingAttachments_),
                                                   std::nullopt, std::nullopt, d_->clock_.now()));
        conversation.updateTitle();
        sent = Private::SentMessage{conversation.id, conversation.messages.last().id};
        setCurrentConversation(std::move(conversation));
        syncConversation();
        // Written now, not after the debounce: the user's words are stored
        // before the request that carries them leaves, which waits for this.
        saveConversations();
    }

    // Rejected code and denied commands since the last send hint that the
    // previous run missed what the user wanted.
    const int rejectedBlocks = d_->codeApplyStates_.rejectedBlockCount();
    const QStringList corrections = d_->correctionLearning_.reasons(
        text, std::max(0, rejectedBlocks - d_->rejectedBlocksAtLastSend_), d_->approvalDenialsSinceLastRun_);
    d_->rejectedBlocksAtLastSend_ = rejectedBlocks;
    d_->approvalDenialsSinceLastRun_ = 0;
    if (!corrections.isEmpty()) {
        d_->correctionLearning_.recordCorrections(corrections, d_->runHelpers_.outcomeLedger);
    }

    d_->lastUserIntent_ = d_->messageClassifier_.classifyUserIntent(text);
    d_->lastUserSentiment_ = d_->messageClassifier_.analyzeSentiment(text) < kFrustrationThreshold
                                 ? UserSentiment::frustrated
                                 : UserSentiment::neutral;

    // The window always closes kUndoSendWindow after the latest send: replacing
    // the timer cancels the one of the send before.
    d_->lastSentText_ = text;
    d_->lastSentMessage_ = sent;
    setUndoSendAvailable(true);
    d_->undoSendTask_ = d_->clock_.schedule(kUndoSendWindow, [this] {
        setUndoSendAvailable(false);
        d_->lastSentText_.reset();
        d_->lastSentMessage_.reset();
    });

    setUserInput(QString());
    setPendingAttachments({});
    if (currentConversation_) {
        saveDraft(QString(), currentConversation_->id);
    }
    startStreaming(text);
    if (d_->lastSentMessage_) {
        // What undoSend() may stop: this send's run and no other.
        d_->lastSentMessage_->runId = d_->lastRunId_;
    }
}

void ChatViewModel::sendPrompt(const QString& prompt) {
    const QString draft = userInput_;
    const QStringList attachments = pendingAttachments_;
    setPendingAttachments({});
    setUserInput(prompt);
    sendMessage();
    setUserInput(draft);
    setPendingAttachments(attachments);
    if (currentConversation_ && !draft.isEmpty()) {
        saveDraft(draft, currentConversation_->id);
    }
}

void ChatViewModel::startStreaming(const QString&) {
    setIsLoading(true);
    setIsPaused(false);
    setErrorMessage(std::nullopt);
    setStreamingContent(QString());
    setThinkingContent(QString());
    setIsThinking(false);
    setActiveToolCalls({});
    d_->runHelpers_.codeChanges.clear();
    d_->projectFiles_->agentRunStarted();
    d_->contextIntelligence_.analyzeHistory(workingDirectory_);
    d_->contextIntelligence_.loadIntents(workingDirectory_);
    startRunTask();
}

void ChatViewModel::retryLastMessage() {
    if (!currentConversation_) {
        return;
    }
    Conversation conversation = *currentConversation_;
    while (!conversation.messages.isEmpty() &&
           (conversation.messages.last().role == Message::Role::assistant ||
            conversation.messages.last().role == Message::Role::tool)) {
        conversation.messages.removeLast();
    }
    setCurrentConversation(std::move(conversation));
    syncConversation();
    d_->projectFiles_->agentRunStarted();
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    setStreamingContent(QString());
    setActiveToolCalls({});
    startRunTask();
}

void ChatViewModel::resumeAgent() {
    if (!isPaused_ || !currentConversation_) {
        return;
    }
    setIsPaused(false);
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    setStreamingContent(QString());
    setActiveToolCalls({});
    startRunTask();
}

// Cancels the run held and starts a new one for the current conversation;
// the new run begins once the old one has returned.
void ChatViewModel::startRunTask() {
    // A new run answers afresh: the banner of an earlier failure would stand
    // under an answer it does not belong to.
    setStreamErrorPartialContent(std::nullopt);
    setStreamErrorMessage(std::nullopt);
    setRetryNote(std::nullopt);
    const RunHandle handle = beginRun();
    RunTicket ticket{handle.id, handle.cancellation};
    // Bound now, before anything can switch the conversation on screen.
    if (currentConversation_) {
        ticket.conversationId = currentConversation_->id;
        d_->runConversationId_ = ticket.conversationId;
        if (!currentConversation_->messages.isEmpty()) {
            ticket.anchorMessageId = currentConversation_->messages.last().id;
        }
    }
    QCoro::Task<> previous = std::move(d_->runTask_);
    d_->runTask_ = runTask(std::move(ticket), std::move(previous));
}

QCoro::Task<> ChatViewModel::runTask(RunTicket ticket, QCoro::Task<> previous) {
    const std::weak_ptr<const bool> alive = alive_;
    // The cancelled run finishes first, so the two never write at the same time.
    if (!previous.isReady()) {
        co_await previous;
        if (alive.expired()) {
            co_return;
        }
    }
    previous = QCoro::Task<>();
    // The view model is the run's host and its sink; the run ends with
    // runEnded(), unless the view model went first.
    Run run(std::move(ticket), *this, *this,
            RunServices{
                .clock = d_->clock_,
                .provider = d_->aiService_,
                .helpers = d_->runHelpers_,
                .activity = d_->activityStore_,
                .projectFiles = *d_->projectFiles_,
                .diagnostics = *this,
                .learning = d_->runLearning_,
                .followUps = d_->followUpGenerator_,
                .notifier = d_->taskNotifier_,
                .streamingActivity = d_->streamingActivity_,
            },
            alive_);
    d_->activeRun_ = &run;
    co_await run.execute();
    if (!alive.expired()) {
        d_->activeRun_ = nullptr;
    }
}

} // namespace tolva
