/*
 * Assembles the main window's content in four ordered steps and ties it to the window state, the
 * view model, the layout options and the event bus. The steps can run at once in the constructor
 * or one call at a time, and the later ones use the widgets made by the earlier ones. Most
 * requests travel as flags on the shared window state: a shortcut or command sets a flag, its
 * change signal reaches a slot here, and the slot opens the sheet, moves the focus or passes the
 * request on. Panels come from a factory handed to the panel layout. Work that depends on the
 * project folder starts when the view is shown and is repeated when the folder changes.
 */
#include "ui/shell/content_view.h"

#include "brain/lesson_store.h"
#include "brain/skill_proposal.h"
#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "os/paths.h"
#include "platform/file_manager_reveal.h"
#include "ui/chat/chat_input_view.h"
#include "ui/chat/input_text_view.h"
#include "ui/chat/native_text_input_container.h"
#include "ui/panels/accessibility_audit_view.h"
#include "ui/panels/app_store_tools_view.h"
#include "ui/panels/asset_manager_panel.h"
#include "ui/panels/build_console_panel.h"
#include "ui/panels/documentation_search_panel.h"
#include "ui/panels/git_panel.h"
#include "ui/panels/inline_terminal_view.h"
#include "ui/panels/learning_panel.h"
#include "ui/panels/localization_panel.h"
#include "ui/panels/log_viewer_panel.h"
#include "ui/panels/memory_panel.h"
#include "ui/panels/package_dashboard.h"
#include "ui/panels/preview_panel.h"
#include "ui/panels/profiling_panel.h"
#include "ui/panels/project_navigator.h"
#include "ui/panels/schema_editor_panel.h"
#include "ui/panels/simulator_dashboard_view.h"
#include "ui/panels/test_explorer.h"
#include "ui/panels/xcode_project_view.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/build_toolbar.h"
#include "ui/shell/chat_column_view.h"
#include "ui/shell/command_approval_dialog.h"
#include "ui/shell/composer_section.h"
#include "ui/shell/fps_overlay.h"
#include "ui/shell/keyboard_shortcut_overlay.h"
#include "ui/shell/layout_customizer.h"
#include "ui/shell/main_layout.h"
#include "ui/shell/modal_manager.h"
#include "ui/shell/notification_handlers.h"
#include "ui/shell/outside_requests.h"
#include "ui/shell/panel_layout_view.h"
#include "ui/shell/placeholder_view.h"
#include "ui/shell/shortcut_registry.h"
#include "ui/shell/sidebar_layout_view.h"
#include "ui/shell/window_opener.h"

#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace tolva {

namespace {

constexpr QSize kLayoutCustomizerSize{480, 520};

// Does nothing, so that the view can call its watcher without testing for one.
class NoWorkingDirectoryWatcher final : public WorkingDirectoryWatcher {
public:
    void setWorkingDirectory(const QString&) override {}
};

// The build panel on the window's services; a reveal goes out as "TolvaRevealFile".
BuildConsoleInputs buildConsoleInputs(const ContentViewDependencies& deps) {
    // Dereferences buildService, so the caller must have checked that there is one; makePanel()
    // does so before it calls this.
    return BuildConsoleInputs{.themeManager = deps.themeManager,
                              .viewModel = deps.viewModel,
                              .buildService = *deps.buildService,
                              .defaults = deps.state.defaults(),
                              .lspService = deps.lspService,
                              .revealFile = [&bus = deps.eventBus](const QString& path) {
                                  // Captures the bus itself rather than the dependencies struct,
                                  // so the callback stays valid after this function returns for as
                                  // long as the bus lives. The files panel listens for the same
                                  // notification and reads the same "path" key, so the two have to
                                  // change together.
                                  bus.post(AppNotification::kRevealFile, {{QStringLiteral("path"), path}});
                              }};
}

// The learning stores are the process's shared ones unless the window is given others.
LearningPanelInputs learningPanelInputs(const ContentViewDependencies& deps) {
    return LearningPanelInputs{.themeManager = deps.themeManager,
                               .viewModel = deps.viewModel,
                               .lessonStore = deps.lessonStore ? *deps.lessonStore : LessonStore::shared(),
                               .proposalStore =
                                   deps.skillProposals ? *deps.skillProposals : SkillProposalStore::shared(),
                               .reflectionEngine = deps.reflectionEngine,
                               .clock = deps.clock};
}

class NoLanguageServer final : public LanguageServerLauncher {
public:
    void start(const QString&) override {}
};

} // namespace

