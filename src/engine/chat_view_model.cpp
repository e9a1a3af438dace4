#include "engine/chat_view_model.h"

#include "core/uuid_text.h"
#include "engine/chat_view_model_private.h"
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

ChatViewModel::Private::Private(Dependencies& dependencies)
    : runLearning_(dependencies.runLearning), followUpGenerator_(dependencies.followUpGenerator),
      serverEmbeddings_(dependencies.serverEmbeddings), defaults_(dependencies.defaults),
      keychain_(dependencies.keychain), modelRegistry_(dependencies.modelRegistry),
      clock_(dependencies.clock), projectStore_(dependencies.projectStore),
      conversationIndexer_(dependencies.conversationIndexer),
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
      systemPromptAssembler_(dependencies.systemPromptSources, defaults_, clock_) {}

ChatViewModel::ChatViewModel(Dependencies dependencies, QObject* parent)
    : ChatCommands(parent), d_(std::make_unique<Private>(dependencies)) {
    connect(&d_->conversationsFile_, &ConversationsFileWriter::conversationsWritten, this,
            &ChatViewModel::conversationsWritten);
    connect(&d_->conversationsFile_, &ConversationsFileWriter::saveFinished, this,
            &ChatViewModel::conversationsSaveFinished);
    connect(&d_->conversationsFile_, &ConversationsFileWriter::saveFinished, this,
            [this] { resumeStoreWaiters(false); });
    connect(&d_->conversationsFile_, &ConversationsFileWriter::loadFinished, this,
            &ChatViewModel::takeInLoadedConversations);
    restoreSettings();
    // The file is read before anything writes it: every save waits until the
    // stored conversations are listed. The launch's new conversation opens at
    // once, in front of them.
    d_->unsentAtLaunch_ = QUuid::fromString(d_->defaults_.string(kUnsentChatKey).value_or(QString()));
    d_->conversationsFile_.startLoad();
    openLaunchConversation();
    observeOwnedServices();
}

ChatViewModel::~ChatViewModel() {
    endRuns();
    // A change still in its debounce would otherwise be lost at quit; the
    // writer's destructor then waits for the file.
    flushPendingConversationSave();
}

void ChatViewModel::endRuns() {
    if (!alive_) {
        return;
    }
    // What the last save writes includes the stored conversations, even when the
    // app quits before their load was taken in.
    waitForConversationsLoaded();
    // The calls still running get an answer in the conversation before it is
    // written, so no stored call is left without one; so does the answer still
    // streaming, as a stream cut short would leave it.
    if (d_->activeRun_) {
        d_->activeRun_->answerInterruptedToolCalls();
        d_->activeRun_->keepInterruptedAnswer();
    }
    // From here on a resumed run returns at once, even one that the
    // cancellation below resumes right away.
    alive_.reset();
    resumeStoreWaiters(true);
    if (d_->streamTask_) {
        d_->streamTask_->cancellation.cancel();
    }
    // Commands still waiting for an answer are denied, so the runs holding them
    // end instead of waiting for a prompt that will never be shown.
    for (const auto& waiter : std::exchange(d_->systemRunApprovalContinuation_, {})) {
        waiter->resume(SystemRunApprovalResponse::deny);
    }
}

