#include "ui/shell/app_state.h"

#include "brain/advanced_memory_store.h"
#include "brain/brain_config_file.h"
#include "brain/server_embeddings.h"
#include "core/accepted_projects.h"
#include "core/exec_approvals.h"
#include "core/project_file_follower.h"
#include "devservices/symbol_graph_service.h"
#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "engine/keyword_follow_up_generator.h"
#include "engine/project_memory_files.h"
#include "engine/run/run_outcome_recording.h"
#include "engine/view_model_daemon_host.h"
#include "mcp/server/mcp_server_host.h"
#include "platform/apple_intelligence_service.h"
#include "platform/speech_transcribe_tool.h"
#include "proactive/suggestion_engine.h"
#include "sandbox/sandbox.h"
#include "tools/exec/tool_routing.h"
#include "tools/secret_masking.h"
#include "ui/chat/guarded_code_block_runner.h"
#include "ui/shell/app_settings.h"
#include "ui/sidebar/conversation_row_actions.h"

#include <QPointer>
#include <memory>

namespace tolva {

namespace {

// The local model server the memory's sentence embeddings come from.
const ServerEmbeddings& applicationEmbeddings(const ChatViewModelDependencies& chat) {
    return &chat.serverEmbeddings.get() == &ServerEmbeddings::none() ? OllamaEmbeddings::shared()
                                                                     : chat.serverEmbeddings.get();
}

// The application's own services, wherever the caller left the inert default: the
// view model marks the frame loop and keeps the project memory files.
ChatViewModelDependencies
withApplicationServices(ChatViewModelDependencies chat, StreamingActivity& frameLoop,
                        ProjectMemoryStores& projectMemory, LearningPromptSource& prompt, RunLearning& run,
                        CorrectionLearning& corrections, const CodeApplyStates& codeApply,
                        ContextIntelligenceLayer& context, AdversarialReviewer& reviewer,
                        TaskNotifier& notifier, GitCommandRunner& historyGit) {
    if (&chat.streamingActivity.get() == &StreamingActivity::none()) {
        chat.streamingActivity = frameLoop;
    }
    if (&chat.systemPromptSources.projectMemory.get() == &ProjectMemoryStores::none()) {
        chat.systemPromptSources.projectMemory = projectMemory;
    }
    if (&chat.followUpGenerator.get() == &FollowUpGenerator::none()) {
        chat.followUpGenerator = KeywordFollowUpGenerator::shared();
    }
    if (&chat.systemPromptSources.learning.get() == &LearningPromptSource::files()) {
        chat.systemPromptSources.learning = prompt;
    }
    if (&chat.runLearning.get() == &RunLearning::none()) {
        chat.runLearning = run;
    }
    if (&chat.correctionLearning.get() == &CorrectionLearning::none()) {
        chat.correctionLearning = corrections;
    }
    if (&chat.systemPromptSources.symbolGraph.get() == &SymbolGraphSummary::none()) {
        chat.systemPromptSources.symbolGraph = SymbolGraphService::shared();
    }
    if (&chat.codeApplyStates.get() == &CodeApplyStates::none()) {
        chat.codeApplyStates = codeApply;
    }
    if (&chat.messageClassifier.get() == &UserMessageClassifier::none()) {
        chat.messageClassifier = AppleIntelligenceService::shared();
    }
    if (&chat.filePanels.get() == &ConversationFilePanels::none()) {
        chat.filePanels = DesktopFilePanels::shared();
    }
    if (&chat.contextIntelligence.get() == &ContextIntelligence::none()) {
        chat.contextIntelligence = context;
    }
    if (&chat.systemPromptSources.context.get() == &ContextPromptSource::none()) {
        chat.systemPromptSources.context = context;
    }
    if (&chat.adversarialReviewer.get() == &AdversarialReviewer::none()) {
        chat.adversarialReviewer = reviewer;
    }
    if (&chat.taskNotifier.get() == &TaskNotifier::none()) {
        chat.taskNotifier = notifier;
    }
    if (&chat.historyGit.get() == &GitCommandRunner::none()) {
        chat.historyGit = historyGit;
    }
    chat.serverEmbeddings = applicationEmbeddings(chat);
    if (&chat.suggestionSource.get() == &SuggestionSource::none()) {
        chat.suggestionSource = SuggestionEngine::shared();
    }
    return chat;
}

// A plain function, not a capturing lambda: the coroutine keeps its own copy.
QCoro::Task<std::optional<QString>> latestScreenTextOf(QPointer<EyesEngine> eyes) {
    if (!eyes) {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> read = eyes->latestScreenText();
    co_return co_await read;
}

ConscienceSources conscienceSources(EyesEngine& eyes) {
    return ConscienceSources{
        .switches =
            [] {
                const BrainConfigFile::Switches read = BrainConfigFile::conscienceSwitches();
                return ConscienceSwitches{.conscienceEnabled = read.conscienceEnabled,
                                          .eyesEnabled = read.eyesEnabled};
            },
        .latestScreenText = [eyes = QPointer(&eyes)] { return latestScreenTextOf(eyes); },
    };
}

// The learning tools' view of the chat view model and the reflection engine.
class ChatLearningToolHost final : public LearningToolHost {
public:
    ChatLearningToolHost(ChatViewModel& viewModel, ReflectionEngine& reflection)
        : viewModel_(viewModel), reflection_(reflection) {}

    OutcomeLedger& outcomeLedger() override { return viewModel_.outcomeLedger(); }
    QString transcriptTail() const override {
        const std::optional<Conversation>& conversation = viewModel_.currentConversation();
        return conversation ? RunOutcomeRecording::transcriptTail(conversation->messages) : QString();
    }
    QCoro::Task<std::optional<ReflectionResult>>
    reflect(RunOutcome outcome, QString tail, QList<Lesson> injected, QStringList rejected) override {
        return reflection_.reflect(std::move(outcome), std::move(tail), std::move(injected),
                                   std::move(rejected), viewModel_.effectiveModel(),
                                   ReflectionEngine::kManualTrigger);
    }
    std::shared_ptr<AdvancedMemoryStore> advancedMemory() override { return viewModel_.advancedMemory(); }

private:
    ChatViewModel& viewModel_;
    ReflectionEngine& reflection_;
};

} // namespace

struct AppState::Daemon {
    Daemon(ChatViewModel& viewModel, RunLearning& run, BrainConfigStore& config, TaskNotifier& notifier,
           const ProgramJudge& programs, Clock& clock)
        : host(viewModel, run, notifier), git(programs, clock),
          loop(config, learning, git, clock, viewModel.acceptedProjects()) {
        loop.setHost(&host);
    }
    LearningStore learning;
    ViewModelDaemonHost host;
    GatedGitRunner git;
    AutonomousLoop loop;
};

AppState::AppState(ChatViewModelDependencies chat)
    : AppState(chat, std::make_unique<AppWindowState>(chat.defaults), nullptr) {}

AppState::AppState(ChatViewModelDependencies chat, AppWindowState& window)
    : AppState(chat, nullptr, &window) {}

AppState::AppState(ChatViewModelDependencies chat, std::unique_ptr<AppWindowState> ownWindow,
                   AppWindowState* window)
    : defaults_(chat.defaults), ownWindow_(std::move(ownWindow)), window_(window ? *window : *ownWindow_),
      learning_(chat.modelRegistry), projectMemoryMeaning_(applicationEmbeddings(chat)),
      projectMemory_(chat.clock, projectMemoryMeaning_),
      codeApply_([this] { return viewModel_->workingDirectory(); }),
      mcpToolCaller_(MCPConnectionManager::shared()), mcpServers_(MCPConnectionManager::shared(), chat.clock),
      eyes_(learning_.config, std::make_shared<ObservationStore>(),
            std::make_shared<const ScreenCaptureService>(), chat.clock),
      conscience_(conscienceSources(eyes_)), historyGit_(chat.clock), temporal_(historyGit_, chat.clock),
      contextLayer_(temporal_, chat.clock), reviewer_(chat.modelRegistry, chat.clock),
      viewModel_(std::make_unique<ChatViewModel>(withApplicationServices(
          chat, streamingActivity_, projectMemory_, learning_.prompt, learning_.run, learning_.corrections,
          codeApply_, contextLayer_, reviewer_, notifications_, historyGit_))),
      gate_(ToolGate::Services{
          .programs = {.approver = viewModel_->makeSystemRunApprover(notifications_),
                       .policyPath = ExecApprovalsStorage::fileURL(),
                       .clock = chat.clock},
          .clock = chat.clock,
      }),
      guardedCommands_{.runner = std::make_shared<GuardedCommandRunner>(chat.clock),
                       .background = std::make_shared<BackgroundRuns>()},
      codeBlockRunner_(std::make_unique<GuardedCodeBlockRunner>(
          gate_.programs(), guardedCommands_, conscience_,
          [&viewModel = *viewModel_] { return viewModel.workingDirectory(); })),
      testPrograms_(gate_.programs(), std::make_shared<ProcessRunner>(chat.clock)),
      buildService_(defaults_, chat.clock), languageServer_(*viewModel_, chat.clock),
      focusConfigurations_(defaults_, chat.clock) {
    // The history readers' git starts are judged as the tools' are.
    historyGit_.judgeBy(gate_.programs());
    contextLayer_.attach(viewModel_->intentContinuity(), viewModel_->confidenceCalibration());
    // Once at start: the tools' programs run unconfined, or cannot start at all.
    CommandConfinement::shared().logOnce();
    // A program run_background left running goes with its conversation: the
    // list's and the one on screen, which may not be listed yet.
    const auto keepListedRuns = [&viewModel = *viewModel_, background = guardedCommands_.background] {
        QList<QUuid> listed;
        for (const auto& conversation : viewModel.conversations()) {
            listed.append(conversation.id());
        }
        if (const auto& current = viewModel.currentConversation()) {
            listed.append(current->id);
        }
        background->keepOnly(listed);
    };
    QObject::connect(viewModel_.get(), &ChatViewModel::conversationsChanged, viewModel_.get(),
                     keepListedRuns);
    QObject::connect(viewModel_.get(), &ChatViewModel::currentConversationChanged, viewModel_.get(),
                     keepListedRuns);
    // The memory's sentence embeddings come from the local model server the
    // settings name, wherever it moves.
    const auto followLocalServer = [&registry = chat.modelRegistry] {
        const std::optional<ProviderConfiguration> local = registry.getProviderConfig(AIProvider::ollama);
        OllamaEmbeddings::shared().setBaseURL(local ? local->baseURL : std::nullopt);
    };
    followLocalServer();
    QObject::connect(&chat.modelRegistry, &AIModelRegistry::providerConfigurationChanged, viewModel_.get(),
                     [followLocalServer](AIProvider provider) {
                         if (provider == AIProvider::ollama) {
                             followLocalServer();
                         }
                     });
    ProjectStore& projects = chat.projectStore;
    buildService_.refresh(projects.current());
    QObject::connect(&projects, &ProjectStore::currentChanged, &buildService_,
                     [this, &projects] { buildService_.refresh(projects.current()); });
    // The recognizer sits above the tool executors; served first, so kept.
    toolRoutes_.add(QStringLiteral("speech_transcribe"),
                    std::make_shared<SpeechTranscribeExecutor>(chat.clock));
    learningHost_ = std::make_unique<ChatLearningToolHost>(*viewModel_, learning_.reflection);
    // Filled once, before any run can call a tool.
    installToolRoutes(toolRoutes_, ToolRouteServices{
                                       .runner = std::make_shared<ProcessRunner>(chat.clock),
                                       .guardedCommands = guardedCommands_,
                                       .clock = chat.clock,
                                       .desktop = {.defaults = defaults_},
                                       .documentationSearch = &documentationSearch_,
                                       .diagnostics = *viewModel_,
                                       .diagnosticsRefresh = languageServer_.service(),
                                       .learning = LearningToolServices{.config = learning_.config,
                                                                        .lessons = learning_.lessons,
                                                                        .proposals = learning_.proposals,
                                                                        .host = *learningHost_},
                                       .personalData = {.calendar = &calendar_, .contacts = &contacts_},
                                       .meaning = projectMemoryMeaning_,
                                   });
    ambientCode_ = std::make_unique<AmbientCodeAwarenessService>(defaults_, chat.clock);
    ambientFollower_ = std::make_unique<AmbientFolderFollower>(*ambientCode_);
    ambientMonitor_ = std::make_unique<AmbientMonitor>(
        defaults_, chat.clock, AmbientDesktopSources{.maskSecrets = [](const QString& text) {
            return SecretMasking::maskText(text);
        }});
    // The screen's observations carry the front window's title only while the
    // monitor tracks titles.
    eyes_.setWindowTitleSource([&ambient = *ambientMonitor_] { return ambient.currentWindowTitle(); });
    // The language server opens the files the agent's runs read or edit.
    viewModel_->setProjectFileFollower(languageServer_.service());
    viewModel_->setToolDispatchServices(
        {.routes = toolRoutes_, .mcp = mcpToolCaller_, .conscience = conscience_, .gate = gate_});
    // The local MCP server's file tools are judged by the same gate as the agent's calls.
    MCPServerHost::shared().setGate(&gate_);
    viewModel_->setMCPClient(mcpServers_);
    // The servers' roots are the folder the agent works in: the one restored at
    // launch before any server connects, and every switch after it. The recent
    // projects' current entry is only set by a switch in this session.
    const auto followWorkingFolder = [&viewModel = *viewModel_] {
        const QString& folder = viewModel.workingDirectory();
        MCPConnectionManager::shared().setRoots(folder.isEmpty() ? QStringList() : QStringList{folder});
    };
    followWorkingFolder();
    QObject::connect(viewModel_.get(), &ChatViewModel::workingDirectoryChanged, &mcpServers_,
                     followWorkingFolder);
    mcpServers_.refresh();
    daemon_ = std::make_unique<Daemon>(*viewModel_, learning_.run, learning_.config, notifications_,
                                       gate_.programs(), chat.clock);
    proactive_ = std::make_unique<ProactiveEngine>(ProactiveEngineDependencies{
        .defaults = defaults_, .clock = chat.clock, .notifier = suggestionNotifier_});
    desktopSearch_.publish(DesktopSearchProvider::Owner::application);
}

ChatCommands& AppState::chatCommands() {
    return *viewModel_;
}

AppState::~AppState() {
    // The runs' waiting approvals resume into the gate and the services declared
    // after the view model, which go before it.
    viewModel_->endRuns();
    MCPServerHost::shared().setGate(nullptr);
    MCPConnectionManager::shared().setRoots({});
    // The monitor goes before the engine.
    eyes_.setWindowTitleSource({});
}

QCoro::Task<std::optional<QString>> AppState::SuggestionNotices::postSuggestion(SuggestionNotice notice) {
    return service.notifySuggestion(std::move(notice.title), std::move(notice.body), notice.withSound,
                                    std::move(notice.userInfo));
}

CodeBlockServices AppState::codeBlockServices() const {
    CodeBlockServices services = CodeBlockServices::standard();
    services.runner = codeBlockRunner_.get();
    services.applier = codeApplier_.get();
    return services;
}

PerceptionSwitches AppState::perceptionSwitches() {
    AmbientMonitor& ambient = *ambientMonitor_;
    ProactiveEngine& proactive = *proactive_;
    AdversarialReviewEngine& review = viewModel_->adversarialReview();
    return PerceptionSwitches{
        .appTracking = {.isOn = [&ambient] { return ambient.appTrackingEnabled(); },
                        .setOn = [&ambient](bool on) { ambient.setAppTrackingEnabled(on); }},
        .clipboard = {.isOn = [&ambient] { return ambient.clipboardMonitorEnabled(); },
                      .setOn = [&ambient](bool on) { ambient.setClipboardMonitorEnabled(on); }},
        .windowTitles = {.isOn = [&ambient] { return ambient.windowTitleTrackingEnabled(); },
                         .setOn = [&ambient](bool on) { ambient.setWindowTitleTrackingEnabled(on); }},
        .proactiveEngine = {.isOn = [&proactive] { return proactive.isEnabled(); },
                            .setOn = [&proactive](bool on) { proactive.setEnabled(on); }},
        .adversarialReview = {.isOn = [&review] { return review.isEnabled(); },
                              .setOn = [&review](bool on) { review.setEnabled(on); }},
    };
}

bool AppState::showMenuBarExtra() const {
    return AppSettings::showMenuBarExtra(defaults_);
}

bool AppState::enableMCPServer() const {
    return AppSettings::enableMCPServer(defaults_);
}

AutonomousLoop& AppState::daemon() {
    return daemon_->loop;
}

} // namespace tolva
