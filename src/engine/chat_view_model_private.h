#pragma once

#include "brain/activity_store.h"
#include "brain/advanced_memory_store.h"
#include "brain/memory_graph.h"
#include "core/accepted_projects.h"
#include "core/keychain_storage.h"
#include "core/project_file_follower.h"
#include "engine/chat_view_model.h"
#include "engine/conversation_file_panels.h"
#include "engine/conversation_list.h"
#include "engine/conversations_file_writer.h"
#include "engine/run/follow_up_generator.h"
#include "engine/run/run_helpers.h"
#include "engine/run/run_learning.h"
#include "engine/run/streaming_activity.h"
#include "engine/run/task_notifier.h"
#include "engine/system_prompt.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "providers/connection_monitor.h"
#include "providers/multi_provider_ai_service.h"
#include "tools/dispatch/tool_dispatcher.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The view model's own data, behind its pointer so that the widgets and tests
// that include the view model do not rebuild whenever a member changes. Only
// the view model's source files include this.

namespace tolva {

class Run;

struct ChatViewModel::Private {
    // The records it keeps.
    struct ProposedProject {
        QUuid conversationId;
        QString folder;
    };

    struct SelectionBeforePreset {
        AIProvider provider = AIProvider::anthropic;
        std::optional<EnhancedAIModel> model;
        QString presetModelId;
    };

    struct SentMessage {
        QUuid conversationId;
        QUuid messageId;
        quint64 runId = 0;
    };

    // The dispatcher and its adapters (tool_dispatch.cpp).
    struct ToolDispatch;
    struct ToolDispatchDeleter {
        void operator()(ToolDispatch* dispatch) const;
    };
    static std::unique_ptr<ToolDispatch, ToolDispatchDeleter>
    makeToolDispatch(Clock& clock, const ToolDispatchServices& services);

    explicit Private(Dependencies& dependencies);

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
    std::optional<ProposedProject> proposedProject_;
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
    std::optional<SelectionBeforePreset> selectionBeforePreset_;
    // The last word noteRequestFit() put in errorMessage.
    std::optional<QString> requestFitNotice_;
    std::optional<QString> lastSentText_;
    // The message the last send added while it can be taken back, and the run
    // the send started; none when no conversation kept the message.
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
    MCPClient* mcpClient_ = &MCPConnectionManager::shared();
    SystemPromptAssembler systemPromptAssembler_;

    // ---- tool dispatch ----
    std::unique_ptr<ToolDispatch, ToolDispatchDeleter> toolDispatch_ = makeToolDispatch(clock_, {});

    // Made on first use for the working folder.
    std::shared_ptr<AdvancedMemoryStore> advancedMemory_;
    std::shared_ptr<MemoryGraph> memoryGraph_;
};

} // namespace tolva