// One shared object for the process, made on the first call. It holds no state, so several windows
// can use it together.
WorkingDirectoryWatcher& WorkingDirectoryWatcher::none() {
    static NoWorkingDirectoryWatcher watcher;
    return watcher;
}

LanguageServerLauncher& LanguageServerLauncher::none() {
    static NoLanguageServer server;
    return server;
}

// With `gradual` set, nothing is built here and the owner has to call makeNextPart() until it
// returns false. Until then the member widgets are partly missing, which code reached early, such
// as a resize, has to allow for.
ContentView::ContentView(ContentViewDependencies dependencies, QWidget* parent, bool gradual)
    : QWidget(parent), deps_(dependencies) {
    setObjectName(QStringLiteral("ContentView"));
    if (!gradual) {
        makeRemainingParts();
    }
}

ContentView::~ContentView() = default;

// Each part a few tens of milliseconds at most on a first launch, when fonts,
// icons and styles are met for the first time; the regions come first, the
// frame that lays them out and the window-wide behaviour last.
bool ContentView::makeNextPart() {
    // The counter picks the step and goes up only after the step is done. The first three calls
    // return true; the fourth makes the shortcuts, raises the counter from 3 to 4 and returns
    // false. Further calls land in the default branch and build nothing. A new step needs its own
    // case and a higher limit in the return below.
    switch (partsMade_) {
    case 0:
        sidebar_ = makeSidebarLayoutView();
        break;
    case 1:
        chatColumn_ = makeChatColumnView();
        break;
    case 2:
        // Wraps the chat column made in step 1. The frame follows in the same step because it
        // needs both this layout and the sidebar from step 0.
        panelLayout_ = makePanelLayoutView(chatColumn_);
        makeFrame();
        break;
    case 3:
        makeShortcuts();
        break;
    default:
        return false;
    }
    return ++partsMade_ < 4;
}

