#pragma once

#include "core/haptic_helper.h"
#include "devservices/terminal_service.h"
#include "engine/chat_services.h"
#include "os/clock.h"
#include "platform/spotlight_indexer.h"
#include "ui/chat/code_block_actions.h"
#include "ui/kit/frame_loop_service.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/event_bus.h"
#include "ui/shell/gradual_view.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/panel_tab.h"
#include "ui/sidebar/conversation_row_actions.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QDialog;
class QEvent;
class QPaintEvent;
class QResizeEvent;
class QShowEvent;

namespace tolva {

class ChatViewModel;
class AmbientCodeAwarenessService;
class BuildService;
class ChatColumnView;
class ConnectionMonitor;
class CommandApprovalPrompt;
class KeyboardShortcutOverlayView;
class LSPService;
class TestProgramRunner;
class LessonStore;
class ReflectionEngine;
class SkillProposalStore;
class MainLayout;
class ModalManagerView;
class PanelLayoutView;
class PerformanceAdvisor;
class ShortcutRegistry;
class SuggestionReceivers;

// The project watcher that must follow the working directory.
class WorkingDirectoryWatcher {
public:
    virtual ~WorkingDirectoryWatcher() = default;
    // Every new folder, the empty one (no project) included.
    virtual void setWorkingDirectory(const QString& folder) = 0;

    static WorkingDirectoryWatcher& none();
};

// The window's language-server client.
class LanguageServerLauncher {
public:
    virtual ~LanguageServerLauncher() = default;
    // Starts the server for `workspaceRoot`; one already running is the client's affair.
    virtual void start(const QString& workspaceRoot) = 0;

    static LanguageServerLauncher& none();
};

// What the main window's content works with. The defaults do nothing or are the
// application's shared instances; tests hand in their own.
struct ContentViewDependencies {
    ChatViewModel& viewModel;
    ThemeManager& themeManager;
    LayoutOptions& layoutOptions;
    MainWindowUIState& state;
    // The in-app notifications: the layout commands of the View menu among them.
    EventBus& eventBus = EventBus::shared();
    // The animation clock, for the frame-rate overlay.
    FrameLoopService& frameLoop = FrameLoopService::shared();
    // Ambient code awareness.
    WorkingDirectoryWatcher& ambientService = WorkingDirectoryWatcher::none();
    LanguageServerLauncher& languageServer = LanguageServerLauncher::none();
    // The desktop search index, given the conversations each time the window appears.
    ConversationIndexer& conversationIndexer = SpotlightIndexer::shared();
    Clock& clock = Clock::system();
    const HapticHelper& haptics = HapticHelper::shared();
    CodeBlockServices codeServices = CodeBlockServices::standard();
    // The file dialogs and the share handler of the sidebar's rows.
    ConversationRowServices conversationRowServices = {};
    // The machine watch of the status bar; the application's when none.
    PerformanceAdvisor* performanceAdvisor = nullptr;
    // The connection the status bar shows; the application's when none.
    ConnectionMonitor* connectionMonitor = nullptr;
    // The top bar's insights button; none without ambient code awareness.
    AmbientCodeAwarenessService* ambientInsights = nullptr;
    // What the build panel shows; without a build service the tab keeps its placeholder.
    BuildService* buildService = nullptr;
    LSPService* lspService = nullptr;
    // How the tests panel starts its programs; without one its runs are refused.
    TestProgramRunner* testPrograms = nullptr;
    // The learning panel's stores: the shared ones when none; without a
    // reflection engine the panel shows no reflection in progress.
    LessonStore* lessonStore = nullptr;
    SkillProposalStore* skillProposals = nullptr;
    ReflectionEngine* reflectionEngine = nullptr;
    // What the chat column's suggestion banner receives through; none: no banner.
    SuggestionReceivers* suggestions = nullptr;
};

// The content of the main window once onboarding is done. It assembles the main
// layout (conversation side bar, chat area with the right-hand panel, panel
// strip), the frame-rate overlay and the command-approval dialog, and carries the
// behaviour that belongs to no single region: following the working directory,
// the layout commands with the return of focus to the message field, the layout
// customizer, the folder picker and the requests to open Settings.
class ContentView final : public QWidget, public GradualView {
    Q_OBJECT

public:
    static constexpr Clock::Duration kLanguageServerStartDelay{2000};
    static constexpr int kFPSOverlayPadding = 10;
    inline static const QString kFolderPickerMessage = QStringLiteral("Select your project's root directory");

