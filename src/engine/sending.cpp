#include "engine/chat_view_model.h"
#include "engine/message_attachments.h"
#include "engine/run/run.h"

namespace tolva {

void ChatViewModel::sendMessage() {
    const QString text = userInput_.trimmed();
    if (text.isEmpty()) {
        return;
    }
    if (!aiService_.isConfigured() && apiKey_.trimmed().isEmpty()) {
        const AIProvider provider = aiService_.currentProvider();
        if (modelRegistry_.isKeyLocked(provider)) {
            // The first use of a locked key: the keyring asks for its password.
            // Once the key is in, Send goes through.
            setErrorMessage(KeychainStorage::kLockedText);
            modelRegistry_.unlockKey(provider);
            return;
        }
        setErrorMessage(keychain_.problem().value_or(kNoProviderMessage));
        return;
    }
    if (!connectionMonitor_.canStream() && aiService_.currentProvider() != AIProvider::ollama) {
        setErrorMessage(kOfflineMessage);
        return;
    }

    // The send is the user's answer to a project proposed from outside: only now
    // does the chat move there, before the run reads its folder.
    if (const std::optional<QString> proposed = proposedWorkingDirectory()) {
        proposedProject_.reset();
        setWorkingDirectory(*proposed);
        Q_EMIT proposedWorkingDirectoryChanged();
    }

    std::optional<SentMessage> sent;
    if (currentConversation_) {
        Conversation conversation = *currentConversation_;
        conversation.messages.append(Message::make(Message::Role::user,
                                                   MessageAttachments::fold(text, pendingAttachments_),
                                                   std::nullopt, std::nullopt, clock_.now()));
        conversation.updateTitle();
        sent = SentMessage{conversation.id, conversation.messages.last().id};
        setCurrentConversation(std::move(conversation));
        syncConversation();
        // Written now, not after the debounce: the user's words are stored
        // before the request that carries them leaves, which waits for this.
        saveConversations();
    }

    // Rejected code and denied commands since the last send hint that the
    // previous run missed what the user wanted.
    const int rejectedBlocks = codeApplyStates_.rejectedBlockCount();
    const QStringList corrections = correctionLearning_.reasons(
        text, std::max(0, rejectedBlocks - rejectedBlocksAtLastSend_), approvalDenialsSinceLastRun_);
    rejectedBlocksAtLastSend_ = rejectedBlocks;
    approvalDenialsSinceLastRun_ = 0;
    if (!corrections.isEmpty()) {
        correctionLearning_.recordCorrections(corrections, runHelpers_.outcomeLedger);
    }

    lastUserIntent_ = messageClassifier_.classifyUserIntent(text);
    lastUserSentiment_ = messageClassifier_.analyzeSentiment(text) < kFrustrationThreshold
                             ? UserSentiment::frustrated
                             : UserSentiment::neutral;

    // The window always closes kUndoSendWindow after the latest send: replacing
    // the timer cancels the one of the send before.
    lastSentText_ = text;
    lastSentMessage_ = sent;
    setUndoSendAvailable(true);
    undoSendTask_ = clock_.schedule(kUndoSendWindow, [this] {
        setUndoSendAvailable(false);
        lastSentText_.reset();
        lastSentMessage_.reset();
    });

    setUserInput(QString());
    setPendingAttachments({});
    if (currentConversation_) {
        saveDraft(QString(), currentConversation_->id);
    }
    startStreaming(text);
    if (lastSentMessage_) {
        // What undoSend() may stop: this send's run and no other.
        lastSentMessage_->runId = lastRunId_;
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
    runHelpers_.codeChanges.clear();
    projectFiles_->agentRunStarted();
    contextIntelligence_.analyzeHistory(workingDirectory_);
    contextIntelligence_.loadIntents(workingDirectory_);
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
    projectFiles_->agentRunStarted();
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
        runConversationId_ = ticket.conversationId;
        if (!currentConversation_->messages.isEmpty()) {
            ticket.anchorMessageId = currentConversation_->messages.last().id;
        }
    }
    QCoro::Task<> previous = std::move(runTask_);
    runTask_ = runTask(std::move(ticket), std::move(previous));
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
                .clock = clock_,
                .provider = aiService_,
                .helpers = runHelpers_,
                .activity = activityStore_,
                .projectFiles = *projectFiles_,
                .diagnostics = *this,
                .learning = runLearning_,
                .followUps = followUpGenerator_,
                .notifier = taskNotifier_,
                .streamingActivity = streamingActivity_,
            },
            alive_);
    activeRun_ = &run;
    co_await run.execute();
    if (!alive.expired()) {
        activeRun_ = nullptr;
    }
}

} // namespace tolva
