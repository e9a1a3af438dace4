#pragma once

#include "brain/activity_store.h"
#include "brain/advanced_memory_store.h"
#include "brain/awareness_monitor.h"
#include "brain/daemon_approval_coordinator.h"
#include "brain/memory_graph.h"
#include "core/accepted_projects.h"
#include "core/agent_mode.h"
#include "core/cancellation_token.h"
#include "core/conversation.h"
#include "core/conversation_tool_calls.h"
#include "core/conversations_file.h"
#include "core/exec_approvals.h"
#include "core/keychain_storage.h"
#include "core/lsp_diagnostic.h"
#include "core/preset_target.h"
#include "core/project_config.h"
#include "core/project_file_follower.h"
#include "core/recent_projects.h"
#include "core/tool_call_status.h"
#include "core/workflow_preset.h"
#include "engine/chat_services.h"
#include "engine/chat_view_model_dependencies.h"
#include "engine/chat_view_state.h"
#include "engine/conversation_file_panels.h"
#include "engine/conversation_list.h"
#include "engine/conversations_file_writer.h"
#include "engine/pending_system_run_approval.h"
#include "engine/run/follow_up_generator.h"
#include "engine/run/run_helpers.h"
#include "engine/run/run_host.h"
#include "engine/run/run_learning.h"
#include "engine/run/run_sink.h"
#include "engine/run/streaming_activity.h"
#include "engine/run/task_notifier.h"
#include "engine/run_configuration.h"
#include "engine/system_prompt.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "providers/ai_provider.h"
#include "providers/connection_monitor.h"
#include "providers/enhanced_ai_model.h"
#include "providers/multi_provider_ai_service.h"
#include "tools/dispatch/tool_dispatcher.h"
#include "tools/tool_effects.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

class Run;
struct RunTicket;
class SystemRunApprovalNotifier;
class SystemRunApprover;