// Construction steps after the members are made.
void ChatViewModel::restoreSettings() {
    // The restored values are installed without their change rules: nothing is
    // written back while restoring.
    const AIProvider provider =
        fromRaw<AIProvider>(
            d_->defaults_.string(MultiProviderAIService::kCurrentProviderKey).value_or(QString()))
            .value_or(AIProvider::anthropic);
    // The registry reads the keys on the keychain's worker; a key that arrives
    // later is taken below, in observeOwnedServices().
    if (const auto configuration = d_->modelRegistry_.getProviderConfig(provider)) {
        d_->apiKey_ = configuration->apiKeyOrEmpty();
    }

    if (const auto modelID = d_->defaults_.string(MultiProviderAIService::kCurrentModelKey)) {
        if (auto model = d_->modelRegistry_.getModel(*modelID)) {
            d_->selectedModel_ = std::move(*model);
        }
    }
    if (const auto prompt = d_->defaults_.string(kSystemPromptKey)) {
        d_->systemPrompt_ = *prompt;
    }
    agentMode_ =
        fromRaw<AgentMode>(d_->defaults_.string(kAgentModeKey).value_or(QString())).value_or(AgentMode::plan);

    // The restored folder moves the activity log but is neither recorded as a
    // recent project nor handed to the outcome ledger; only a switch does that.
    // The lessons do follow it: a lesson learned in this project holds here, and
    // only here until accepted, after a restart as before it.
    assignWorkingDirectory(d_->defaults_.string(kWorkingDirectoryKey).value_or(QString()));
    d_->projectConfig_ = ProjectConfig::load(workingDirectory_);
    d_->runLearning_.setProjectDirectory(workingDirectory_);
}

void ChatViewModel::observeOwnedServices() {
    connect(&d_->modelRegistry_, &AIModelRegistry::providerConfigurationChanged, this,
            [this](AIProvider provider) {
                const auto configuration = d_->modelRegistry_.getProviderConfig(provider);
                if (provider == d_->aiService_.currentProvider() && d_->apiKey_.isEmpty() && configuration) {
                    publish(d_->apiKey_, configuration->apiKeyOrEmpty(), &ChatViewModel::apiKeyChanged);
                }
            });
    // The error banner tells of a keyring that does not answer or is locked,
    // rather than of a key that seems to be missing.
    connect(&d_->keychain_, &KeychainStorage::problemChanged, this, [this] {
        if (const std::optional<QString>& problem = d_->keychain_.problem()) {
            setErrorMessage(*problem);
        } else if (errorMessage_ == KeychainStorage::kNotRespondingText ||
                   errorMessage_ == KeychainStorage::kLockedText) {
            setErrorMessage(std::nullopt);
        }
    });
    // Also the same model anew: a discovery tells a local model's context.
    const auto followServiceModel = [this] {
        const auto& model = d_->aiService_.currentModel();
        if (model && !model->hasSameFields(d_->selectedModel_)) {
            setSelectedModel(*model);
        }
    };
    connect(&d_->aiService_, &MultiProviderAIService::currentModelChanged, this, followServiceModel);
    followServiceModel();

    // Re-announced one event-loop turn later, outside the owned object's own notification.
    for (const auto signal :
         {&MultiProviderAIService::currentProviderChanged, &MultiProviderAIService::currentModelChanged,
          &MultiProviderAIService::availableModelsChanged, &MultiProviderAIService::isConfiguredChanged}) {
        connect(&d_->aiService_, signal, this, &ChatViewModel::aiServiceChanged, Qt::QueuedConnection);
    }
    connect(&d_->activityStore_, &ActivityStore::entriesChanged, this, &ChatViewModel::activityStoreChanged,
            Qt::QueuedConnection);
}

// ---- published members ----

void ChatViewModel::setConversations(const QList<Conversation>& conversations) {
    // Not compared: a deep comparison of every message would cost more than the
    // notification it saves.
    d_->conversations_.assign(conversations);
    Q_EMIT conversationsChanged();
}

void ChatViewModel::workingDirectoryAssigned(const QString& folder) {
    // Every assignment, also of the same folder, points the log at it again.
    d_->activityStore_.setPersistencePath(
        folder.isEmpty() ? std::nullopt : std::optional(folder + QStringLiteral("/.tolva/activity.json")));
}

void ChatViewModel::setApiKey(const QString& key) {
    publish(d_->apiKey_, key, &ChatViewModel::apiKeyChanged);
    d_->modelRegistry_.setAPIKey(key, d_->aiService_.currentProvider());
}

void ChatViewModel::setSelectedModel(const EnhancedAIModel& model) {
    const bool otherModel = model.id != d_->selectedModel_.id;
    if (!model.hasSameFields(d_->selectedModel_)) {
        d_->selectedModel_ = model;
        Q_EMIT selectedModelChanged();
    }
    if (otherModel) {
        d_->aiService_.selectModel(model);
    }
}

