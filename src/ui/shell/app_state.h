#pragma once

#include "brain/adversarial_model_reviewer.h"
#include "brain/ambient_code_awareness_service.h"
#include "brain/ambient_monitor.h"
#include "brain/autonomous_loop.h"
#include "brain/eyes_engine.h"
#include "brain/reflection_engine.h"
#include "brain/temporal_code_intelligence_service.h"
#include "devservices/build_service.h"
#include "devservices/test_program_runner.h"
#include "engine/chat_view_model_dependencies.h"
#include "engine/context_intelligence_layer.h"
#include "engine/gated_git_runner.h"
#include "engine/project_memory_files.h"
#include "engine/run/run_learning.h"
#include "engine/store_correction_learning.h"
#include "engine/system_prompt_learning.h"
#include "mcp/mcp_server_pool.h"
#include "mcp/mcp_tool_routing.h"
#include "os/evolution_calendar.h"
#include "os/evolution_contacts.h"
#include "os/user_defaults.h"
#include "platform/desktop_search_provider.h"
#include "platform/developer_documentation_search.h"
#include "platform/focus_configuration_store.h"
#include "platform/global_hotkey_service.h"
#include "platform/notification_service.h"
#include "proactive/proactive_engine.h"
#include "tools/dispatch/conscience_refusal_check.h"
#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/guarded_command_executor.h"
#include "tools/exec/learning_tools.h"
#include "tools/gate/tool_gate.h"
#include "ui/chat/code_block_actions.h"
#include "ui/kit/frame_loop_service.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/settings/screen_observation_control.h"
#include "ui/settings/service_switch.h"
#include "ui/shell/app_window_state.h"
#include "ui/shell/chat_language_server.h"
#include "ui/shell/content_view.h"
#include "ui/shell/software_update_service.h"

#include <memory>

namespace tolva {

class ChatCommands;
class ChatViewModel;

// Keeps the frame loop at its streaming rate while the chat redraws streamed text.
class FrameLoopStreamingActivity final : public StreamingActivity {
public:
    explicit FrameLoopStreamingActivity(FrameLoopService& frameLoop) : frameLoop_(frameLoop) {}
    void markStreaming(Clock::Duration period) override { frameLoop_.markStreaming(period); }

private:
    FrameLoopService& frameLoop_;
};

// Keeps the ambient code awareness on the chat's folder.
class AmbientFolderFollower final : public WorkingDirectoryWatcher {
public:
    explicit AmbientFolderFollower(AmbientCodeAwarenessService& service) : service_(service) {}
    void setWorkingDirectory(const QString& folder) override { service_.setWorkingDirectory(folder); }

private:
    AmbientCodeAwarenessService& service_;
};

// The objects that live as long as the process, each made once, in this order,
// and handed to the windows by reference; no window makes its own copy. The
// clock and the layout are the process-wide shared instances, so code that
// reaches them through shared() sees the same objects as the windows.
class AppState {
public:
    // The view model's settings store is the application's; the window's
    // objects are made here.
    explicit AppState(ChatViewModelDependencies chat = {});
    // Over the window's objects, made before it (the main window is shown first).
    AppState(ChatViewModelDependencies chat, AppWindowState& window);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    // Takes the notification service back out of the shared approval coordinator.
    ~AppState();

    UserDefaults& defaults() const { return defaults_; }
    ThemeManager& themeManager() { return window_.themeManager(); }
    FrameLoopService& frameLoop() { return window_.frameLoop(); }
    ChatViewModel& viewModel() { return *viewModel_; }
    // The same view model, as the widgets that only read it and give its commands take it.
    ChatCommands& chatCommands();
    LayoutOptions& layoutOptions() { return window_.layoutOptions(); }
    SoftwareUpdateService& updateService() { return window_.updateService(); }
    GlobalHotkeyService& globalHotkey() { return globalHotkey_; }
    // Builds and runs the current project; follows the project store's current project.
    BuildService& buildService() { return buildService_; }
    // Started by the main window's content for the chat's folder.
    ChatLanguageServer& languageServer() { return languageServer_; }
    TestProgramRunner& testPrograms() { return testPrograms_; }
    TemporalCodeIntelligenceService& temporalIntelligence() { return temporal_; }
    BrainConfigStore& brainConfig() { return learning_.config; }
    LessonStore& lessonStore() { return learning_.lessons; }
    SkillProposalStore& skillProposals() { return learning_.proposals; }
    ReflectionEngine& reflectionEngine() { return learning_.reflection; }
    // The opt-in screen observation, started by the start-up steps.
    EyesEngine& eyes() { return eyes_; }
    // What the brain settings' Eyes switch checks, starts and stops: eyes().
    ScreenObservationControl& eyesControl() { return eyesControl_; }
    // What the answers' code blocks run, apply and open with: Run goes through the
    // same command gate as the agent's run_command, in the project folder.
    CodeBlockServices codeBlockServices() const;
    CodeApplyService& codeApplyService() { return codeApply_; }
    // Watches the chat's folder for the insights popover (off unless switched on).
    AmbientCodeAwarenessService& ambientCodeAwareness() { return *ambientCode_; }
    WorkingDirectoryWatcher& ambientFolderFollower() { return *ambientFollower_; }
    // App switches and copied code or errors; started by the start-up steps.
    AmbientMonitor& ambientMonitor() { return *ambientMonitor_; }
    // The system notifications; the daemon's approvals are shown through them.
    TolvaNotificationService& notifications() { return notifications_; }
    // Works the goal notes while the chat is idle and "daemonEnabled" is on, of
    // the projects the user opened in the window only; its clock is the proactive
    // engine's scheduler.
    AutonomousLoop& daemon();
    // Suggestions from the clock, the activity log and the desktop; bootstrapped by
    // the start-up steps.
    ProactiveEngine& proactiveEngine() { return *proactive_; }
    // What the brain settings switch in the running app: the ambient monitor's
    // sources, the proactive engine and the adversarial review.
    PerceptionSwitches perceptionSwitches();
    // The configurations --set-focus stores, in this process's settings.
    FocusConfigurationStore& focusConfigurations() { return focusConfigurations_; }
    // The conversations in the desktop's search, answered from the index the chat
    // feeds (SpotlightIndexer::shared()); served on the session bus from the start.
    DesktopSearchProvider& desktopSearch() { return desktopSearch_; }