    // Made whole, or empty when `gradual`: its parts then come from
    // makeNextPart().
    explicit ContentView(ContentViewDependencies dependencies, QWidget* parent = nullptr,
                         bool gradual = false);
    ~ContentView() override;

    MainLayout& mainLayout() const { return *mainLayout_; }
    ChatColumnView& chatColumn() const { return *chatColumn_; }
    CommandApprovalPrompt& approvalPrompt() const { return *approvalPrompt_; }
    PanelLayoutView& panelLayout() const { return *panelLayout_; }
    // The window's keyboard shortcuts, which its menus share.
    ShortcutRegistry& shortcuts() const { return *shortcuts_; }
    KeyboardShortcutOverlayView& shortcutOverlay() const { return *shortcutOverlay_; }
    ModalManagerView& modalManager() const { return *modalManager_; }
    // The window's terminal: its sessions outlive the panel and end with the window.
    TerminalService& terminalService() { return terminalService_; }

    // The composer's text field, which takes keyboard focus whenever the state
    // asks for it; the chat column's composer is registered at construction.
    void setMessageField(QWidget* field);

    // Asks for a project folder, modally; a chosen folder becomes the working
    // directory, cancelling changes nothing.
    void runFolderPicker();

    bool makeNextPart() override;

public Q_SLOTS:
    // The layout commands of the View menu, which reach the view as the
    // notifications of the same names.
    void toggleActivityBar();
    void toggleStatusBar();
    void toggleZenMode();
    void showLayoutCustomizer();
    // Puts back the default bars, side bar position and modes; the secondary
    // bars, panel alignment and quick-input position stay as they are.
    void resetLayout();

Q_SIGNALS:
    // Settings should open on `initialTab` (a settings tab's raw value; none
    // leaves the choice to the Settings window), or come to the front.
    void settingsRequested(const std::optional<QString>& initialTab);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The views of other parts of the window, each made in one place so that the
    // real view replaces its placeholder there.
    QWidget* makeSidebarLayoutView();
    ChatColumnView* makeChatColumnView();
    PanelLayoutView* makePanelLayoutView(QWidget* chatColumn);
    QWidget* makePanel(PanelTab tab, QWidget* parent);
    // The panel, told every new working directory of the chat.
    template<typename Panel> Panel* followingWorkingDirectory(Panel* panel);
    void makeFrame();
    void makeShortcuts();
    QWidget* makeFPSOverlayView();
    QWidget* makeLayoutCustomizerView(QWidget* parent);

    void observeLayoutCommands();
    void observeLayoutOptions();
    void workingDirectoryChanged();
    void appeared();
    void openSettingsIfRequested(bool requested);
    void layoutCustomizerRequested(bool shown);
    void focusMessageField(bool focused);
    void placeFPSOverlay();

    ContentViewDependencies deps_;
    TerminalService terminalService_{deps_.clock};
    int partsMade_ = 0;
    QWidget* sidebar_ = nullptr;
    MainLayout* mainLayout_ = nullptr;
    ChatColumnView* chatColumn_ = nullptr;
    PanelLayoutView* panelLayout_ = nullptr;
    ShortcutRegistry* shortcuts_ = nullptr;
    KeyboardShortcutOverlayView* shortcutOverlay_ = nullptr;
    ModalManagerView* modalManager_ = nullptr;
    QWidget* fpsOverlay_ = nullptr;
    CommandApprovalPrompt* approvalPrompt_ = nullptr;
    QPointer<QDialog> layoutCustomizer_;
    QPointer<QWidget> messageField_;
    std::unique_ptr<ClockTimer> languageServerStart_;
};

} // namespace tolva