void ChatViewModel::setSystemPrompt(const QString& prompt) {
    publish(d_->systemPrompt_, prompt, &ChatViewModel::systemPromptChanged);
    d_->defaults_.set(kSystemPromptKey, prompt);
}

void ChatViewModel::agentModeAssigned(AgentMode mode) {
    d_->defaults_.set(kAgentModeKey, rawValue(mode));
}

void ChatViewModel::setProjectConfig(const std::optional<ProjectConfig>& config) {
    publish(d_->projectConfig_, config, &ChatViewModel::projectConfigChanged);
}

void ChatViewModel::setAppliedPresetToolAllowlist(const std::optional<QStringList>& allowlist) {
    publish(d_->appliedPresetToolAllowlist_, allowlist, &ChatViewModel::appliedPresetToolAllowlistChanged);
}

void ChatViewModel::setAppliedPresetName(const std::optional<QString>& name) {
    publish(d_->appliedPresetName_, name, &ChatViewModel::appliedPresetNameChanged);
}

void ChatViewModel::setAppliedPresetMaxAgentSteps(const std::optional<qint64>& steps) {
    publish(d_->appliedPresetMaxAgentSteps_, steps, &ChatViewModel::appliedPresetMaxAgentStepsChanged);
}

// ---- shell-command approvals ----

QCoro::Task<SystemRunApprovalResponse>
ChatViewModel::requestSystemRunApproval(QString command, QString resolvedPath,
                                        SystemRunApprovalOffers offers) {
    auto waiter = std::make_shared<SystemRunApprovalWaiter>();
    waiter->request =
        PendingSystemRunApproval{QUuid::createUuid(), std::move(command), std::move(resolvedPath),
                                 offers.alwaysAllow, offers.unconfinedOnce};
    d_->systemRunApprovalContinuation_.push_back(waiter);
    if (!d_->pendingSystemRunApproval_) {
        showNextSystemRunApproval();
    }
    // Only the waiter is touched after the answer: the view model may be gone by then.
    SystemRunApprovalWaiter::Awaiter awaiter{std::move(waiter)};
    const SystemRunApprovalResponse answer = co_await awaiter;
    co_return answer;
}

void ChatViewModel::respondToSystemRunApproval(SystemRunApprovalResponse response) {
    if (d_->systemRunApprovalContinuation_.empty()) {
        return;
    }
    answerSystemRunApproval(response);
}

void ChatViewModel::respondToSystemRunApproval(SystemRunApprovalResponse response, const QUuid& approvalId) {
    if (!d_->pendingSystemRunApproval_ || d_->pendingSystemRunApproval_->id != approvalId) {
        return;
    }
    respondToSystemRunApproval(response);
}

void ChatViewModel::answerSystemRunApproval(SystemRunApprovalResponse response) {
    const auto waiter = d_->systemRunApprovalContinuation_.front();
    d_->systemRunApprovalContinuation_.pop_front();
    // An answer the prompt did not offer counts for this once only, as it is.
    if ((response == SystemRunApprovalResponse::allowAlways && !waiter->request.offersAlwaysAllow) ||
        (response == SystemRunApprovalResponse::runUnconfinedOnce && !waiter->request.offersUnconfinedOnce)) {
        response = SystemRunApprovalResponse::allowOnce;
    }
    if (response == SystemRunApprovalResponse::deny) {
        ++d_->approvalDenialsSinceLastRun_;
    }
    // The prompt answered goes, and the next waiting one (if any) takes its place.
    showNextSystemRunApproval();
    // Last: the resumed command may ask again or answer other state at once.
    waiter->resume(response);
}

void ChatViewModel::showNextSystemRunApproval() {
    std::optional<PendingSystemRunApproval> next;
    if (!d_->systemRunApprovalContinuation_.empty()) {
        next = d_->systemRunApprovalContinuation_.front()->request;
    }
    publish(d_->pendingSystemRunApproval_, std::move(next), &ChatViewModel::pendingSystemRunApprovalChanged);
}