// The chat engine's one long-lived object: the conversations and the current
// one, the composer's text, the state of the running agent run, the provider
// service, model, prompt and mode, the project folder and its configuration, the
// applied preset, the undo-send offer, the pending shell-command approval and the
// per-run helpers of the guard and learning layers. GUI thread only; the views
// bind to its properties, and a view that reads only what the chat shows as it
// goes takes its ChatViewState.
//
// Its code is split by concern: state, settings and lifecycle in
// chat_view_model.cpp, conversation management in conversations.cpp, the
// conversations file in conversation_saving.cpp, starting runs in sending.cpp,
// and what its runs ask of it and show through it in run_hosting.cpp. The runs
// themselves (the agent loop) are engine/run's Run.
class ChatViewModel : public ChatViewState,
                      public PresetTarget,
                      public LSPDiagnosticsSource,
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

    // ===================================================================
    // State, settings and lifecycle (chat_view_model.cpp)
    // ===================================================================

    // In sidebar order; the conversations not open or running are not decoded.
    const ConversationList& conversations() const { return conversations_; }
    // Replaces the list; the conversations given are decoded and not stored yet.
    void setConversations(const QList<Conversation>& conversations);
    // Set by the autonomous daemon for its runs; changing tools then need its approval.
    bool isDaemonRunActive() const { return isDaemonRunActive_; }
    void setIsDaemonRunActive(bool active) { isDaemonRunActive_ = active; }
    // The project folder; empty when there is none.
    const QString& workingDirectory() const override { return workingDirectory_; }
    // Kept up to date by the main window from the language-server client; the
    // lsp_diagnostics tool reads them here.
    const LSPDiagnosticsByFile& lspDiagnostics() const override { return lspDiagnostics_; }
    void setLspDiagnostics(const LSPDiagnosticsByFile& diagnostics) { lspDiagnostics_ = diagnostics; }
    const QString& lspStatusMessage() const override { return lspStatusMessage_; }
    void setLspStatusMessage(const QString& message) { lspStatusMessage_ = message; }
    const QString& lspServerName() const override { return lspServerName_; }
    const QString& lspWorkspaceRoot() const override { return lspWorkspaceRoot_; }
    void setLspServer(const QString& serverName, const QString& workspaceRoot) {
        lspServerName_ = serverName;
        lspWorkspaceRoot_ = workspaceRoot;
    }
    StreamMetrics* streamMetrics() override { return &runHelpers_.streamMetrics; }

    // The per-run helpers of the guard and learning layers.
    ContextResolver& contextResolver() { return runHelpers_.contextResolver; }
    CognitiveLoopDetector& cognitiveLoopDetector() { return runHelpers_.cognitiveLoopDetector; }
    ConfidenceCalibration& confidenceCalibration() { return runHelpers_.confidenceCalibration; }
    AdversarialReviewEngine& adversarialReview() { return runHelpers_.adversarialReview; }
    CausalRegressionTracker& regressionTracker() { return runHelpers_.regressionTracker; }
    IntentContinuityService& intentContinuity() { return runHelpers_.intentContinuity; }
    ConversationFilePanels& filePanels() const { return filePanels_; }
    OutcomeLedger& outcomeLedger() { return runHelpers_.outcomeLedger; }

    // Shell-command approvals the user denied since the last user message.
    int approvalDenialsSinceLastRun() const { return approvalDenialsSinceLastRun_; }
    const QStringList& lastInjectedLessonIds() const { return lastInjectedLessonIds_; }
    const QList<CodeChange>& currentRunCodeChanges() const { return runHelpers_.codeChanges; }
    // How many commands wait for an answer, the one the prompt shows included.
    qsizetype waitingSystemRunApprovals() const { return qsizetype(systemRunApprovalContinuation_.size()); }
    // The command the approval prompt shows; others wait behind it.
    const std::optional<PendingSystemRunApproval>& pendingSystemRunApproval() const {
        return pendingSystemRunApproval_;
    }

    // The key of the current provider. Every assignment stores it (trimmed) in
    // the keychain; an empty key removes the item.
    const QString& apiKey() const { return apiKey_; }
    void setApiKey(const QString& key);
    // Choosing a model with another identifier switches the provider service to
    // it and saves the selection; the same identifier saves nothing.
    const EnhancedAIModel& selectedModel() const { return selectedModel_; }
    void setSelectedModel(const EnhancedAIModel& model);
    // Stored under "SystemPrompt" on every assignment.
    const QString& systemPrompt() const { return systemPrompt_; }
    void setSystemPrompt(const QString& prompt);
    AgentMode agentMode() const override { return agentMode_; }
    // The view model's own provider service.
    MultiProviderAIService* aiService() { return &aiService_; }
    const MultiProviderAIService* aiService() const { return &aiService_; }
    ActivityStore* activityStore() { return &activityStore_; }
    // The network and provider health this chat was given; the window shows the same.
    ConnectionMonitor& connectionMonitor() const { return connectionMonitor_; }
    const ActivityStore* activityStore() const { return &activityStore_; }
    const std::optional<ProjectConfig>& projectConfig() const { return projectConfig_; }
    void setProjectConfig(const std::optional<ProjectConfig>& config);
    const std::optional<QStringList>& appliedPresetToolAllowlist() const {
        return appliedPresetToolAllowlist_;
    }
    void setAppliedPresetToolAllowlist(const std::optional<QStringList>& allowlist);
    const std::optional<QString>& appliedPresetName() const { return appliedPresetName_; }
    void setAppliedPresetName(const std::optional<QString>& name);
    const std::optional<qint64>& appliedPresetMaxAgentSteps() const { return appliedPresetMaxAgentSteps_; }
    void setAppliedPresetMaxAgentSteps(const std::optional<qint64>& steps);
    // The text of the last send while it can be taken back.
    const std::optional<QString>& lastSentText() const { return lastSentText_; }
    UserSentiment lastUserSentiment() const { return lastUserSentiment_; }
    AppleIntelligence::UserIntent lastUserIntent() const { return lastUserIntent_; }

    // Answers the approval request shown in pendingSystemRunApproval, then shows
    // the next waiting one. Nothing waiting: no effect.
    void respondToSystemRunApproval(SystemRunApprovalResponse response);
    // The same, only when `approvalId` is the request shown: an answer given to a
    // prompt that has meanwhile been replaced reaches nothing.
    void respondToSystemRunApproval(SystemRunApprovalResponse response, const QUuid& approvalId);
    // Puts a command before the user and completes with the answer. Requests wait
    // in turn; none replaces another. A cancelled run's requests are denied. An
    // answer the prompt did not offer counts as "allow once".
    QCoro::Task<SystemRunApprovalResponse> requestSystemRunApproval(QString command, QString resolvedPath,
                                                                    SystemRunApprovalOffers offers = {});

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
    // The user's own choice of project in the window: setWorkingDirectory(), and
    // the folder is accepted, so the daemon may work its goals.
    void openProject(const QString& folder);
    // The projects the user has opened by their own choice.
    const AcceptedProjects& acceptedProjects() const { return acceptedProjects_; }
    // The folder an outside request proposed as the project of the current
    // conversation; the first send in that conversation makes it the project.
    std::optional<QString> proposedWorkingDirectory() const;
    // Proposes `folder` for the current conversation, replacing any earlier
    // proposal; nothing changes until the user sends.
    void proposeWorkingDirectory(const QString& folder);
    // The store setWorkingDirectory() reports to.
    ProjectStore& projectStore() const { return projectStore_; }
    // The catalogue the model picker lists.
    AIModelRegistry& modelRegistry() const { return modelRegistry_; }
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
    // Sets or clears the current conversation's active thread and syncs it.
    void setActiveThread(const std::optional<QUuid>& threadId);
    // Made on first use for the folder current then, and made again for the new
    // folder on the first use after the folder changed; each starts opening at
    // once and is handed out before it is open. One handed out earlier keeps
    // working, for its own folder, while its holder keeps it.
    std::shared_ptr<AdvancedMemoryStore> advancedMemory();
    std::shared_ptr<MemoryGraph> memoryGraph();

    // ===================================================================
    // Runs: the hooks the sending code and the agent loop build on
    // ===================================================================

    // The agent run in progress, as the run itself holds it.
    struct RunHandle {
        quint64 id = 0;
        // The run looks at it at its cancellation checks.
        CancellationToken cancellation;
    };
    // Cancels the run held, if any, and holds a new one.
    RunHandle beginRun();
    bool isCurrentRun(quint64 runId) const;
    // The run has returned: when it is still the one held, the view model is idle.
    void endRun(quint64 runId);
    // Stops the run held: cancels it, denies the approvals it waits for, and
    // leaves the view model idle and unpaused.
    void cancelCurrentRun();
    // No run task is left, not even a stopped one that is still finishing.
    bool isRunTaskFinished() const { return runTask_.isReady(); }
    // The run held now; its token tells afterwards whether it was stopped.
    const std::optional<RunHandle>& streamTask() const { return streamTask_; }

    // ===================================================================
    // Sending, resuming and retrying (sending.cpp)
    // ===================================================================

    // The texts sendMessage() refuses with.
    inline static const QString kNoProviderMessage =
        QStringLiteral("No provider configured. Open Settings (Ctrl+,) to add an API key.");
    inline static const QString kOfflineMessage =
        QStringLiteral("You appear to be offline. Check your internet connection and try again.");
    static constexpr Clock::Duration kUndoSendWindow = std::chrono::seconds(5);
    // A sentiment below this reads as frustration.
    static constexpr double kFrustrationThreshold = -0.3;

    // Sends the composer's text, trimmed, as a user message of the current
    // conversation and starts a run for it. Blank text does nothing; without a
    // provider, or offline with a remote provider, errorMessage says why and the
    // composer keeps the text. A send supersedes a run in progress: that run is
    // cancelled, and the new one starts once it has returned, so no two runs ever
    // work at once, whoever calls (the composer, the question grid, the daemon).
    void sendMessage();
    // Sends `prompt` as sendMessage() does, for a caller other than the composer
    // (a panel, quick chat, a repeated request): whatever the user had typed or
    // attached but not sent comes back into the composer afterwards.
    void sendPrompt(const QString& prompt);
    // Drops the answer at the end of the current conversation (its trailing
    // assistant and tool messages) and runs again.
    void retryLastMessage();
    // Continues a paused run from the conversation as it stands.
    void resumeAgent();

    // The tool strip keeps a finished run's calls this long.
    static constexpr Clock::Duration kToolStripClearDelay = std::chrono::seconds(2);

    // ===================================================================
    // Run configuration (run_configuration.cpp) and request messages
    // (request_messages.cpp)
    // ===================================================================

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
    // The project memory of the working directory for the conversation's newest
    // user message, recalled off the GUI thread; none when memory is off.
    QCoro::Task<std::optional<RecalledProjectMemory>> recallProjectMemory(const Conversation* conversation);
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

    // ===================================================================
    // Conversations, threads and branches (conversations.cpp)
    // ===================================================================

    // A fresh "New Chat" first in the list and current, the composer emptied and
    // the file saved at once.
    void createNewConversation();
    // At start-up: a new conversation, its composer holding the draft of the
    // last launch's chat that never got a message (and so was not stored).
    void openLaunchConversation();
    // What the New Chat actions and requests from outside ask for: a new
    // conversation, or the current one when it has no message yet (its
    // composer emptied), so asking twice leaves no empty chat behind.
    void openNewChat();
    // Keeps the composer's text as the draft of the conversation left and shows
    // the draft of the one selected. Nothing is saved. A listed conversation
    // whose messages are still in the file, passed without them, is opened from
    // there: decoded on a worker, then selected, unless another selection (or a
    // new or duplicated conversation) came first.
    void selectConversation(const Conversation& conversation);
    // Removes every conversation with its id, and its draft; the first remaining
    // one becomes current when it was (once decoded, should it need to be; none
    // is current meanwhile). Saves at once.
    void deleteConversation(const Conversation& conversation);
    // Takes the title exactly as given. A conversation not in the list changes
    // nothing. Saves at once.
    void renameConversation(const Conversation& conversation, const QString& title);
    // A linear copy ("Copy of <title>") first in the list and current; its
    // messages get fresh ids and their links follow them. Saves at once. A
    // listed conversation not decoded is copied once a worker has decoded it.
    void duplicateConversation(const Conversation& conversation);
    // Replaces the text of one of the user's messages; nothing is sent again.
    void editUserMessage(const QUuid& messageId, const QString& newContent);
    // Both do nothing, and sync nothing, when the message is not in the current
    // conversation.
    void createThread(const QUuid& fromMessageId, const std::optional<QString>& name);
    void createBranch(const QUuid& fromMessageId, const QString& name);
    // Takes back the last send while the offer stands and the message it added
    // is still the last of its conversation, whichever conversation is on screen:
    // stops the run that send started (no other) and puts the text back into the
    // composer, or into the conversation's draft when another one is shown.
    void undoSend();

    // ===================================================================
    // Conversations file and saving (conversation_saving.cpp)
    // ===================================================================

    // The file in the application-support folder (made when missing).
    static QString conversationsFileURL();
    // Copies the current conversation into the list and writes the file once no
    // further sync has come for kSyncDebounce.
    void syncConversation();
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
    bool conversationsLoaded() const { return conversationsLoaded_; }
    // Runs `then` once the stored conversations are listed: at once when they
    // are, else when the launch's load is taken in, unless `context` is gone.
    void whenConversationsLoaded(QObject* context, std::function<void()> then);
    // Blocks until the launch's load has been taken in.
    void waitForConversationsLoaded();
    // Writes now a synced change still waiting for its debounce (the end of a run).
    void flushPendingConversationSave() override;
    // Blocks until every write started so far has finished.
    void waitForConversationWrites();

    // ===================================================================
    // Conversation import and export (conversation_import_export.cpp)
    // ===================================================================

    inline static const QString kJSONExportFileName = QStringLiteral("tolva-conversations.json");
    inline static const QString kMarkdownExportFileName = QStringLiteral("tolva-conversations.md");

    // Each shows its panel and, once the user confirms a file, calls the file
    // operation below; a cancelled panel does nothing. The Markdown export of the
    // current conversation exports that one alone (none while there is none).
    void runExportJSONPanel();
    void runExportMarkdownPanel(bool onlyCurrent);
    void runImportPanel();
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

    // ===================================================================
    // Tool dispatch (tool_dispatch.cpp)
    // ===================================================================

    // What the tool dispatcher routes to and consults. The defaults are the
    // application's shared services; replace them at set-up (the application,
    // tests), not while a run executes tools.
    struct ToolDispatchServices {
        const ToolRoutingTable& routes = ToolRoutingTable::empty();
        McpToolCaller& mcp = McpToolCaller::none();
        ConscienceCheck& conscience = ConscienceCheck::approveAll();
        CallGate& gate = CallGate::none();
        DaemonApprovalCoordinator& approvals = DaemonApprovalCoordinator::shared();
        AwarenessMonitor& awareness = AwarenessMonitor::shared();
    };
    // Calls still in flight end with an error text.
    void setToolDispatchServices(const ToolDispatchServices& services);
    // Told of each run's start and of the files its file tools read or write;
    // `follower` must outlive the view model.
    void setProjectFileFollower(ProjectFileFollower& follower) { projectFiles_ = &follower; }
    // Also told which file the user views.
    ProjectFileFollower& projectFileFollower() const { return *projectFiles_; }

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

    // ===================================================================
    // Guarded command approvals (system_run_approvals.cpp)
    // ===================================================================

    // The approver the guarded command tools ask through: its requests join the
    // queue above, its decisions go to systemRunHistory, and `notifier` hears of
    // each request once it is shown, with that request's own id. Holds the view
    // model weakly; once it is gone every request is denied.
    std::shared_ptr<SystemRunApprover> makeSystemRunApprover(SystemRunApprovalNotifier& notifier);
    // requestSystemRunApproval(), denied (without counting as the user's denial)
    // when `cancellation` fires first; `shown` is called once when the request
    // becomes the one shown.
    QCoro::Task<SystemRunApprovalResponse>
    requestSystemRunApproval(QString command, QString resolvedPath, SystemRunApprovalOffers offers,
                             CancellationToken cancellation,
                             std::function<void(const PendingSystemRunApproval&)> shown);