// Runs once, after the sidebar and the panel layout exist. Most of the window's connections are
// made here, so changes signalled before this step do not reach the slots below.
void ContentView::makeFrame() {
    mainLayout_ = new MainLayout(
        MainLayoutInputs{
            .themeManager = deps_.themeManager,
            .layoutOptions = deps_.layoutOptions,
            .state = deps_.state,
            .eventBus = deps_.eventBus,
            .primarySidebarContent = sidebar_,
            .chatArea = panelLayout_,
            .onShowLayoutCustomizer = [this] { deps_.state.setShowLayoutCustomizer(true); },
            .viewModel = &deps_.viewModel,
            .clock = &deps_.clock,
        },
        this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ToolbarView(deps_.viewModel, deps_.state, this));
    column->addWidget(mainLayout_);

    // The overlay floats above the content instead of joining the column layout, so its position
    // has to be set by hand after each resize and each time it is switched on or off.
    fpsOverlay_ = makeFPSOverlayView();
    fpsOverlay_->setVisible(deps_.state.showFPSOverlay());
    connect(&deps_.state, &MainWindowUIState::showFPSOverlayChanged, this, [this] {
        fpsOverlay_->setVisible(deps_.state.showFPSOverlay());
        placeFPSOverlay();
    });

    approvalPrompt_ = new CommandApprovalPrompt(deps_.viewModel, *this);
    modalManager_ =
        new ModalManagerView(*this, deps_.state, deps_.viewModel, deps_.themeManager, deps_.clock);

    // update() has several overloads; qOverload<>() picks the one without arguments, which
    // repaints the whole view in the new theme.
    connect(&deps_.themeManager, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    // Changes of folder before this point are not lost to the services, because appeared() reads
    // the current folder itself.
    connect(&deps_.viewModel, &ChatViewModel::workingDirectoryChanged, this,
            &ContentView::workingDirectoryChanged);
    connect(&deps_.state, &MainWindowUIState::showSettingsChanged, this,
            &ContentView::openSettingsIfRequested);
    connect(&deps_.state, &MainWindowUIState::showLayoutCustomizerChanged, this,
            &ContentView::layoutCustomizerRequested);
    connect(&deps_.state, &MainWindowUIState::messageFieldFocusedChanged, this,
            &ContentView::focusMessageField);
    observeLayoutCommands();
    observeLayoutOptions();
    OutsideRequests::observe(deps_.eventBus, deps_.viewModel, this);
    NotificationHandlers::observe(deps_.eventBus, deps_.viewModel, deps_.layoutOptions, this);
}

QWidget* ContentView::makeSidebarLayoutView() {
    return new SidebarLayoutView(
        SidebarLayoutInputs{
            .themeManager = deps_.themeManager,
            .layoutOptions = deps_.layoutOptions,
            .state = deps_.state,
            .viewModel = deps_.viewModel,
            .onOpenFolder = [this] { runFolderPicker(); },
            .rowServices = deps_.conversationRowServices,
            .clock = deps_.clock,
        },
        this);
}

ChatColumnView* ContentView::makeChatColumnView() {
    auto* column = new ChatColumnView(
        ChatColumnDependencies{
            .viewModel = deps_.viewModel,
            .theme = deps_.themeManager,
            .state = deps_.state,
            .layoutOptions = deps_.layoutOptions,
            .eventBus = deps_.eventBus,
            .clock = deps_.clock,
            .haptics = deps_.haptics,
            .codeServices = deps_.codeServices,
            .performanceAdvisor = deps_.performanceAdvisor,
            .connectionMonitor = deps_.connectionMonitor,
            .ambientInsights = deps_.ambientInsights,
            .buildService = deps_.buildService,
            .lspService = deps_.lspService,
            .suggestions = deps_.suggestions,
        },
        this);
    // The inner text view is the widget that takes the keyboard focus, so the event filter goes on
    // it and not on the composer around it. This happens in step 1, before makeFrame() connects
    // the focus requests that use the field.
    setMessageField(&column->composerSection().composer().textField().textView());
    return column;
}

// Passes a factory instead of finished panels, so the panel layout decides when a tab's panel is
// made. The factory captures this view and uses its dependencies.
PanelLayoutView* ContentView::makePanelLayoutView(QWidget* chatColumn) {
    return new PanelLayoutView(
        deps_.themeManager, deps_.layoutOptions, deps_.state, chatColumn,
        [this](PanelTab tab, QWidget* parent) { return makePanel(tab, parent); }, this);
}

// Keeps a panel on the current project folder. The panel is the context of the connection, so the
// connection ends when the panel is destroyed. Only later changes are passed on, which is why each
// panel given to this function is also constructed with the current folder.
template<typename Panel> Panel* ContentView::followingWorkingDirectory(Panel* panel) {
    connect(&deps_.viewModel, &ChatViewModel::workingDirectoryChanged, panel,
            [this, panel] { panel->setWorkingDirectory(deps_.viewModel.workingDirectory()); });
    return panel;
}

// Makes a new panel for a tab on every call. The result is null for a tab without a panel here,
// and for the build tab when the window has no build service, so the caller must accept null.
QWidget* ContentView::makePanel(PanelTab tab, QWidget* parent) {
    (void)parent;
    switch (tab) {
    case PanelTab::terminal:
        // The terminal gets a function instead of a folder and so reads the current one whenever
        // it asks; it needs no connection to the folder signal.
        return new InlineTerminalView(
            terminalService_, [this] { return deps_.viewModel.workingDirectory(); }, parent);
    case PanelTab::xcode:
        return followingWorkingDirectory(new XcodeProjectView(
            deps_.themeManager, deps_.viewModel.workingDirectory(), deps_.clock, parent));
    case PanelTab::files: {
        auto* navigator = new ProjectNavigatorView(deps_.themeManager, deps_.viewModel, deps_.clock, parent);
        // The navigator is passed as the observer, not this view, since the handler uses nothing
        // else. A missing path gives an invalid variant and a path of another type fails the test
        // as well, so both are ignored.
        deps_.eventBus.observe(AppNotification::kRevealFile, navigator,
                               [navigator](const QVariantMap& userInfo) {
                                   const QVariant path = userInfo.value(QStringLiteral("path"));
                                   if (path.typeId() == QMetaType::QString) {
                                       navigator->reveal(path.toString());
                                   }
                               });
        return navigator;
    }
    case PanelTab::build:
        // The test also guards buildConsoleInputs(), which dereferences the service.
        return deps_.buildService ? new BuildConsolePanel(buildConsoleInputs(deps_), parent) : nullptr;
    case PanelTab::simulator:
        return new SimulatorDashboardView(deps_.themeManager, SimulatorService::shared(), parent);
    case PanelTab::accessibility:
        return followingWorkingDirectory(
            new AccessibilityAuditView(deps_.themeManager, deps_.viewModel.workingDirectory(), parent));
    case PanelTab::appstore:
        return followingWorkingDirectory(new AppStoreToolsView(
            deps_.themeManager, deps_.viewModel.workingDirectory(), deps_.clock, parent));
    case PanelTab::profiling:
        return followingWorkingDirectory(
            new ProfilingPanel(deps_.themeManager, deps_.viewModel.workingDirectory(), deps_.clock, parent));
    case PanelTab::localization:
        return followingWorkingDirectory(
            new LocalizationPanel(deps_.themeManager, deps_.viewModel.workingDirectory(), parent));
    case PanelTab::assets:
        return followingWorkingDirectory(new AssetManagerPanel(
            deps_.themeManager, deps_.viewModel.workingDirectory(), AssetManagerPanel::defaultIconsFolder(),
            &showFolderInFileManager, {}, deps_.clock, parent));
    case PanelTab::docs:
        // The documentation root comes from the settings at the moment the panel is made and does
        // not depend on the project folder, so this panel does not follow folder changes.
        return new AppleDocSearchPanel(
            deps_.themeManager, AppleDocSearchService::rootFromSettings(deps_.state.defaults()), {}, parent);
    case PanelTab::schema:
        return followingWorkingDirectory(
            new SchemaEditorPanel(deps_.themeManager, deps_.viewModel.workingDirectory(), parent));
    case PanelTab::preview:
        return followingWorkingDirectory(
            new SwiftUIPreviewPanel(deps_.themeManager, deps_.viewModel.workingDirectory(),
                                    {PreviewBuildService::defaultDerivedDataRoot()}, deps_.clock, parent));
    case PanelTab::logs:
        return new LogViewerPanel(deps_.themeManager, deps_.clock, parent);
    case PanelTab::memory:
        return new MemoryPanel(deps_.themeManager, deps_.viewModel, deps_.clock, parent);
    case PanelTab::learning:
        return new LearningPanel(learningPanelInputs(deps_), parent);
    case PanelTab::git:
        return followingWorkingDirectory(
            new GitPanelView(deps_.themeManager, deps_.viewModel.workingDirectory(), deps_.clock, parent));
    case PanelTab::spm:
        return followingWorkingDirectory(new SPMDashboardView(
            deps_.themeManager, deps_.viewModel.workingDirectory(), deps_.clock, parent));
    case PanelTab::tests:
        // Without a runner from the window, the explorer gets the unavailable() one, since it
        // takes a runner by reference and cannot be given null.
        return followingWorkingDirectory(new TestExplorerView(
            deps_.themeManager, deps_.viewModel.workingDirectory(),
            deps_.testPrograms ? *deps_.testPrograms : TestProgramRunner::unavailable(), parent));
    default:
        return nullptr;
    }
}

// The last step: the registry has to exist before the overlay, which takes it by reference, and
// the build keys need the chat column from step 1.
void ContentView::makeShortcuts() {
    shortcuts_ = new ShortcutRegistry(*this);
    shortcutOverlay_ = new KeyboardShortcutOverlayView(
        KeyboardShortcutOverlayInputs{
            .viewModel = deps_.viewModel,
            .layoutOptions = deps_.layoutOptions,
            .state = deps_.state,
            .eventBus = deps_.eventBus,
            .onShowLayoutCustomizer = [this] { deps_.state.setShowLayoutCustomizer(true); },
        },
        *shortcuts_, this);
    // Sets the flag instead of opening settings directly, so the shortcut takes the same path
    // through openSettingsIfRequested() as any other request made on the window state.
    shortcuts_->bind(QStringLiteral("openSettings"), WindowOpener::kSettingsKey,
                     [this] { deps_.state.setShowSettings(true); });
    // The chat column may have no build toolbar; the run and stop keys are then left unbound.
    if (BuildToolbarView* toolbar = chatColumn_->buildToolbar()) {
        shortcuts_->bind(QStringLiteral("buildRun"), QKeySequence(Qt::CTRL | Qt::Key_R),
                         [toolbar] { toolbar->triggerRun(); });
        shortcuts_->bind(QStringLiteral("buildStop"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period),
                         [toolbar] { toolbar->triggerStop(); });
    }
}

QWidget* ContentView::makeFPSOverlayView() {
    auto* overlay = new FPSOverlayView(deps_.frameLoop, deps_.themeManager, deps_.clock, this);
    // No layout manages the overlay, so it has to be given its size here. placeFPSOverlay() uses
    // that width to align it to the right edge.
    overlay->resize(overlay->sizeHint());
    return overlay;
}

QWidget* ContentView::makeLayoutCustomizerView(QWidget* parent) {
    return new LayoutCustomizerView(
        deps_.layoutOptions, deps_.themeManager,
        [this] {
            // Closing the sheet is all that is needed: its finished signal clears the flag on the
            // window state and gives the focus back.
            if (layoutCustomizer_) {
                layoutCustomizer_->close();
            }
        },
        parent);
}

void ContentView::observeLayoutCommands() {
    // The table holds references to the notification names and lives only until this function
    // returns. Each handler below copies its method pointer and so does not depend on the table. A
    // new layout command needs one row here and a method without arguments.
    const std::pair<const QString&, void (ContentView::*)()> commands[] = {
        {AppNotification::kToggleActivityBar, &ContentView::toggleActivityBar},
        {AppNotification::kToggleStatusBar, &ContentView::toggleStatusBar},
        {AppNotification::kToggleZenMode, &ContentView::toggleZenMode},
        {AppNotification::kShowLayoutCustomizer, &ContentView::showLayoutCustomizer},
        {AppNotification::kResetLayout, &ContentView::resetLayout},
    };
    for (const auto& [name, command] : commands) {
        deps_.eventBus.observe(name, this, [this, command](const QVariantMap&) { (this->*command)(); });
    }
}

void ContentView::observeLayoutOptions() {
    LayoutOptions& options = deps_.layoutOptions;
    // Focus goes back to the message field after every real change of these
    // three, whatever made it: a command, a shortcut or the customizer.
    const auto restoreFocusOnChange = [this](bool initial) {
        // Each connection gets its own copy of the last value, which is why the lambda is mutable.
        // If the sidebar starts visible, a signal carrying true does nothing; one carrying false
        // stores false and restores the focus, and a second false is ignored again.
        return [this, last = initial](bool value) mutable {
            if (value != last) {
                last = value;
                deps_.state.restoreFocus();
            }
        };
    };
    connect(&options, &LayoutOptions::activityBarVisibleChanged, this,
            restoreFocusOnChange(options.activityBarVisible()));
    connect(&options, &LayoutOptions::zenModeChanged, this, restoreFocusOnChange(options.zenMode()));
    connect(&options, &LayoutOptions::primarySidebarVisibleChanged, this,
            restoreFocusOnChange(options.primarySidebarVisible()));
}

void ContentView::toggleActivityBar() {
    deps_.layoutOptions.setActivityBarVisible(!deps_.layoutOptions.activityBarVisible());
}

// The status bar is not among the options watched in observeLayoutOptions(), so this command
// leaves the focus where it is.
void ContentView::toggleStatusBar() {
    deps_.layoutOptions.setStatusBarVisible(!deps_.layoutOptions.statusBarVisible());
}

void ContentView::toggleZenMode() {
    deps_.layoutOptions.setZenMode(!deps_.layoutOptions.zenMode());
}

void ContentView::showLayoutCustomizer() {
    deps_.state.setShowLayoutCustomizer(true);
}

// Sets every option listed here to a fixed value, whatever it was before; the primary sidebar goes
// to the right.
void ContentView::resetLayout() {
    LayoutOptions& options = deps_.layoutOptions;
    options.setActivityBarVisible(true);
    options.setPrimarySidebarVisible(true);
    options.setPanelVisible(true);
    options.setStatusBarVisible(true);
    options.setPrimarySidebarPosition(LayoutOptions::SidebarPosition::right);
    options.setZenMode(false);
    options.setFullScreenMode(false);
    options.setCenteredLayout(false);
    // Asked for explicitly, because the watchers in observeLayoutOptions() react only to real
    // changes. If the activity bar, sidebar and zen mode already had these values, nothing else
    // would return the focus.
    deps_.state.restoreFocus();
}

// The ambient service is told of every change, including one to an empty folder, while the
// language server is started only for a real one.
void ContentView::workingDirectoryChanged() {
    const QString folder = deps_.viewModel.workingDirectory();
    deps_.ambientService.setWorkingDirectory(folder);
    if (!folder.isEmpty()) {
        deps_.languageServer.start(folder);
    }
}

// Covers the folder that was already set when the view was shown, for which no change signal
// arrives. With an empty folder nothing is scheduled, and workingDirectoryChanged() takes over
// once a folder is chosen.
void ContentView::appeared() {
    const QString folder = deps_.viewModel.workingDirectory();
    if (!folder.isEmpty()) {
        deps_.ambientService.setWorkingDirectory(folder);
        // The folder may change in the meantime; the server starts on the one set then.
        languageServerStart_ = deps_.clock.schedule(kLanguageServerStartDelay, [this] {
            // If the folder changed during the delay, workingDirectoryChanged() has already called
            // start() for the new one, and this call names the same folder again. A launcher
            // therefore has to cope with repeated starts.
            const QString current = deps_.viewModel.workingDirectory();
            if (!current.isEmpty()) {
                deps_.languageServer.start(current);
            }
        });
    }
    // Indexed once the window is on screen and the stored conversations are listed.
    QTimer::singleShot(0, this, [this] {
        // Reached from the event loop, after the show event has been handled. The view is the
        // context of the timer and is passed along with the callback here. The list is read inside
        // the callback, because a snapshot taken earlier could miss conversations still being
        // loaded.
        deps_.viewModel.whenConversationsLoaded(this, [this] {
            deps_.conversationIndexer.indexAllConversations(deps_.viewModel.conversations().snapshot());
        });
    });
}

// Treats the flag as a one-time request. Clearing it calls this slot again with false, which
// returns at once, and lets the next request register as a change.
void ContentView::openSettingsIfRequested(bool requested) {
    if (!requested) {
        return;
    }
    // Read before it is cleared, since the signal below still needs it. Clearing it keeps a later
    // request without a tab from opening on this one. Both resets come before the signal, so a
    // receiver already sees the state ready for another request.
    const std::optional<QString> tab = deps_.state.settingsInitialTab();
    deps_.state.setSettingsInitialTab(std::nullopt);
    deps_.state.setShowSettings(false);
    Q_EMIT settingsRequested(tab);
}

// Follows the flag in both directions: true opens the sheet unless one is already open, and false
// closes the open one. A second request therefore never stacks another sheet.
void ContentView::layoutCustomizerRequested(bool shown) {
    if (!shown) {
        if (layoutCustomizer_) {
            layoutCustomizer_->close();
        }
        return;
    }
    if (layoutCustomizer_) {
        return;
    }
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("LayoutCustomizerSheet"));
    sheet->setWindowModality(Qt::WindowModal);
    // The sheet is made anew for each request and deletes itself when closed, so nothing here has
    // to delete it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->resize(kLayoutCustomizerSize);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(makeLayoutCustomizerView(sheet));
    // However the sheet goes, the request ends and focus returns to the message field.
    connect(sheet, &QDialog::finished, this, [this] {
        deps_.state.setShowLayoutCustomizer(false);
        deps_.state.restoreFocus();
    });
    // Stored before the sheet opens, so that the customizer's own close action and any further
    // request already find it.
    layoutCustomizer_ = sheet;
    // open() returns at once, unlike exec(); what follows the closing belongs in the finished
    // handler above.
    sheet->open();
}