// ---- operations ----

QList<Suggestion> ChatViewModel::suggestions() const {
    return d_->suggestionSource_.suggest(d_->activityStore_.entries(), workingDirectory_);
}

EnhancedAIModel ChatViewModel::effectiveModel() const {
    if (d_->projectConfig_ && d_->projectConfig_->model) {
        if (auto configured = d_->modelRegistry_.getModel(*d_->projectConfig_->model);
            configured && configured->provider == d_->aiService_.currentProvider()) {
            return *configured;
        }
    }
    if (const auto& current = d_->aiService_.currentModel()) {
        return *current;
    }
    return d_->selectedModel_;
}

void ChatViewModel::selectProviderAndModel(AIProvider provider, const EnhancedAIModel& model) {
    d_->aiService_.selectProvider(provider);
    d_->aiService_.selectModel(model);
}

// The drafts dictionary as stored; empty when it is not a dictionary of texts.
QJsonObject ChatViewModel::storedDrafts() const {
    const QJsonValue stored = d_->defaults_.value(kDraftsKey);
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
    d_->defaults_.set(kDraftsKey, drafts);
}

QString ChatViewModel::loadDraft(const QUuid& conversationId) const {
    return storedDrafts().value(uuidText(conversationId)).toString();
}

// While the current conversation has no message, the composer's text is its
// draft at every change, and it is the unsent chat of kUnsentChatKey.
void ChatViewModel::keepUnsentDraft() {
    if (!currentConversation_ || !currentConversation_->messages.isEmpty()) {
        return;
    }
    // A chat is stored from its first message on; until then its composer is all
    // there is of it, so the text is kept as it changes and survives any end of
    // the app. The next launch's new chat takes it up.
    saveDraft(userInput_, currentConversation_->id);
    if (!userInput_.isEmpty()) {
        d_->defaults_.set(kUnsentChatKey, uuidText(currentConversation_->id));
    }
}

// The draft of the last launch's unsent chat, `id`, taken out of the drafts;
// empty when that chat is listed (it got a message) or there is none.
QString ChatViewModel::takeUnsentDraft(const QUuid& id) {
    // A chat that got its message since is stored, and its draft stays its own.
    if (id.isNull() || d_->conversations_.find(id)) {
        return {};
    }
    const QString draft = loadDraft(id);
    saveDraft(QString(), id);
    return draft;
}

void ChatViewModel::setWorkingDirectory(const QString& folder) {
    assignWorkingDirectory(folder);
    d_->defaults_.set(kWorkingDirectoryKey, folder);
    setProjectConfig(ProjectConfig::load(folder));
    d_->projectStore_.noteProjectOpened(folder);
    d_->runHelpers_.outcomeLedger.setProjectDirectory(folder);
    d_->runLearning_.setProjectDirectory(folder);
}

void ChatViewModel::openProject(const QString& folder) {
    // Accepted first: what follows the working folder may ask whether it was.
    d_->acceptedProjects_.accept(folder);
    setWorkingDirectory(folder);
}

std::optional<QString> ChatViewModel::proposedWorkingDirectory() const {
    if (!d_->proposedProject_ || !currentConversation_ ||
        currentConversation_->id != d_->proposedProject_->conversationId) {
        return std::nullopt;
    }
    return d_->proposedProject_->folder;
}

void ChatViewModel::proposeWorkingDirectory(const QString& folder) {
    if (!currentConversation_) {
        return;
    }
    d_->proposedProject_ = Private::ProposedProject{currentConversation_->id, folder};
    Q_EMIT proposedWorkingDirectoryChanged();
}

ChatViewModel::PresetModel ChatViewModel::presetModel(const WorkflowPreset& preset) const {
    PresetModel found{d_->modelRegistry_.getModel(preset.modelRawValue)};
    found.needsKey = found.model && !d_->modelRegistry_.isProviderConfigured(found.model->provider);
    return found;
}