    // The configured MCP servers, connected in the background from the start
    // and again after each change of their configuration; the runs are offered
    // the tools of those that are ready.
    MCPServerPool& mcpServers() { return mcpServers_; }

    // Read live from the settings.
    bool showMenuBarExtra() const;
    bool enableMCPServer() const;

private:
    // The autonomous daemon over the user's own chat, ticked by the proactive jobs.
    // Its git starts are judged by the exec-approvals policy and confined as
    // any program a tool starts.
    struct Daemon;

    // The proactive notification channel's way to the system notifications.
    struct SuggestionNotices final : SuggestionNotifier {
        explicit SuggestionNotices(TolvaNotificationService& service) : service(service) {}
        QCoro::Task<std::optional<QString>> postSuggestion(SuggestionNotice notice) override;
        TolvaNotificationService& service;
    };

    // The learning loop over the shared brain stores of this HOME; the
    // reflection asks its model through the application's registry.
    struct Learning {
        explicit Learning(const AIModelRegistry& registry)
            : reflection(lessons, proposals, config, ReflectionEngine::ModelAccess::over(registry)) {}
        BrainConfigStore& config = BrainConfigStore::shared();
        LessonStore& lessons = LessonStore::shared();
        SkillProposalStore& proposals = SkillProposalStore::shared();
        ReflectionEngine reflection;
        LearningFiles prompt{lessons, config};
        StoreRunLearning run{lessons, config, proposals, reflection};
        StoreCorrectionLearning corrections{lessons};
    };

    AppState(ChatViewModelDependencies chat, std::unique_ptr<AppWindowState> ownWindow,
             AppWindowState* window);

    UserDefaults& defaults_;
    // Null when the window's objects were handed in.
    std::unique_ptr<AppWindowState> ownWindow_;
    AppWindowState& window_;
    FrameLoopStreamingActivity streamingActivity_{window_.frameLoop()};
    // Before the view model: it holds references to these.
    Learning learning_;
    TolvaNotificationService notifications_{TolvaNotificationService::Dependencies{}};
    SuggestionNotices suggestionNotifier_{notifications_};
    // The local model server's vectors of the project memory, kept for the
    // session: the prompt's recall and the semantic tools rank by them.
    ServerVectorCache projectMemoryMeaning_;
    ProjectMemoryFiles projectMemory_;
    // Applies into the view model's working directory, read at each apply.
    CodeApplyService codeApply_;
    std::unique_ptr<CodeBlockApplier> codeApplier_ = std::make_unique<CodeApplyServiceApplier>(codeApply_);
    // What the learning tools reach of the chat; before the table that refers to it.
    std::unique_ptr<LearningToolHost> learningHost_;
    ToolRoutingTable toolRoutes_;
    // The docs tool's search, over the site root in the settings.
    DeveloperDocumentationSearch documentationSearch_{defaults_};
    // The calendar, reminders and contacts tools' stores.
    EvolutionCalendar calendar_;
    EvolutionContacts contacts_;
    McpToolRoutingCaller mcpToolCaller_;
    MCPServerPool mcpServers_;
    // Looks at the X11 screen while "eyesEnabled" is on; started by the start-up
    // steps (and by whoever turns the feature on later).
    EyesEngine eyes_;
    EyesEngineControl eyesControl_{eyes_};
    // Reads its switches from the brain configuration at every check, and the
    // screen from the eyes' newest observation.
    ConscienceRefusalCheck conscience_;
    // The git of the history readers (the temporal analysis and the view
    // model's regression tracker), judged by the gate's program judge once the
    // gate is made.
    GatedGitRunner historyGit_;
    // The project's git history, condensed for the prompts.
    TemporalCodeIntelligenceService temporal_;
    // Over the temporal service and the view model's own intents and calibration.
    ContextIntelligenceLayer contextLayer_;
    // Reviews full-stack runs' changes with the model router's debugging model.
    AdversarialModelReviewer reviewer_;
    std::unique_ptr<ChatViewModel> viewModel_;
    // The one gate before every tool call, asking through the view model's
    // approval queue; its program decisions also judge the Run of code blocks.
    ToolGate gate_;
    // What runs the command lines of run_command, system_run and code blocks.
    GuardedCommandServices guardedCommands_;
    std::unique_ptr<CodeBlockRunner> codeBlockRunner_;
    // What starts the tests panel's programs, judged by the same gate.
    JudgedTestProgramRunner testPrograms_;
    GlobalHotkeyService globalHotkey_{defaults_};
    BuildService buildService_;
    ChatLanguageServer languageServer_;
    std::unique_ptr<AmbientCodeAwarenessService> ambientCode_;
    std::unique_ptr<AmbientFolderFollower> ambientFollower_;
    std::unique_ptr<AmbientMonitor> ambientMonitor_;
    std::unique_ptr<Daemon> daemon_;
    // After the daemon it drives, so it goes first.
    std::unique_ptr<ProactiveEngine> proactive_;
    FocusConfigurationStore focusConfigurations_;
    DesktopSearchProvider desktopSearch_{SpotlightIndexer::shared()};
};

} // namespace tolva