Q_SIGNALS:
    void conversationsChanged();
    // Once, when the launch's load has been taken in (conversationsLoaded()).
    void conversationsLoadFinished();
    // The proposal was made or taken up; a change of conversation may also show or
    // hide it (currentConversationChanged).
    void proposedWorkingDirectoryChanged();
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

    // Construction steps after the members are made.
    void restoreSettings();
    void observeOwnedServices();

    void showNextSystemRunApproval();
    void answerSystemRunApproval(SystemRunApprovalResponse response);

    // The drafts dictionary as stored; empty when it is not a dictionary of texts.
    QJsonObject storedDrafts() const;
    // While the current conversation has no message, the composer's text is its
    // draft at every change, and it is the unsent chat of kUnsentChatKey.
    void keepUnsentDraft();
    void userInputEdited() override { keepUnsentDraft(); }
    void workingDirectoryAssigned(const QString& folder) override;
    void agentModeAssigned(AgentMode mode) override;
    // The draft of the last launch's unsent chat, `id`, taken out of the drafts;
    // empty when that chat is listed (it got a message) or there is none.
    QString takeUnsentDraft(const QUuid& id);
    // Once the stored conversations are listed, the launch's new chat takes up
    // the unsent chat's draft, unless the user has moved on from it already.
    void restoreUnsentDraft();

    // Conversation saving: the immediate save of the list operations (the pending
    // debounce is dropped first), the debounced save of an edit, and the end of
    // the debounce.
    void saveConversationsAtOnce();
    void scheduleConversationSave();
    // The stored conversations the launch's load found, listed behind what this
    // launch made meanwhile; then the save that waited for them.
    void takeInLoadedConversations();
    void syncDebounceExpired();
    // Returns once the file holds the conversations as they are now (a change
    // waiting for its debounce is written first), or the write failed: what a
    // request carries is stored before it leaves. Returns at once, too, when
    // the view model goes meanwhile.
    QCoro::Task<> storeBeforeSending() override;
    // The runs waiting in storeBeforeSending() whose write has finished go on;
    // all of them with `all`.
    void resumeStoreWaiters(bool all);
    // Where each conversation lies after a write; then lets go of the decoded
    // messages of those nothing works with.
    void conversationsWritten(const QList<WrittenConversation>& written);
    // The conversations kept decoded: the one on screen, the running run's, the
    // one whose tool calls run, and the one a send can still be taken back from.
    QSet<QUuid> heldConversationIds() const;
    void releaseIdleConversations();
    // Opens a listed conversation whose messages are not decoded: they are
    // decoded on a worker, and the conversation is selected once they are,
    // unless another selection came first.
    void openStoredConversation(const ListedConversation& conversation);
    // Calls `then` with the listed conversation with `id` decoded, at once when
    // it is, else once a worker has decoded it (not at all should it be gone or
    // fail to decode, which is logged).
    void withDecodedConversation(const QUuid& id, std::function<void(const Conversation&)> then);
    QCoro::Task<> decodeOnWorker(ListedConversation conversation,
                                 std::function<void(const Conversation&)> then);

    // ---- sending ----
    void startStreaming(const QString& task);
    // Cancels the run held and starts a new one for the current conversation;
    // the new run begins once the old one has returned.
    void startRunTask();
    QCoro::Task<> runTask(RunTicket ticket, QCoro::Task<> previous);

    // ---- the host of its runs (run_hosting.cpp and where each is at home) ----
    // The conversation with `id` as it stands now: the one on screen when it is
    // that one, else the listed one; null when there is none.
    const Conversation* conversationWithId(const QUuid& id) const override;
    // Changes the conversation with `id` wherever it is: on screen (then synced)
    // or only in the list (then saved after the debounce). `change` says whether
    // it changed anything.
    void changeConversation(const QUuid& id, const std::function<bool(Conversation&)>& change) override;
    bool isOnScreen(const QUuid& id) const override;
    bool hasPendingConversationSave() const override;
    bool isSuperseded(quint64 runId) const override;
    // The run's configuration, recalled memory and MCP tools included, fitted to
    // the model its requests go to.
    QCoro::Task<std::optional<RunPlan>> planRun(quint64 runId, std::optional<QUuid> conversationId) override;
    // The request for `history` (none: no conversation) under `prompt`, with the
    // notes on the user's latest message.
    // `toolTokens`: what the request's tool definitions take of the context.
    QList<Message> requestMessages(const QString& prompt, std::optional<QList<Message>> history,
                                   qint64 toolTokens = 0) const override;
    // Tells the user, before the send, when the request will not fit the context
    // of the model in use, else why the run offers fewer tools than it was
    // given; takes back its own earlier word once neither holds.
    void noteRequestFit(const QList<Message>& request, const RunPlan& plan, bool firstTurn) override;
    void noteProviderAnswered() override;
    QStringList takeInjectedLessonIds() override;
    // The conversation's last exchange into each project-memory store, unless
    // the setting is off or there is no working directory.
    void saveToProjectMemoryIfEnabled(const Conversation& conversation) override;

    // ---- the sink of its runs (run_hosting.cpp) ----
    quint64 showToolCalls(const QList<ToolCallStatus>& calls) override;
    void finishToolCalls(quint64 generation, const QList<FinishedToolCall>& calls) override;
    void clearToolCallsLater() override;
    void showStreamFailure(const StreamFailureNotice& notice) override;
    void runEnded(quint64 runId) override;

    // Injected, declared here with the code that uses them.
    RunLearning& runLearning_;
    const FollowUpGenerator& followUpGenerator_;
    const ServerEmbeddings& serverEmbeddings_;

    // Injected services, first so everything below can use them.
    UserDefaults& defaults_;
    KeychainStorage& keychain_;
    AIModelRegistry& modelRegistry_;
    Clock& clock_;
    ProjectStore& projectStore_;
    ConversationIndexer& conversationIndexer_;
    SuggestionSource& suggestionSource_;
    ConnectionMonitor& connectionMonitor_;
    const UserMessageClassifier& messageClassifier_;
    const CodeApplyStates& codeApplyStates_;
    CorrectionLearning& correctionLearning_;
    ContextIntelligence& contextIntelligence_;
    StreamingActivity& streamingActivity_;
    TaskNotifier& taskNotifier_;
    ConversationFilePanels& filePanels_;
    ConversationsFileWriter conversationsFile_;

    // ---- state, in the order the settings and run code document it ----
    ConversationList conversations_;
    bool conversationsLoaded_ = false;
    // A save was asked for before the launch's load was taken in.
    bool saveAfterLoad_ = false;
    // The launch's new chat, and the unsent chat of the last launch whose draft
    // it takes up once the stored conversations are known.
    QUuid launchConversationId_;
    QUuid unsentAtLaunch_;
    bool isDaemonRunActive_ = false;
    AcceptedProjects acceptedProjects_{defaults_};
    // An outside request's folder, for the conversation it opened.
    struct ProposedProject {
        QUuid conversationId;
        QString folder;
    };
    std::optional<ProposedProject> proposedProject_;
    LSPDiagnosticsByFile lspDiagnostics_;
    QString lspStatusMessage_ = QStringLiteral("Not started");
    QString lspServerName_;
    QString lspWorkspaceRoot_;
    ProjectFileFollower* projectFiles_ = &ProjectFileFollower::none();
    RunHelpers runHelpers_;
    int approvalDenialsSinceLastRun_ = 0;
    // The user's rejected code blocks at the last send, so a correction counts
    // only those rejected since.
    int rejectedBlocksAtLastSend_ = 0;
    QStringList lastInjectedLessonIds_;
    std::optional<PendingSystemRunApproval> pendingSystemRunApproval_;
    // The commands waiting for an answer, the one shown first; each is resumed
    // exactly once and leaves the queue before it is.
    std::deque<std::shared_ptr<SystemRunApprovalWaiter>> systemRunApprovalContinuation_;
    // The runs waiting for the file before their request leaves.
    std::vector<std::shared_ptr<StoreWaiter>> storeWaiters_;
    QString apiKey_;
    EnhancedAIModel selectedModel_;
    QString systemPrompt_;
    MultiProviderAIService aiService_;
    ActivityStore activityStore_;
    // The run in progress.
    std::optional<RunHandle> streamTask_;
    quint64 lastRunId_ = 0;
    // The newest run's task; a new run awaits it before it begins.
    QCoro::Task<> runTask_;
    // The run whose loop goes on now, held by its task; one at a time: a new
    // run waits for the old.
    Run* activeRun_ = nullptr;
    // Raised whenever a turn puts its calls in the tool strip, so the clearing
    // after a run leaves a newer turn's calls alone.
    quint64 toolStripGeneration_ = 0;
    std::unique_ptr<ClockTimer> toolStripClearTask_;
    // The pending debounced save; replacing or dropping the handle cancels it.
    std::unique_ptr<ClockTimer> syncDebounceTask_;
    // A synced change that no save has handed over yet.
    bool syncDirty_ = false;
    std::optional<ProjectConfig> projectConfig_;
    std::optional<QStringList> appliedPresetToolAllowlist_;
    std::optional<QString> appliedPresetName_;
    std::optional<qint64> appliedPresetMaxAgentSteps_;
    // What the first of the applied presets changed: the selection before it and
    // the model it chose. Clearing restores the selection while that model is
    // still the one in use.
    struct SelectionBeforePreset {
        AIProvider provider = AIProvider::anthropic;
        std::optional<EnhancedAIModel> model;
        QString presetModelId;
    };
    std::optional<SelectionBeforePreset> selectionBeforePreset_;
    // The last word noteRequestFit() put in errorMessage.
    std::optional<QString> requestFitNotice_;
    std::optional<QString> lastSentText_;
    // The message the last send added while it can be taken back, and the run
    // the send started; none when no conversation kept the message.
    struct SentMessage {
        QUuid conversationId;
        QUuid messageId;
        quint64 runId = 0;
    };
    std::optional<SentMessage> lastSentMessage_;
    // Closes the undo-send offer when it fires.
    std::unique_ptr<ClockTimer> undoSendTask_;
    // The conversation of the newest run, kept decoded while its task runs.
    std::optional<QUuid> runConversationId_;
    // Raised by every selection, so that only the newest one opens a conversation
    // decoded on a worker.
    quint64 selectionGeneration_ = 0;
    UserSentiment lastUserSentiment_ = UserSentiment::neutral;
    AppleIntelligence::UserIntent lastUserIntent_ = AppleIntelligence::UserIntent::general;

    // ---- run configuration ----
    // The run's system prompt from `basePrompt`, the project's blocks only when
    // given; records the injected lessons in lastInjectedLessonIds_.
    QString assembleSystemPrompt(const QString& basePrompt, const ProjectConfig* project,
                                 const Conversation* conversation,
                                 const std::optional<RecalledProjectMemory>& memory);
    MCPClient* mcpClient_ = &MCPConnectionManager::shared();
    SystemPromptAssembler systemPromptAssembler_;

    // ---- tool dispatch ----
    struct ToolDispatch;
    struct ToolDispatchDeleter {
        void operator()(ToolDispatch* dispatch) const;
    };
    static std::unique_ptr<ToolDispatch, ToolDispatchDeleter>
    makeToolDispatch(Clock& clock, const ToolDispatchServices& services);
    // The run's view for the dispatcher: the working folder and conversation now,
    // the daemon flag whenever a gate asks.
    ToolRun toolRun(OfferedTools offered, CancellationToken cancellation,
                    std::optional<QUuid> conversationId);
    // A running call's report on its row of the strip `stripGeneration` put up.
    void showToolProgress(quint64 stripGeneration, const QString& callId, const ToolProgress& progress);
    std::unique_ptr<ToolDispatch, ToolDispatchDeleter> toolDispatch_ = makeToolDispatch(clock_, {});

    // Made on first use for the working folder.
    std::shared_ptr<AdvancedMemoryStore> advancedMemory_;
    std::shared_ptr<MemoryGraph> memoryGraph_;

    // Run code that resumes after a wait holds a weak copy and stops when it has
    // expired; the destructor drops it before anything else.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace tolva