void ContentView::runFolderPicker() {
    // On the heap: the window may close while the picker runs its own event loop.
    const QPointer<QFileDialog> picker = new QFileDialog(this, kFolderPickerMessage);
    picker->setFileMode(QFileDialog::Directory);
    picker->setOption(QFileDialog::ShowDirsOnly);
    const int result = picker->exec();
    // The picker is a child of this view, so if it is gone the view may have been destroyed with
    // it. Nothing of this object may be used on this path.
    if (!picker) {
        return;
    }
    // The choice is copied out before the picker is handed over for deletion. A cancelled dialog
    // and an empty choice both leave the current project as it is.
    const QStringList chosen = picker->selectedFiles();
    picker->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty()) {
        return;
    }
    deps_.viewModel.openProject(chosen.front());
}

// Moves the event filter from the old field to the new one, so that only the current field can
// clear the focus flag. Null is accepted and leaves the view without a message field.
void ContentView::setMessageField(QWidget* field) {
    if (messageField_) {
        messageField_->removeEventFilter(this);
    }
    messageField_ = field;
    if (field) {
        field->installEventFilter(this);
    }
}

// Only a request to take the focus has an effect. When the flag is cleared, as the event filter
// does after the field loses focus, the focus must stay with the widget that just received it.
void ContentView::focusMessageField(bool focused) {
    if (focused && messageField_ && !messageField_->hasFocus()) {
        messageField_->setFocus(Qt::OtherFocusReason);
    }
}

