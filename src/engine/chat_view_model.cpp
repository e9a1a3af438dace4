#include "engine/chat_view_model.h"

#include "core/uuid_text.h"
#include "engine/run/run.h"
#include "os/freed_memory.h"

#include <QJsonObject>
#include <algorithm>
#include <coroutine>

namespace tolva {

// One shell command waiting for the user. The command execution suspends on it
// and is resumed exactly once with the answer.
struct ChatViewModel::SystemRunApprovalWaiter {
    struct Awaiter {
        std::shared_ptr<SystemRunApprovalWaiter> waiter;

        bool await_ready() const noexcept { return waiter->answer.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->continuation = handle; }
        SystemRunApprovalResponse await_resume() const noexcept { return *waiter->answer; }
    };

    PendingSystemRunApproval request;
    std::optional<SystemRunApprovalResponse> answer;
    std::coroutine_handle<> continuation;

    void resume(SystemRunApprovalResponse response) {
        answer = response;
        if (auto waiting = std::exchange(continuation, {})) {
            waiting.resume();
        }
    }
};

ChatViewModel::ChatViewModel(Dependencies dependencies, QObject* parent)
    : ChatViewState(parent), runLearning_(dependencies.runLearning),
      followUpGenerator_(dependencies.followUpGenerator), serverEmbeddings_(dependencies.serverEmbeddings),
      defaults_(dependencies.defaults), keychain_(dependencies.keychain),
      modelRegistry_(dependencies.modelRegistry), clock_(dependencies.clock),
      projectStore_(dependencies.projectStore), conversationIndexer_(dependencies.conversationIndexer),
      suggestionSource_(dependencies.suggestionSource), connectionMonitor_(dependencies.connectionMonitor),
      messageClassifier_(dependencies.messageClassifier.get()),
      codeApplyStates_(dependencies.codeApplyStates), correctionLearning_(dependencies.correctionLearning),
      contextIntelligence_(dependencies.contextIntelligence),
      streamingActivity_(dependencies.streamingActivity), taskNotifier_(dependencies.taskNotifier),
      filePanels_(dependencies.filePanels), conversationsFile_(dependencies.conversationsFilePath),
      runHelpers_(clock_, dependencies.historyGit, dependencies.confidenceHistoryFilePath, defaults_,
                  dependencies.adversarialReviewer),
      selectedModel_(modelRegistry_.defaultModel()), systemPrompt_(defaultSystemPrompt()),
      aiService_(modelRegistry_, defaults_),
      systemPromptAssembler_(dependencies.systemPromptSources, defaults_, clock_) {
    connect(&conversationsFile_, &ConversationsFileWriter::conversationsWritten, this,
            &ChatViewModel::conversationsWritten);
    connect(&conversationsFile_, &ConversationsFileWriter::saveFinished, this,
            &ChatViewModel::conversationsSaveFinished);
    connect(&conversationsFile_, &ConversationsFileWriter::saveFinished, this,
            [this] { resumeStoreWaiters(false); });
    connect(&conversationsFile_, &ConversationsFileWriter::loadFinished, this,
            &ChatViewModel::takeInLoadedConversations);
    restoreSettings();
    // The file is read before anything writes it: every save waits until the
    // stored conversations are listed. The launch's new conversation opens at
    // once, in front of them.
    unsentAtLaunch_ = QUuid::fromString(defaults_.string(kUnsentChatKey).value_or(QString()));
    conversationsFile_.startLoad();
    openLaunchConversation();
    observeOwnedServices();
}

ChatViewModel::~ChatViewModel() {
    // What the last save writes includes the stored conversations, even when the
    // app quits before their load was taken in.
    waitForConversationsLoaded();
    // The calls still running get an answer in the conversation before it is
    // written, so no stored call is left without one; so does the answer still
    // streaming, as a stream cut short would leave it.
    if (activeRun_) {
        activeRun_->answerInterruptedToolCalls();
        activeRun_->keepInterruptedAnswer();
    }
    // From here on a resumed run returns at once, even one that the
    // cancellation below resumes right away.
    alive_.reset();
    resumeStoreWaiters(true);
    if (streamTask_) {
        streamTask_->cancellation.cancel();
    }
    // Commands still waiting for an answer are denied, so the runs holding them
    // end instead of waiting for a prompt that will never be shown.
    for (const auto& waiter : std::exchange(systemRunApprovalContinuation_, {})) {
        waiter->resume(SystemRunApprovalResponse::deny);
    }
    // A change still in its debounce would otherwise be lost at quit; the
    // writer's destructor then waits for the file.
    flushPendingConversationSave();
}

void ChatViewModel::restoreSettings() {
    // The restored values are installed without their change rules: nothing is
    // written back while restoring.
    const AIProvider provider =
        fromRaw<AIProvider>(defaults_.string(MultiProviderAIService::kCurrentProviderKey).value_or(QString()))
            .value_or(AIProvider::anthropic);
    // The registry reads the keys on the keychain's worker; a key that arrives
    // later is taken below, in observeOwnedServices().
    if (const auto configuration = modelRegistry_.getProviderConfig(provider)) {
        apiKey_ = configuration->apiKeyOrEmpty();
    }

    if (const auto modelID = defaults_.string(MultiProviderAIService::kCurrentModelKey)) {
        if (auto model = modelRegistry_.getModel(*modelID)) {
            selectedModel_ = std::move(*model);
        }
    }
    if (const auto prompt = defaults_.string(kSystemPromptKey)) {
        systemPrompt_ = *prompt;
    }
    agentMode_ =
        fromRaw<AgentMode>(defaults_.string(kAgentModeKey).value_or(QString())).value_or(AgentMode::plan);

    // The restored folder moves the activity log but is neither recorded as a
    // recent project nor handed to the outcome ledger; only a switch does that.
    // The lessons do follow it: a lesson learned in this project holds here, and
    // only here until accepted, after a restart as before it.
    assignWorkingDirectory(defaults_.string(kWorkingDirectoryKey).value_or(QString()));
    projectConfig_ = ProjectConfig::load(workingDirectory_);
    runLearning_.setProjectDirectory(workingDirectory_);
}

void ChatViewModel::observeOwnedServices() {
    connect(&modelRegistry_, &AIModelRegistry::providerConfigurationChanged, this,
            [this](AIProvider provider) {
                const auto configuration = modelRegistry_.getProviderConfig(provider);
                if (provider == aiService_.currentProvider() && apiKey_.isEmpty() && configuration) {
                    publish(apiKey_, configuration->apiKeyOrEmpty(), &ChatViewModel::apiKeyChanged);
                }
            });
    // The error banner tells of a keyring that does not answer or is locked,
    // rather than of a key that seems to be missing.
    connect(&keychain_, &KeychainStorage::problemChanged, this, [this] {
        if (const std::optional<QString>& problem = keychain_.problem()) {
            setErrorMessage(*problem);
        } else if (errorMessage_ == KeychainStorage::kNotRespondingText ||
                   errorMessage_ == KeychainStorage::kLockedText) {
            setErrorMessage(std::nullopt);
        }
    });
    // Also the same model anew: a discovery tells a local model's context.
    const auto followServiceModel = [this] {
        const auto& model = aiService_.currentModel();
        if (model && !model->hasSameFields(selectedModel_)) {
            setSelectedModel(*model);
        }
    };
    connect(&aiService_, &MultiProviderAIService::currentModelChanged, this, followServiceModel);
    followServiceModel();

    // Re-announced one event-loop turn later, outside the owned object's own notification.
    for (const auto signal :
         {&MultiProviderAIService::currentProviderChanged, &MultiProviderAIService::currentModelChanged,
          &MultiProviderAIService::availableModelsChanged, &MultiProviderAIService::isConfiguredChanged}) {
        connect(&aiService_, signal, this, &ChatViewModel::aiServiceChanged, Qt::QueuedConnection);
    }
    connect(&activityStore_, &ActivityStore::entriesChanged, this, &ChatViewModel::activityStoreChanged,
            Qt::QueuedConnection);
}

// ---- published members ----

void ChatViewModel::setConversations(const QList<Conversation>& conversations) {
    // Not compared: a deep comparison of every message would cost more than the
    // notification it saves.
    conversations_.assign(conversations);
    Q_EMIT conversationsChanged();
}

void ChatViewModel::workingDirectoryAssigned(const QString& folder) {
    // Every assignment, also of the same folder, points the log at it again.
    activityStore_.setPersistencePath(
        folder.isEmpty() ? std::nullopt : std::optional(folder + QStringLiteral("/.tolva/activity.json")));
}

void ChatViewModel::setApiKey(const QString& key) {
    publish(apiKey_, key, &ChatViewModel::apiKeyChanged);
    modelRegistry_.setAPIKey(key, aiService_.currentProvider());
}

void ChatViewModel::setSelectedModel(const EnhancedAIModel& model) {
    const bool otherModel = model.id != selectedModel_.id;
    if (!model.hasSameFields(selectedModel_)) {
        selectedModel_ = model;
        Q_EMIT selectedModelChanged();
    }
    if (otherModel) {
        aiService_.selectModel(model);
    }
}

void ChatViewModel::setSystemPrompt(const QString& prompt) {
    publish(systemPrompt_, prompt, &ChatViewModel::systemPromptChanged);
    defaults_.set(kSystemPromptKey, prompt);
}

void ChatViewModel::agentModeAssigned(AgentMode mode) {
    defaults_.set(kAgentModeKey, rawValue(mode));
}

void ChatViewModel::setProjectConfig(const std::optional<ProjectConfig>& config) {
    publish(projectConfig_, config, &ChatViewModel::projectConfigChanged);
}

void ChatViewModel::setAppliedPresetToolAllowlist(const std::optional<QStringList>& allowlist) {
    publish(appliedPresetToolAllowlist_, allowlist, &ChatViewModel::appliedPresetToolAllowlistChanged);
}

void ChatViewModel::setAppliedPresetName(const std::optional<QString>& name) {
    publish(appliedPresetName_, name, &ChatViewModel::appliedPresetNameChanged);
}

void ChatViewModel::setAppliedPresetMaxAgentSteps(const std::optional<qint64>& steps) {
    publish(appliedPresetMaxAgentSteps_, steps, &ChatViewModel::appliedPresetMaxAgentStepsChanged);
}

// ---- shell-command approvals ----

QCoro::Task<SystemRunApprovalResponse>
ChatViewModel::requestSystemRunApproval(QString command, QString resolvedPath,
                                        SystemRunApprovalOffers offers) {
    auto waiter = std::make_shared<SystemRunApprovalWaiter>();
    waiter->request =
        PendingSystemRunApproval{QUuid::createUuid(), std::move(command), std::move(resolvedPath),
                                 offers.alwaysAllow, offers.unconfinedOnce};
    systemRunApprovalContinuation_.push_back(waiter);
    if (!pendingSystemRunApproval_) {
        showNextSystemRunApproval();
    }
    // Only the waiter is touched after the answer: the view model may be gone by then.
    SystemRunApprovalWaiter::Awaiter awaiter{std::move(waiter)};
    const SystemRunApprovalResponse answer = co_await awaiter;
    co_return answer;
}

void ChatViewModel::respondToSystemRunApproval(SystemRunApprovalResponse response) {
    if (systemRunApprovalContinuation_.empty()) {
        return;
    }
    answerSystemRunApproval(response);
}

void ChatViewModel::respondToSystemRunApproval(SystemRunApprovalResponse response, const QUuid& approvalId) {
    if (!pendingSystemRunApproval_ || pendingSystemRunApproval_->id != approvalId) {
        return;
    }
    respondToSystemRunApproval(response);
}

void ChatViewModel::answerSystemRunApproval(SystemRunApprovalResponse response) {
    const auto waiter = systemRunApprovalContinuation_.front();
    systemRunApprovalContinuation_.pop_front();
    // An answer the prompt did not offer counts for this once only, as it is.
    if ((response == SystemRunApprovalResponse::allowAlways && !waiter->request.offersAlwaysAllow) ||
        (response == SystemRunApprovalResponse::runUnconfinedOnce && !waiter->request.offersUnconfinedOnce)) {
        response = SystemRunApprovalResponse::allowOnce;
    }
    if (response == SystemRunApprovalResponse::deny) {
        ++approvalDenialsSinceLastRun_;
    }
    // The prompt answered goes, and the next waiting one (if any) takes its place.
    showNextSystemRunApproval();
    // Last: the resumed command may ask again or answer other state at once.
    waiter->resume(response);
}

void ChatViewModel::showNextSystemRunApproval() {
    std::optional<PendingSystemRunApproval> next;
    if (!systemRunApprovalContinuation_.empty()) {
        next = systemRunApprovalContinuation_.front()->request;
    }
    publish(pendingSystemRunApproval_, std::move(next), &ChatViewModel::pendingSystemRunApprovalChanged);
}

// ---- operations ----

QList<Suggestion> ChatViewModel::suggestions() const {
    return suggestionSource_.suggest(activityStore_.entries(), workingDirectory_);
}

EnhancedAIModel ChatViewModel::effectiveModel() const {
    if (projectConfig_ && projectConfig_->model) {
        if (auto configured = modelRegistry_.getModel(*projectConfig_->model);
            configured && configured->provider == aiService_.currentProvider()) {
            return *configured;
        }
    }
    if (const auto& current = aiService_.currentModel()) {
        return *current;
    }
    return selectedModel_;
}

void ChatViewModel::selectProviderAndModel(AIProvider provider, const EnhancedAIModel& model) {
    aiService_.selectProvider(provider);
    aiService_.selectModel(model);
}

QJsonObject ChatViewModel::storedDrafts() const {
    const QJsonValue stored = defaults_.value(kDraftsKey);
    if (!stored.isObject()) {
        return {};
    }
    const QJsonObject drafts = stored.toObject();
    for (auto it = drafts.constBegin(); it != drafts.constEnd(); ++it) {
        if (!it.value().isString()) {
            return {};
        }
    }
    return drafts;
}

void ChatViewModel::saveDraft(const QString& text, const QUuid& conversationId) {
    QJsonObject drafts = storedDrafts();
    if (text.isEmpty()) {
        drafts.remove(uuidText(conversationId));
    } else {
        drafts.insert(uuidText(conversationId), text);
    }
    defaults_.set(kDraftsKey, drafts);
}

QString ChatViewModel::loadDraft(const QUuid& conversationId) const {
    return storedDrafts().value(uuidText(conversationId)).toString();
}

void ChatViewModel::keepUnsentDraft() {
    if (!currentConversation_ || !currentConversation_->messages.isEmpty()) {
        return;
    }
    // A chat is stored from its first message on; until then its composer is all
    // there is of it, so the text is kept as it changes and survives any end of
    // the app. The next launch's new chat takes it up.
    saveDraft(userInput_, currentConversation_->id);
    if (!userInput_.isEmpty()) {
        defaults_.set(kUnsentChatKey, uuidText(currentConversation_->id));
    }
}

QString ChatViewModel::takeUnsentDraft(const QUuid& id) {
    // A chat that got its message since is stored, and its draft stays its own.
    if (id.isNull() || conversations_.find(id)) {
        return {};
    }
    const QString draft = loadDraft(id);
    saveDraft(QString(), id);
    return draft;
}

void ChatViewModel::setWorkingDirectory(const QString& folder) {
    assignWorkingDirectory(folder);
    defaults_.set(kWorkingDirectoryKey, folder);
    setProjectConfig(ProjectConfig::load(folder));
    projectStore_.noteProjectOpened(folder);
    runHelpers_.outcomeLedger.setProjectDirectory(folder);
    runLearning_.setProjectDirectory(folder);
}

void ChatViewModel::openProject(const QString& folder) {
    // Accepted first: what follows the working folder may ask whether it was.
    acceptedProjects_.accept(folder);
    setWorkingDirectory(folder);
}

std::optional<QString> ChatViewModel::proposedWorkingDirectory() const {
    if (!proposedProject_ || !currentConversation_ ||
        currentConversation_->id != proposedProject_->conversationId) {
        return std::nullopt;
    }
    return proposedProject_->folder;
}

void ChatViewModel::proposeWorkingDirectory(const QString& folder) {
    if (!currentConversation_) {
        return;
    }
    proposedProject_ = ProposedProject{currentConversation_->id, folder};
    Q_EMIT proposedWorkingDirectoryChanged();
}

ChatViewModel::PresetModel ChatViewModel::presetModel(const WorkflowPreset& preset) const {
    PresetModel found{modelRegistry_.getModel(preset.modelRawValue)};
    found.needsKey = found.model && !modelRegistry_.isProviderConfigured(found.model->provider);
    return found;
}

void ChatViewModel::applyPreset(const WorkflowPreset& preset) {
    // Provider and model change together, and only to a provider that can
    // answer: a model of a provider without its key would fail every send.
    if (const PresetModel chosen = presetModel(preset); chosen.model && !chosen.needsKey) {
        if (!selectionBeforePreset_) {
            selectionBeforePreset_ =
                SelectionBeforePreset{aiService_.currentProvider(), aiService_.currentModel()};
        }
        selectionBeforePreset_->presetModelId = chosen.model->id;
        selectProviderAndModel(chosen.model->provider, *chosen.model);
    }
    // Stored like any prompt change, so the preset's prompt outlives a restart.
    setSystemPrompt(preset.systemPrompt);
    setAppliedPresetToolAllowlist(preset.toolAllowlist);
    setAppliedPresetName(preset.name);
    setAppliedPresetMaxAgentSteps(preset.maxAgentSteps);
}

void ChatViewModel::clearAppliedPreset() {
    if (const std::optional<SelectionBeforePreset> before =
            std::exchange(selectionBeforePreset_, std::nullopt)) {
        // A model the user chose since is theirs to keep.
        const std::optional<EnhancedAIModel>& current = aiService_.currentModel();
        if (current && current->id == before->presetModelId) {
            aiService_.selectProvider(before->provider);
            if (before->model) {
                aiService_.selectModel(*before->model);
            }
        }
    }
    setAppliedPresetToolAllowlist(std::nullopt);
    setAppliedPresetName(std::nullopt);
    setAppliedPresetMaxAgentSteps(std::nullopt);
}

void ChatViewModel::setActiveThread(const std::optional<QUuid>& threadId) {
    if (!currentConversation_) {
        return;
    }
    Conversation conversation = *currentConversation_;
    conversation.activeThreadId = threadId;
    setCurrentConversation(std::move(conversation));
    syncConversation();
}

std::shared_ptr<AdvancedMemoryStore> ChatViewModel::advancedMemory() {
    // Memories of this folder must not go to the file of the folder before.
    if (!advancedMemory_ || advancedMemory_->projectDirectory() != workingDirectory_) {
        advancedMemory_ = AdvancedMemoryStore::create(workingDirectory_, AdvancedMemoryStore::Config{},
                                                      TextEmbedder::local(), clock_, serverEmbeddings_);
        (void)advancedMemory_->open();
    }
    return advancedMemory_;
}

std::shared_ptr<MemoryGraph> ChatViewModel::memoryGraph() {
    if (!memoryGraph_ || memoryGraph_->projectDirectory() != workingDirectory_) {
        memoryGraph_ = MemoryGraph::create(workingDirectory_);
        (void)memoryGraph_->open();
    }
    return memoryGraph_;
}

// ---- runs ----

ChatViewModel::RunHandle ChatViewModel::beginRun() {
    if (streamTask_) {
        streamTask_->cancellation.cancel();
    }
    streamTask_ = RunHandle{++lastRunId_, CancellationToken()};
    return *streamTask_;
}

bool ChatViewModel::isCurrentRun(quint64 runId) const {
    return streamTask_ && streamTask_->id == runId;
}

void ChatViewModel::endRun(quint64 runId) {
    if (!isCurrentRun(runId)) {
        return;
    }
    streamTask_.reset();
    setIsLoading(false);
}

void ChatViewModel::cancelCurrentRun() {
    if (const auto run = std::exchange(streamTask_, std::nullopt)) {
        run->cancellation.cancel();
    }
    // The commands the run waits on are denied; that is no answer of the user's.
    const auto waiting = std::exchange(systemRunApprovalContinuation_, {});
    showNextSystemRunApproval();
    for (const auto& waiter : waiting) {
        waiter->resume(SystemRunApprovalResponse::deny);
    }
    setIsLoading(false);
    setIsPaused(false);
    // Shown at once: the stopped run may still be finishing its turn.
    setIsThinking(false);
    setThinkingContent(QString());
}

} // namespace tolva

#include "moc_chat_view_model.cpp"