void ChatViewModel::applyPreset(const WorkflowPreset& preset) {
    // Provider and model change together, and only to a provider that can
    // answer: a model of a provider without its key would fail every send.
    if (const PresetModel chosen = presetModel(preset); chosen.model && !chosen.needsKey) {
        if (!d_->selectionBeforePreset_) {
            d_->selectionBeforePreset_ = Private::SelectionBeforePreset{d_->aiService_.currentProvider(),
                                                                        d_->aiService_.currentModel()};
        }
        d_->selectionBeforePreset_->presetModelId = chosen.model->id;
        selectProviderAndModel(chosen.model->provider, *chosen.model);
    }
    // Stored like any prompt change, so the preset's prompt outlives a restart.
    setSystemPrompt(preset.systemPrompt);
    setAppliedPresetToolAllowlist(preset.toolAllowlist);
    setAppliedPresetName(preset.name);
    setAppliedPresetMaxAgentSteps(preset.maxAgentSteps);
}

void ChatViewModel::clearAppliedPreset() {
    if (const std::optional<Private::SelectionBeforePreset> before =
            std::exchange(d_->selectionBeforePreset_, std::nullopt)) {
        // A model the user chose since is theirs to keep.
        const std::optional<EnhancedAIModel>& current = d_->aiService_.currentModel();
        if (current && current->id == before->presetModelId) {
            d_->aiService_.selectProvider(before->provider);
            if (before->model) {
                d_->aiService_.selectModel(*before->model);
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
    if (!d_->advancedMemory_ || d_->advancedMemory_->projectDirectory() != workingDirectory_) {
        d_->advancedMemory_ =
            AdvancedMemoryStore::create(workingDirectory_, AdvancedMemoryStore::Config{},
                                        TextEmbedder::local(), d_->clock_, d_->serverEmbeddings_);
        (void)d_->advancedMemory_->open();
    }
    return d_->advancedMemory_;
}

std::shared_ptr<MemoryGraph> ChatViewModel::memoryGraph() {
    if (!d_->memoryGraph_ || d_->memoryGraph_->projectDirectory() != workingDirectory_) {
        d_->memoryGraph_ = MemoryGraph::create(workingDirectory_);
        (void)d_->memoryGraph_->open();
    }
    return d_->memoryGraph_;
}

// ---- runs ----

ChatViewModel::RunHandle ChatViewModel::beginRun() {
    if (d_->streamTask_) {
        d_->streamTask_->cancellation.cancel();
    }
    d_->streamTask_ = RunHandle{++d_->lastRunId_, CancellationToken()};
    return *d_->streamTask_;
}

bool ChatViewModel::isCurrentRun(quint64 runId) const {
    return d_->streamTask_ && d_->streamTask_->id == runId;
}

void ChatViewModel::endRun(quint64 runId) {
    if (!isCurrentRun(runId)) {
        return;
    }
    d_->streamTask_.reset();
    setIsLoading(false);
}

void ChatViewModel::cancelCurrentRun() {
    if (const auto run = std::exchange(d_->streamTask_, std::nullopt)) {
        run->cancellation.cancel();
    }
    // The commands the run waits on are denied; that is no answer of the user's.
    const auto waiting = std::exchange(d_->systemRunApprovalContinuation_, {});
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

// ---- the plain accessors ----

const ConversationList& ChatViewModel::conversations() const {
    return d_->conversations_;
}

bool ChatViewModel::isDaemonRunActive() const {
    return d_->isDaemonRunActive_;
}

void ChatViewModel::setIsDaemonRunActive(bool active) {
    d_->isDaemonRunActive_ = active;
}

StreamMetrics* ChatViewModel::streamMetrics() {
    return &d_->runHelpers_.streamMetrics;
}

ContextResolver& ChatViewModel::contextResolver() {
    return d_->runHelpers_.contextResolver;
}

CognitiveLoopDetector& ChatViewModel::cognitiveLoopDetector() {
    return d_->runHelpers_.cognitiveLoopDetector;
}

ConfidenceCalibration& ChatViewModel::confidenceCalibration() {
    return d_->runHelpers_.confidenceCalibration;
}

AdversarialReviewEngine& ChatViewModel::adversarialReview() {
    return d_->runHelpers_.adversarialReview;
}

CausalRegressionTracker& ChatViewModel::regressionTracker() {
    return d_->runHelpers_.regressionTracker;
}

IntentContinuityService& ChatViewModel::intentContinuity() {
    return d_->runHelpers_.intentContinuity;
}

ConversationFilePanels& ChatViewModel::filePanels() const {
    return d_->filePanels_;
}

OutcomeLedger& ChatViewModel::outcomeLedger() {
    return d_->runHelpers_.outcomeLedger;
}

int ChatViewModel::approvalDenialsSinceLastRun() const {
    return d_->approvalDenialsSinceLastRun_;
}

const QStringList& ChatViewModel::lastInjectedLessonIds() const {
    return d_->lastInjectedLessonIds_;
}

const QList<CodeChange>& ChatViewModel::currentRunCodeChanges() const {
    return d_->runHelpers_.codeChanges;
}

qsizetype ChatViewModel::waitingSystemRunApprovals() const {
    return qsizetype(d_->systemRunApprovalContinuation_.size());
}

const std::optional<PendingSystemRunApproval>& ChatViewModel::pendingSystemRunApproval() const {
    return d_->pendingSystemRunApproval_;
}

const QString& ChatViewModel::apiKey() const {
    return d_->apiKey_;
}

const EnhancedAIModel& ChatViewModel::selectedModel() const {
    return d_->selectedModel_;
}

const QString& ChatViewModel::systemPrompt() const {
    return d_->systemPrompt_;
}

MultiProviderAIService* ChatViewModel::aiService() {
    return &d_->aiService_;
}

const MultiProviderAIService* ChatViewModel::aiService() const {
    return &d_->aiService_;
}

ActivityStore* ChatViewModel::activityStore() {
    return &d_->activityStore_;
}

ConnectionMonitor& ChatViewModel::connectionMonitor() const {
    return d_->connectionMonitor_;
}

const ActivityStore* ChatViewModel::activityStore() const {
    return &d_->activityStore_;
}

const std::optional<ProjectConfig>& ChatViewModel::projectConfig() const {
    return d_->projectConfig_;
}

const std::optional<QStringList>& ChatViewModel::appliedPresetToolAllowlist() const {
    return d_->appliedPresetToolAllowlist_;
}

const std::optional<QString>& ChatViewModel::appliedPresetName() const {
    return d_->appliedPresetName_;
}

const std::optional<qint64>& ChatViewModel::appliedPresetMaxAgentSteps() const {
    return d_->appliedPresetMaxAgentSteps_;
}

const std::optional<QString>& ChatViewModel::lastSentText() const {
    return d_->lastSentText_;
}

ChatViewModel::UserSentiment ChatViewModel::lastUserSentiment() const {
    return d_->lastUserSentiment_;
}

AppleIntelligence::UserIntent ChatViewModel::lastUserIntent() const {
    return d_->lastUserIntent_;
}

const AcceptedProjects& ChatViewModel::acceptedProjects() const {
    return d_->acceptedProjects_;
}

ProjectStore& ChatViewModel::projectStore() const {
    return d_->projectStore_;
}

AIModelRegistry& ChatViewModel::modelRegistry() const {
    return d_->modelRegistry_;
}

bool ChatViewModel::isRunTaskFinished() const {
    return d_->runTask_.isReady();
}

const std::optional<ChatViewModel::RunHandle>& ChatViewModel::streamTask() const {
    return d_->streamTask_;
}

bool ChatViewModel::conversationsLoaded() const {
    return d_->conversationsLoaded_;
}

void ChatViewModel::setProjectFileFollower(ProjectFileFollower& follower) {
    d_->projectFiles_ = &follower;
}

ProjectFileFollower& ChatViewModel::projectFileFollower() const {
    return *d_->projectFiles_;
}

} // namespace tolva

#include "moc_chat_view_model.cpp"