// Only watches: the event goes on to the base class and still reaches the field.
bool ContentView::eventFilter(QObject* watched, QEvent* event) {
    // The flag follows the field, so that the next request is a change again.
    if (watched == messageField_ && event->type() == QEvent::FocusOut) {
        deps_.state.setMessageFieldFocused(false);
    }
    return QWidget::eventFilter(watched, event);
}

void ContentView::paintEvent(QPaintEvent* /*event*/) {
    // Two palettes meet here: the theme's, which supplies the colour, and this widget's own Qt
    // palette, against which that colour is resolved.
    QPainter(this).fillRect(rect(), deps_.themeManager.palette().bgDark().resolved(palette()));
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFPSOverlay();
}

void ContentView::placeFPSOverlay() {
    // In a gradual build the view can be resized before makeFrame() has made the overlay.
    if (!fpsOverlay_) {
        return;
    }
    // Measured from the right edge: in a view 1000 wide, an overlay 120 wide starts at 880 less
    // the padding. The top distance is the same padding.
    fpsOverlay_->move(width() - fpsOverlay_->width() - kFPSOverlayPadding, kFPSOverlayPadding);
    // Keeps the overlay above sibling widgets, which would otherwise cover it if they were made or
    // raised later.
    fpsOverlay_->raise();
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Skipping them keeps the conversations from being indexed again each time; a show
    // made by the program itself runs appeared() again.
    if (!event->spontaneous()) {
        appeared();
    }
}

} // namespace tolva

#include "moc_content_view.cpp"
