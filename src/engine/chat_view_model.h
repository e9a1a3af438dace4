#pragma once

#include "brain/activity_store.h"
#include "core/agent_mode.h"
#include "core/cancellation_token.h"
#include "core/conversation.h"
#include "core/lsp_diagnostic.h"
#include "core/preset_target.h"
#include "core/project_config.h"
#include "core/tool_call_status.h"
#include "core/workflow_preset.h"
#include "engine/chat_commands.h"
#include "engine/chat_run_handle.h"
#include "engine/chat_services.h"
#include "engine/chat_view_model_dependencies.h"
#include "engine/run/run_helpers.h"
#include "engine/run/run_host.h"
#include "engine/run_configuration.h"
#include "engine/system_prompt.h"
#include "engine/system_run_approval_queue.h"
#include "engine/tool_dispatch_services.h"
#include "os/clock.h"
#include "providers/ai_provider.h"
#include "providers/enhanced_ai_model.h"
#include "providers/multi_provider_ai_service.h"
#include "tools/tool_effects.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

namespace tolva {

class AcceptedProjects;
class AdvancedMemoryStore;
class AIModelRegistry;
class ConnectionMonitor;
class ConversationFilePanels;
class ConversationList;
class MemoryGraph;
class ProjectFileFollower;
class ProjectStore;
struct RunTicket;
struct WrittenConversation;

// The chat engine's one long-lived object: the conversations and the current
// one, the composer's text, the state of the running agent run, the provider
// service, model, prompt and mode, the project folder and its configuration, the
// applied preset, the undo-send offer, the pending shell-command approval and the
// per-run helpers of the guard and learning layers. GUI thread only; the views
// bind to its properties; a view that reads only what the chat shows as it goes
// takes its ChatViewState, and one that also gives the chat's commands its
// ChatCommands.
//
// Its code is split by concern: state, settings and lifecycle in
// chat_view_model.cpp, conversation management in conversations.cpp, the
// conversations file in conversation_saving.cpp, starting runs in sending.cpp,
// and what its runs ask of it and show through it in run_hosting.cpp. The runs
// themselves (the agent loop) are engine/run's Run.
class ChatViewModel : public ChatCommands,
                      public PresetTarget,
                      public PublishedLSPDiagnostics,
                      public SystemRunApprovalQueue,
                      private RunHost {
    Q_OBJECT

    // ---- state, settings and lifecycle ----
    Q_PROPERTY(std::optional<tolva::PendingSystemRunApproval> pendingSystemRunApproval READ
                   pendingSystemRunApproval NOTIFY pendingSystemRunApprovalChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(tolva::EnhancedAIModel selectedModel READ selectedModel WRITE setSelectedModel NOTIFY
                   selectedModelChanged)
    Q_PROPERTY(QString systemPrompt READ systemPrompt WRITE setSystemPrompt NOTIFY systemPromptChanged)
    // Notifies whenever the service's own state changes, one event-loop turn later.
    Q_PROPERTY(tolva::MultiProviderAIService* aiService READ aiService NOTIFY aiServiceChanged)
    // Notifies whenever the log changes, one event-loop turn later.
    Q_PROPERTY(tolva::ActivityStore* activityStore READ activityStore NOTIFY activityStoreChanged)
    Q_PROPERTY(std::optional<tolva::ProjectConfig> projectConfig READ projectConfig WRITE setProjectConfig
                   NOTIFY projectConfigChanged)
    Q_PROPERTY(std::optional<QStringList> appliedPresetToolAllowlist READ appliedPresetToolAllowlist WRITE
                   setAppliedPresetToolAllowlist NOTIFY appliedPresetToolAllowlistChanged)
    Q_PROPERTY(std::optional<QString> appliedPresetName READ appliedPresetName WRITE setAppliedPresetName
                   NOTIFY appliedPresetNameChanged)
    Q_PROPERTY(std::optional<qint64> appliedPresetMaxAgentSteps READ appliedPresetMaxAgentSteps WRITE
                   setAppliedPresetMaxAgentSteps NOTIFY appliedPresetMaxAgentStepsChanged)

public:
    enum class UserSentiment { neutral, frustrated };
    using Dependencies = ChatViewModelDependencies;

    // Settings keys.
    inline static const QString kSystemPromptKey = QStringLiteral("SystemPrompt");
    inline static const QString kAgentModeKey = QStringLiteral("AgentMode");
    inline static const QString kWorkingDirectoryKey = QStringLiteral("WorkingDirectory");
    inline static const QString kDraftsKey = QStringLiteral("TolvaConversationDrafts");
    // The chat without a message whose draft the next launch's new chat takes up.
    inline static const QString kUnsentChatKey = QStringLiteral("TolvaUnsentChat");

    // The title every new conversation starts with.
    inline static const QString kNewConversationTitle = QStringLiteral("New Chat");
    // Quiet time after the last sync of a burst before the file is written.
    static constexpr Clock::Duration kSyncDebounce = std::chrono::milliseconds(500);

    // Restores the provider key, model, prompt, mode and folder from the settings
    // and the keychain, loads the conversations file and opens a new conversation.
    explicit ChatViewModel(Dependencies dependencies = {}, QObject* parent = nullptr);
    // Writes a change still waiting for its debounce and waits for the file.
    ~ChatViewModel() override;
    // Ends every run as the app goes: what is still running is answered as
    // interrupted, and what waits for the user is denied. Its owner calls it
    // while the gate and the services the runs resume into are still there; the
    // destructor calls it too, and a second call does nothing.
    void endRuns();

    // ---- the chat's commands: sending.cpp, conversations.cpp, the project in
    // chat_view_model.cpp, conversation_saving.cpp, conversation_import_export.cpp ----
    void sendMessage() override;
    void sendPrompt(const QString& prompt) override;
    void retryLastMessage() override;
    void resumeAgent() override;
    void cancelCurrentRun() override;
    void undoSend() override;
    const ConversationList& conversations() const override;
    void createNewConversation() override;
    void openNewChat() override;
    void selectConversation(const Conversation& conversation) override;
    void deleteConversation(const Conversation& conversation) override;
    void renameConversation(const Conversation& conversation, const QString& title) override;
    void duplicateConversation(const Conversation& conversation) override;
    void editUserMessage(const QUuid& messageId, const QString& newContent) override;
    void createThread(const QUuid& fromMessageId, const std::optional<QString>& name) override;
    void createBranch(const QUuid& fromMessageId, const QString& name) override;
    void setActiveThread(const std::optional<QUuid>& threadId) override;
    // Writes the file once no further sync has come for kSyncDebounce.
    void syncConversation() override;
    void openProject(const QString& folder) override;
    std::optional<QString> proposedWorkingDirectory() const override;
    void runExportJSONPanel() override;
    void runExportMarkdownPanel(bool onlyCurrent) override;
    void runImportPanel() override;

    // ---- state, settings and lifecycle (chat_view_model.cpp) ----
    // Replaces the list; the conversations given are decoded and not stored yet.
    void setConversations(const QList<Conversation>& conversations);
    // Set by the autonomous daemon for its runs; changing tools then need its approval.
    bool isDaemonRunActive() const;
    void setIsDaemonRunActive(bool active);
    // The project folder; empty when there is none.
    const QString& workingDirectory() const override { return workingDirectory_; }
    StreamMetrics* streamMetrics() override;

    // The per-run helpers of the guard and learning layers.
    ContextResolver& contextResolver();
    CognitiveLoopDetector& cognitiveLoopDetector();
    ConfidenceCalibration& confidenceCalibration();
    AdversarialReviewEngine& adversarialReview();
    CausalRegressionTracker& regressionTracker();
    IntentContinuityService& intentContinuity();
    ConversationFilePanels& filePanels() const;
    OutcomeLedger& outcomeLedger();

    const QStringList& lastInjectedLessonIds() const;
    const QList<CodeChange>& currentRunCodeChanges() const;

    // The key of the current provider. Every assignment stores it (trimmed) in
    // the keychain; an empty key removes the item.
    const QString& apiKey() const;
    void setApiKey(const QString& key);
    // Choosing a model with another identifier switches the provider service to
    // it and saves the selection; the same identifier saves nothing.
    const EnhancedAIModel& selectedModel() const;
    void setSelectedModel(const EnhancedAIModel& model);
    // Stored under "SystemPrompt" on every assignment.
    const QString& systemPrompt() const;
    void setSystemPrompt(const QString& prompt);
    AgentMode agentMode() const override { return agentMode_; }
    // The view model's own provider service.
    MultiProviderAIService* aiService();
    const MultiProviderAIService* aiService() const;
    ActivityStore* activityStore();
    // The network and provider health this chat was given; the window shows the same.
    ConnectionMonitor& connectionMonitor() const;
    const ActivityStore* activityStore() const;
    const std::optional<ProjectConfig>& projectConfig() const;
    void setProjectConfig(const std::optional<ProjectConfig>& config);
    const std::optional<QStringList>& appliedPresetToolAllowlist() const;
    void setAppliedPresetToolAllowlist(const std::optional<QStringList>& allowlist);
    const std::optional<QString>& appliedPresetName() const;
    void setAppliedPresetName(const std::optional<QString>& name);
    const std::optional<qint64>& appliedPresetMaxAgentSteps() const;
    void setAppliedPresetMaxAgentSteps(const std::optional<qint64>& steps);
    // The text of the last send while it can be taken back.
    const std::optional<QString>& lastSentText() const;
    UserSentiment lastUserSentiment() const;
    AppleIntelligence::UserIntent lastUserIntent() const;

    // Computed on each read from the activity log.
    QList<Suggestion> suggestions() const;
    // The project's configured model when the catalogue knows it and it is of
    // the provider the user chose, else the provider service's current model,
    // else the selected one. A project's file never moves the work, its side
    // requests included, to another provider than the user's.
    EnhancedAIModel effectiveModel() const override;
    // Switches the provider service to the provider and the model and saves its
    // selection; selectedModel follows the service.
    void selectProviderAndModel(AIProvider provider, const EnhancedAIModel& model);

    // The conversation's unsent text is stored, or removed when `text` is empty.
    void saveDraft(const QString& text, const QUuid& conversationId);
    // The empty text when there is none.
    QString loadDraft(const QUuid& conversationId) const;

    // Makes the folder the project: sets it, stores it, loads its configuration,
    // records it as a recent project and points the outcome ledger at it. The
    // path is taken exactly as given.
    void setWorkingDirectory(const QString& folder);
    // The projects the user has opened by their own choice.
    const AcceptedProjects& acceptedProjects() const;
    // Proposes `folder` for the current conversation, replacing any earlier
    // proposal; nothing changes until the user sends.
    void proposeWorkingDirectory(const QString& folder);
    // The store setWorkingDirectory() reports to.
    ProjectStore& projectStore() const;
    // The catalogue the model picker lists.
    AIModelRegistry& modelRegistry() const;
    // The model a preset would select, and whether its provider lacks the key it
    // needs, in which case applying the preset keeps the current model.
    struct PresetModel {
        std::optional<EnhancedAIModel> model;
        bool needsKey = false;
    };
    PresetModel presetModel(const WorkflowPreset& preset) const;
    // Selects the preset's model together with its provider, where that
    // provider is ready to use (the selection stays otherwise), and remembers
    // the model in use before the first preset, which clearing brings back.
    void applyPreset(const WorkflowPreset& preset) override;
    void clearAppliedPreset() override;
    // Made on first use for the folder current then, and made again for the new
    // folder on the first use after the folder changed; each starts opening at
    // once and is handed out before it is open. One handed out earlier keeps
    // working, for its own folder, while its holder keeps it.
    std::shared_ptr<AdvancedMemoryStore> advancedMemory();
    std::shared_ptr<MemoryGraph> memoryGraph();

    // ---- runs: the hooks the sending code and the agent loop build on ----
    using RunHandle = ChatRunHandle;
    // Cancels the run held, if any, and holds a new one.
    RunHandle beginRun();
    bool isCurrentRun(quint64 runId) const;
    // The run has returned: when it is still the one held, the view model is idle.
    void endRun(quint64 runId);
    // No run task is left, not even a stopped one that is still finishing.
    bool isRunTaskFinished() const;
    // The run held now; its token tells afterwards whether it was stopped.
    const std::optional<RunHandle>& streamTask() const;

    // ---- sending, resuming and retrying (sending.cpp) ----
    // The texts sendMessage() refuses with.
    inline static const QString kNoProviderMessage =
        QStringLiteral("No provider configured. Open Settings (Ctrl+,) to add an API key.");
    inline static const QString kOfflineMessage =
        QStringLiteral("You appear to be offline. Check your internet connection and try again.");
    static constexpr Clock::Duration kUndoSendWindow = std::chrono::seconds(5);
    // A sentiment below this reads as frustration.
    static constexpr double kFrustrationThreshold = -0.3;

    // The tool strip keeps a finished run's calls this long.
    static constexpr Clock::Duration kToolStripClearDelay = std::chrono::seconds(2);

    // ---- run configuration (run_configuration.cpp), request messages (request_messages.cpp) ----
    // The configuration of a run about to start: the model, the assembled prompt,
    // the built-in tools offered (preset allowlist, else the project's, less the
    // user's denylist) and the step limit. Assembling the prompt records what it
    // injected, so this is not const.
    RunConfiguration effectiveAgentConfig();
    // The same for a run bound to `conversation` (null: none), whose newest user
    // message then chooses the skills, project memory and lessons of the prompt;
    // project memory recalled ahead (recallProjectMemory()) is taken as given.
    RunConfiguration effectiveAgentConfig(const Conversation* conversation,
                                          const std::optional<RecalledProjectMemory>& memory = std::nullopt);
    // The project-memory stores of the working directory: the semantic store
    // first unless switched off.
    QList<std::shared_ptr<ProjectMemoryStore>> activeMemoryStores() const;
    // The file types at the top of the working directory, such as ".swift".
    QSet<QString> detectFileExtensions() const;
    // The tools of the enabled servers of the MCP servers file, read now, each
    // routed to its server; the run appends them after the configuration's tools.
    // Neither the allowlist nor the denylist applies to them.
    QCoro::Task<OfferedTools> loadMCPTools();
    // MCPConnectionManager::shared() unless a test hands in its own; it must
    // outlive the view model.
    void setMCPClient(MCPClient& client);
    // The messages of the next request for the current conversation. The run
    // passes the prompt it took at its start; without one the whole run
    // configuration is computed for its prompt.
    QList<Message> buildAPIMessages(const std::optional<QString>& cachedPrompt = std::nullopt);

    // ---- conversations file and saving (conversation_saving.cpp) ----
    // Starts writing the list now, on a worker; the conversations stored and
    // unchanged are copied as they are, the others encoded. Failures are logged.
    void saveConversations();
    // Replaces the list with the file's conversations when the file exists and
    // reads, none of them decoded; an unreadable file is logged, moved aside and
    // changes nothing.
    void loadConversations();
    // The launch reads the file on the writer's worker, so the pass over a long
    // history holds up no frame. Until what it found is taken in, the list holds
    // only what this launch made, and saves wait for the stored conversations
    // to join it: none can write a file without them.
    bool conversationsLoaded() const;
    // Runs `then` once the stored conversations are listed: at once when they
    // are, else when the launch's load is taken in, unless `context` is gone.
    void whenConversationsLoaded(QObject* context, std::function<void()> then);
    // Blocks until the launch's load has been taken in.
    void waitForConversationsLoaded();
    // Writes now a synced change still waiting for its debounce (the end of a run).
    void flushPendingConversationSave() override;
    // Blocks until every write started so far has finished.
    void waitForConversationWrites();

    // ---- conversation import and export (conversation_import_export.cpp) ----
    inline static const QString kJSONExportFileName = QStringLiteral("tolva-conversations.json");
    inline static const QString kMarkdownExportFileName = QStringLiteral("tolva-conversations.md");

    // Write the conversations in list order, those whose id is in
    // `conversationIds` or all without a set, atomically to `path`: as the
    // conversations file's JSON, or as Markdown. importExportMessage tells the
    // outcome, failures included; a failure is also logged.
    void exportConversations(const QString& path,
                             const std::optional<QSet<QUuid>>& conversationIds = std::nullopt);
    void exportConversationsAsMarkdown(const QString& path,
                                       const std::optional<QSet<QUuid>>& conversationIds = std::nullopt);
    // The body of the conversation's section in the Markdown export.
    static QString markdownString(const Conversation& conversation);
    // Appends the conversations of a JSON export (or the one conversation of a
    // ".tolva" file), in file order, and saves at once. One whose id is already taken (by a listed
    // conversation or an earlier one of the file) gets a fresh id. A file that cannot be read or decoded
    // changes nothing. importExportMessage tells the outcome.
    void importConversations(const QString& path);
    // Imports the one conversation of a ".tolva" file as importConversations()
    // does and selects it; a file that cannot be read or holds no conversation
    // changes nothing. importExportMessage tells the outcome, the reason included.
    void openConversationFile(const QString& path);

    // ---- tool dispatch (tool_dispatch.cpp) ----
    using ToolDispatchServices = tolva::ToolDispatchServices;
    // Calls still in flight end with an error text.
    void setToolDispatchServices(const ToolDispatchServices& services);
    // Told of each run's start and of the files its file tools read or write;
    // `follower` must outlive the view model.
    void setProjectFileFollower(ProjectFileFollower& follower);
    // Also told which file the user views.
    ProjectFileFollower& projectFileFollower() const;

    // Runs one turn's calls together and gives one result per call, in call
    // order: the agent loop's only way to run tools. Only the tools `offered` to
    // the model in this run may run; `cancellation` is the run's, and cancelling
    // it denies the approvals its calls wait for and ends their retry waits. The
    // executors are told `conversationId`, the conversation of the run. Each
    // result carries what may be kept of it beside what the model is given.
    QCoro::Task<QList<ToolResult>> executeToolCallsParallel(QList<ToolCall> calls, OfferedTools offered,
                                                            CancellationToken cancellation,
                                                            std::optional<QUuid> conversationId) override;
    // The steps it is made of: one call with its retries, and one dispatch; both
    // give the text the model is given.
    QCoro::Task<QString> executeToolCallWithRetry(QString name, QString arguments, OfferedTools offered,
                                                  CancellationToken cancellation,
                                                  std::optional<QUuid> conversationId);
    QCoro::Task<QString> executeToolCall(QString name, QString arguments, OfferedTools offered,
                                         CancellationToken cancellation, std::optional<QUuid> conversationId);

    // The 18 tools the engine has always called mutating; the dispatcher's gates
    // apply to every changing tool (ToolEffects).
    static const QSet<QString>& mutatingToolNames() { return ToolEffects::mutatingToolNames(); }

    // ---- the approval queue: chat_view_model.cpp, system_run_approvals.cpp ----
    const std::optional<PendingSystemRunApproval>& pendingSystemRunApproval() const override;
    qsizetype waitingSystemRunApprovals() const override;
    int approvalDenialsSinceLastRun() const override;
    void respondToSystemRunApproval(SystemRunApprovalResponse response) override;
    void respondToSystemRunApproval(SystemRunApprovalResponse response, const QUuid& approvalId) override;
    QCoro::Task<SystemRunApprovalResponse>
    requestSystemRunApproval(QString command, QString resolvedPath,
                             SystemRunApprovalOffers offers = {}) override;
    QCoro::Task<SystemRunApprovalResponse>
    requestSystemRunApproval(QString command, QString resolvedPath, SystemRunApprovalOffers offers,
                             CancellationToken cancellation,
                             std::function<void(const PendingSystemRunApproval&)> shown) override;
    std::shared_ptr<SystemRunApprover> makeSystemRunApprover(SystemRunApprovalNotifier& notifier) override;

Q_SIGNALS:
    // Once, when the launch's load has been taken in (conversationsLoaded()).
    void conversationsLoadFinished();
    void pendingSystemRunApprovalChanged();
    void apiKeyChanged();
    void selectedModelChanged();
    void systemPromptChanged();
    void aiServiceChanged();
    void activityStoreChanged();
    void projectConfigChanged();
    void appliedPresetToolAllowlistChanged();
    void appliedPresetNameChanged();
    void appliedPresetMaxAgentStepsChanged();
    // Once per write of the conversations file; a failure has been logged.
    void conversationsSaveFinished(bool succeeded);

private:
    struct SystemRunApprovalWaiter;
    struct StoreWaiter;

    void openLaunchConversation();
    static QString conversationsFileURL();
    QCoro::Task<std::optional<RecalledProjectMemory>> recallProjectMemory(const Conversation* conversation);

    void restoreSettings();
    void observeOwnedServices();

    void showNextSystemRunApproval();
    void answerSystemRunApproval(SystemRunApprovalResponse response);

    QJsonObject storedDrafts() const;
    void keepUnsentDraft();
    void userInputEdited() override { keepUnsentDraft(); }
    void workingDirectoryAssigned(const QString& folder) override;
    void agentModeAssigned(AgentMode mode) override;
    QString takeUnsentDraft(const QUuid& id);
    void restoreUnsentDraft();

    void saveConversationsAtOnce();
    void scheduleConversationSave();
    void takeInLoadedConversations();
    void syncDebounceExpired();
    QCoro::Task<> storeBeforeSending() override;
    void resumeStoreWaiters(bool all);
    void conversationsWritten(const QList<WrittenConversation>& written);
    QSet<QUuid> heldConversationIds() const;
    void releaseIdleConversations();
    void openStoredConversation(const ListedConversation& conversation);
    void withDecodedConversation(const QUuid& id, std::function<void(const Conversation&)> then);
    QCoro::Task<> decodeOnWorker(ListedConversation conversation,
                                 std::function<void(const Conversation&)> then);

    // ---- sending ----
    void startStreaming(const QString& task);
    void startRunTask();
    QCoro::Task<> runTask(RunTicket ticket, QCoro::Task<> previous);

    // ---- the host of its runs (run_hosting.cpp and where each is at home) ----
    const Conversation* conversationWithId(const QUuid& id) const override;
    void changeConversation(const QUuid& id, const std::function<bool(Conversation&)>& change) override;
    bool isOnScreen(const QUuid& id) const override;
    bool hasPendingConversationSave() const override;
    bool isSuperseded(quint64 runId) const override;
    QCoro::Task<std::optional<RunPlan>> planRun(quint64 runId, std::optional<QUuid> conversationId) override;
    QList<Message> requestMessages(const QString& prompt, std::optional<QList<Message>> history,
                                   qint64 toolTokens = 0) const override;
    void noteRequestFit(const QList<Message>& request, const RunPlan& plan, bool firstTurn) override;
    void noteProviderAnswered() override;
    QStringList takeInjectedLessonIds() override;
    void saveToProjectMemoryIfEnabled(const Conversation& conversation) override;

    // ---- the sink of its runs (run_hosting.cpp) ----
    quint64 showToolCalls(const QList<ToolCallStatus>& calls) override;
    void finishToolCalls(quint64 generation, const QList<FinishedToolCall>& calls) override;
    void clearToolCallsLater() override;
    void showStreamFailure(const StreamFailureNotice& notice) override;
    void runEnded(quint64 runId) override;

    // ---- run configuration ----
    QString assembleSystemPrompt(const QString& basePrompt, const ProjectConfig* project,
                                 const Conversation* conversation,
                                 const std::optional<RecalledProjectMemory>& memory);

    // ---- tool dispatch ----
    ToolRun toolRun(OfferedTools offered, CancellationToken cancellation,
                    std::optional<QUuid> conversationId);
    void showToolProgress(quint64 stripGeneration, const QString& callId, const ToolProgress& progress);

    // The view model's data and the records it keeps, seen only by its own
    // source files (chat_view_model_private.h).
    struct Private;
    std::unique_ptr<Private> d_;

    // Run code that resumes after a wait holds a weak copy and stops when it has
    // expired; the destructor drops it before anything else.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace tolva
