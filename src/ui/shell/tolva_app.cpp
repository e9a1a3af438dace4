/*
 * Ties the shell, the state objects, the windows and the event bus together. Construction makes
 * none of the state: services() builds the whole bundle at the first call and then wires it, and
 * makeRootView(), startupSteps(), state() and menuBarExtra() all go through it. URLs, conversation
 * files and desktop search hits become a Request and pass through openRequest(), which posts it on
 * the bus once the app has loaded and queues it before that. Approvals take their own path: a bus
 * action or a prompt button ends in DaemonApprovalCoordinator::answer(). The destructor cuts the
 * links to shared objects before the state goes.
 */
#include "ui/shell/tolva_app.h"

#include "brain/daemon_approval_coordinator.h"
#include "mcp/server/mcp_server_host.h"
#include "os/tolva_logger.h"
#include "platform/focus_intents.h"
#include "platform/secure_enclave_service.h"
#include "ui/onboarding/welcome_window.h"
#include "ui/settings/settings_window.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/app_root_view.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/command_line_verbs.h"
#include "ui/shell/main_window.h"
#include "ui/shell/placeholder_view.h"
#include "ui/shell/quick_chat_panel.h"
#include "ui/shell/tolva_url_scheme_handler.h"
#include "ui/shell/tray_panel.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace tolva {

namespace {

AppShellDependencies shellDependencies(const TolvaAppDependencies& dependencies) {
    return AppShellDependencies{.defaults = dependencies.chat.defaults,
                                .clock = dependencies.clock,
                                .bus = dependencies.bus,
                                .quit = dependencies.quit};
}

} // namespace

// Members are built in the order they are declared and destroyed in reverse, so each may refer to
// those above it. Moving one can break that: steps takes references into state and to the
// quick-chat panel, and must stay beneath both.
struct TolvaApp::Services {
    // Runs while app.services_ is still null, so it reads the fields of app directly; calling
    // app.state() from here would start a second construction. The two tests of
    // dependencies_.quickChat belong together: the panel is null exactly when a presenter was
    // brought, and steps dereferences the panel just when none was.
    explicit Services(TolvaApp& app)
        : state(app.dependencies_.chat, app.window_),
          suggestionReceivers(app.dependencies_.bus, state.proactiveEngine()),
          quickChatPanel(app.dependencies_.quickChat
                             ? nullptr
                             : std::make_unique<QuickChatPanel>(state.chatCommands(), state.themeManager(),
                                                                state.defaults())),
          steps(ApplicationStartupServices{
              .connectionMonitor = app.dependencies_.chat.connectionMonitor,
              .bus = app.dependencies_.bus,
              .updateService = state.updateService(),
              .globalHotkey = state.globalHotkey(),
              .quickChat = app.dependencies_.quickChat ? *app.dependencies_.quickChat : *quickChatPanel,
              .viewModel = state.viewModel(),
              .eyes = &state.eyes(),
              .ambientMonitor = &state.ambientMonitor(),
              .proactiveEngine = &state.proactiveEngine(),
              .daemon = &state.daemon()}),
          menuBarExtra(state.defaults()) {}

    AppState state;
    // After the engine it answers, before the windows that receive through it.
    SuggestionReceivers suggestionReceivers;
    // What the global hot key toggles, unless the dependencies brought their own.
    std::unique_ptr<QuickChatPanel> quickChatPanel;
    ApplicationStartupSteps steps;
    MenuBarExtra menuBarExtra;
};

// The order of the fields matters: dependencies_ takes the moved parameter first, ownShell_ is
// built from the field and not from the emptied parameter, and shell_ and window_ then refer into
// it.
TolvaApp::TolvaApp(TolvaAppDependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)),
      ownShell_(std::make_unique<AppShell>(shellDependencies(dependencies_),
                                           [this]() -> ShellApplication& { return *this; })),
      shell_(*ownShell_), window_(shell_.windowState()) {
    deliverURLsOnceLoaded();
}

TolvaApp::TolvaApp(AppShell& shell, TolvaAppDependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)), shell_(shell), window_(shell_.windowState()) {
    // Compares addresses, not contents: two stores with equal values would still fail, since the
    // shell and the application must work on one object.
    Q_ASSERT(&dependencies_.chat.defaults == &shell.dependencies().defaults);
    deliverURLsOnceLoaded();
}

void TolvaApp::deliverURLsOnceLoaded() {
    // Both the connection and the timer have this as their context, so neither fires into a
    // destroyed application. The zero timer runs at the next pass of the event loop, once the
    // slots called directly by appLoadedChanged have returned.
    connect(&shell_.startupSequence(), &StartupSequence::appLoadedChanged, this, [this](bool loaded) {
        if (loaded) {
            // After the root view has set up its observers.
            QTimer::singleShot(0, this, &TolvaApp::deliverPendingURLs);
        }
    });
}

// Asking for services() here makes the state objects, if nothing needed them earlier. The view
// receives references into them and to this object, so it has to be gone before they are.
QWidget* TolvaApp::makeRootView(QWidget* parent) {
    Services& services = this->services();
    AppState& state = services.state;
    return new AppRootView(AppRootViewDependencies{.viewModel = state.viewModel(),
                                                   .frameLoop = state.frameLoop(),
                                                   .themeManager = state.themeManager(),
                                                   .layoutOptions = state.layoutOptions(),
                                                   .defaults = state.defaults(),
                                                   .clock = dependencies_.clock,
                                                   .windows = *this,
                                                   .bus = dependencies_.bus,
                                                   .registry = dependencies_.chat.modelRegistry,
                                                   .localModels = settingsModelService(),
                                                   .codeServices = state.codeBlockServices(),
                                                   .languageServer = state.languageServer(),
                                                   .ambientService = state.ambientFolderFollower(),
                                                   .ambientInsights = &state.ambientCodeAwareness(),
                                                   .buildService = &state.buildService(),
                                                   .lspService = &state.languageServer().service(),
                                                   .testPrograms = &state.testPrograms(),
                                                   .reflectionEngine = &state.reflectionEngine(),
                                                   .suggestions = &services.suggestionReceivers,
                                                   .gradual = true},
                           parent);
}

StartupSteps& TolvaApp::startupSteps() {
    return services().steps;
}

TolvaApp::~TolvaApp() {
    // The order counts. The window goes first because its root view refers to objects in
    // services_. The coordinator is shared and outlives the application, so it must let go of the
    // notification service that belongs to the state. The engine drops its sink because
    // suggestionReceivers, declared after state, is destroyed before the engine.
    shell_.discardMainWindow();
    DaemonApprovalCoordinator::shared().setNotifier(ApprovalNotifier::none());
    if (services_) {
        services_->state.proactiveEngine().setInAppSink(InAppSuggestionSink::none());
    }
    // The window has no parent and refers to the state, the model service and the focus filter, so
    // it is deleted before those fields are. The QPointer is null once the window has been closed,
    // and deleting null does nothing.
    delete settingsWindow_;
}

TolvaApp::Services& TolvaApp::services() {
    if (!services_) {
        // The pointer is assigned before connectServices() runs because the wiring comes back
        // here: answerDaemonApprovals() calls state(), which calls services(). Wiring from the
        // Services constructor would find the pointer still null and build again without end.
        services_ = std::make_unique<Services>(*this);
        connectServices();
    }
    return *services_;
}

AppState& TolvaApp::state() {
    return services().state;
}

MenuBarExtra& TolvaApp::menuBarExtra() {
    return services().menuBarExtra;
}

// Looks without making anything, unlike state() and menuBarExtra(), so asking for the panel does
// not bring the whole state into being.
QuickChatPanel* TolvaApp::quickChatPanel() const {
    return services_ ? services_->quickChatPanel.get() : nullptr;
}

void TolvaApp::connectServices() {
    Services& services = *services_;
    // The in-app suggestion channels announce to whatever window receives them.
    services.state.proactiveEngine().setInAppSink(services.suggestionReceivers);
    MenuBarExtra& extra = services.menuBarExtra;
    connect(&extra, &MenuBarExtra::openMainWindowRequested, this,
            [this] { shell_.bringMainWindowForward(); });
    connect(&extra, &MenuBarExtra::quitRequested, this, [this] { dependencies_.quit(); });
    extra.setPanelFactory([this] {
        return new TrayPanel(TrayPanelInputs{.viewModel = state().viewModel(),
                                             .bus = dependencies_.bus,
                                             .clock = dependencies_.clock,
                                             .quit = [this] { dependencies_.quit(); }});
    });
    answerDaemonApprovals();
    // A hit picked in the desktop's search shows its conversation; a search asked
    // for there brings the window.
    DesktopSearchProvider& search = services.state.desktopSearch();
    connect(&search, &DesktopSearchProvider::activationRequested, this, [this](const QUuid& id) {
        shell_.bringMainWindowForward();
        openRequest({AppNotification::kOpenConversation,
                     {{AppNotification::Key::kConversationId, SpotlightIndexer::idText(id)}}});
    });
    connect(&search, &DesktopSearchProvider::searchRequested, this,
            [this] { shell_.bringMainWindowForward(); });
}

void TolvaApp::start(const QStringList& arguments) {
    Q_ASSERT(ownShell_);
    shell_.start();
    openArguments(arguments);
}

void TolvaApp::handleForwardedArguments(const QStringList& arguments) {
    qCInfo(TolvaLogger::general) << "A later launch forwarded" << arguments.size() << "argument(s)";
    // Stored by this copy, which owns the settings file; no window comes forward.
    if (const auto setting = CommandLineVerbs::focusSetting(arguments)) {
        state().focusConfigurations().save(setting->configuration, setting->mode);
        return;
    }
    shell_.bringMainWindowForward();
    openArguments(arguments);
}

void TolvaApp::openArguments(const QStringList& arguments) {
    if (const auto session = CommandLineVerbs::focusSession(arguments)) {
        FocusIntents::startFocusSession(
            focusFilter(),
            [this](const QString& name, const QVariantMap& userInfo) {
                dependencies_.bus.post(name, userInfo);
            },
            session->mode, session->task);
        return;
    }
    if (const auto request = CommandLineVerbs::request(arguments)) {
        openRequest(*request);
        return;
    }
    for (const QString& argument : arguments) {
        if (const auto url = TolvaURLSchemeHandler::urlFromArgument(argument)) {
            openURL(*url);
        }
    }
    for (const TolvaURLSchemeHandler::Request& file : CommandLineVerbs::conversationFileRequests(arguments)) {
        openRequest(file);
    }
}

FocusFilterService& TolvaApp::focusFilter() {
    // One service is kept from the first call on, so a focus session and the settings window read
    // the same Focus state.
    if (!focusFilter_) {
        focusFilter_ = std::make_unique<FocusFilterService>(
            dependencies_.focusReader(),
            [&bus = dependencies_.bus](const QString& name, const QVariantMap& userInfo) {
                bus.post(name, userInfo);
            },
            dependencies_.clock);
    }
    return *focusFilter_;
}

void TolvaApp::openURL(const QString& url) {
    if (const auto request = TolvaURLSchemeHandler::parse(url)) {
        openRequest(*request);
    } else {
        // The URL itself may carry anything the sender chose; it is not logged.
        qCInfo(TolvaLogger::general) << "Ignored a URL that asks for nothing";
    }
}

void TolvaApp::openRequest(const TolvaURLSchemeHandler::Request& request) {
    if (shell_.startupSequence().appLoaded()) {
        postRequest(request);
        return;
    }
    // With 32 requests waiting, a 33rd is dropped and the earlier ones stay, so outside callers
    // cannot grow the list without bound while the app loads.
    if (pendingRequests_.size() < kMaxPendingURLs) {
        pendingRequests_.append(request);
    }
}

void TolvaApp::deliverPendingURLs() {
    // The list is emptied before the first post, so an observer that opens another request does
    // not change the list being walked, and a second call posts nothing twice. Requests go out in
    // the order they came.
    for (const auto& request : std::exchange(pendingRequests_, {})) {
        postRequest(request);
    }
}

void TolvaApp::postRequest(const TolvaURLSchemeHandler::Request& request) {
    // The name only: the text and paths are the sender's.
    qCInfo(TolvaLogger::general).noquote() << "Outside request:" << request.name;
    dependencies_.bus.post(request.name, request.userInfo);
}

void TolvaApp::openWindow(const QString& identifier) {
    // The welcome window is made once and brought forward again at later calls, whereas the
    // settings window is made anew after each closing. An identifier that is neither does nothing.
    if (identifier == kWelcomeWindow) {
        if (!welcomeWindow_) {
            welcomeWindow_ = std::make_unique<WelcomeWindowView>(
                WelcomeWindowDependencies{.viewModel = state().viewModel(),
                                          .themeManager = window_.themeManager(),
                                          .defaults = dependencies_.chat.defaults,
                                          .projectStore = dependencies_.chat.projectStore,
                                          .clock = dependencies_.clock});
            auto* openSettings = new QShortcut(kSettingsKey, welcomeWindow_.get());
            connect(openSettings, &QShortcut::activated, this, [this] { openWindow(kSettingsWindow); });
        }
        bringForward(*welcomeWindow_);
    } else if (identifier == kSettingsWindow) {
        // The QPointer turns null by itself when the window is deleted on closing, which makes
        // this test true again for the next opening.
        if (!settingsWindow_) {
            settingsWindow_ = makeSettingsWindow();
        }
        bringForward(*settingsWindow_);
    }
}

// The callbacks keep references into the state and a pointer to this object, valid because the
// destructor deletes the window before either goes. The caller stores the result in a QPointer,
// which owns nothing: the window ends by its own closing or by that deletion.
SettingsWindow* TolvaApp::makeSettingsWindow() {
    AppState& state = this->state();
    ThemeManager& theme = state.themeManager();
    UserDefaults& defaults = state.defaults();
    auto* window = new SettingsWindow(SettingsWindowDependencies{
        .viewModel = state.viewModel(),
        .theme = theme,
        .defaults = defaults,
        .registry = dependencies_.chat.modelRegistry,
        .localModels = settingsModelService(),
        .placeholder = [&theme](const QString& viewName, QWidget* parent) -> QWidget* {
            return new PlaceholderView(viewName, theme, &ThemePalette::bgCard, parent);
        },
        .restartOnboarding = [&defaults] { defaults.set(AppSettings::kHasCompletedOnboardingKey, false); },
        // The connections and registry skills the agent itself uses.
        .mcp = MCPConnectionManager::shared(),
        .mcpServers = &state.mcpServers(),
        .localMCPServer = &MCPServerHost::shared(),
        .kelpo = KelpoService::shared(),
        .secureEnclave = &SecureEnclaveService::shared(),
        .isFocusModeActive = [this] { return focusFilter().isFocusModeActive(); },
        .brain = BrainSettingsServices{.store = state.brainConfig(),
                                       .eyes = &state.eyesControl(),
                                       .perception = state.perceptionSwitches()},
    });
    // Closing destroys it: the next opening starts with fresh state.
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

MultiProviderAIService& TolvaApp::settingsModelService() {
    AIModelRegistry& registry = dependencies_.chat.modelRegistry;
    // The identity of the registry decides, not its contents. Over another registry one service is
    // made and kept, so the root view and the settings window work with the same one.
    if (&registry == &AIModelRegistry::shared()) {
        return MultiProviderAIService::shared();
    }
    if (!settingsModelService_) {
        settingsModelService_ =
            std::make_unique<MultiProviderAIService>(registry, dependencies_.chat.defaults);
    }
    return *settingsModelService_;
}

void TolvaApp::answerDaemonApprovals() {
    // The coordinator answers only a request of its own that waits under this id.
    const auto answerWith = [](bool approved) {
        return [approved](const QVariantMap& userInfo) {
            if (const auto approvalId = AppNotification::text(userInfo, AppNotification::Key::kApprovalId)) {
                DaemonApprovalCoordinator::shared().answer(*approvalId, approved);
            }
        };
    };
    dependencies_.bus.observe(AppNotification::kApproveAction, this, answerWith(true));
    dependencies_.bus.observe(AppNotification::kDenyAction, this, answerWith(false));
    // The answers picked on a system notification arrive through the same bus.
    TolvaNotificationService& notifications = state().notifications();
    notifications.setAnswerPoster(
        [&bus = dependencies_.bus](const QString& name, const QVariantMap& userInfo) {
            bus.post(name, userInfo);
        });
    notifications.setActivator([this] { shell_.bringMainWindowForward(); });

    // Frontmost, or on a desktop whose notifications have no buttons, the window
    // asks with the whole (masked) action; the prompt goes once the request is settled.
    // The approvals are shown through the notifications only where something can
    // answer them: without the window they are denied at once.
    DaemonApprovalCoordinator::shared().setNotifier(notifications);
    connect(&notifications, &TolvaNotificationService::inAppApprovalRequested, this,
            [this, &notifications](const QString& approvalId, const QString& title, const QString& command) {
                // The main window is the parent, so a prompt still open goes with it. Being
                // non-modal, several prompts can wait side by side while the window stays usable.
                auto* prompt = new QMessageBox(QMessageBox::Question, QStringLiteral("Approval Required"),
                                               command, QMessageBox::NoButton, &shell_.mainWindow());
                prompt->setInformativeText(title);
                prompt->setAttribute(Qt::WA_DeleteOnClose);
                prompt->setWindowModality(Qt::NonModal);
                QPushButton* approve = prompt->addButton(QStringLiteral("Approve"), QMessageBox::AcceptRole);
                // As the box's single reject-role button, Deny becomes its escape button. A
                // QMessageBox without an escape button ignores attempts to close it, and the
                // prompt->close() below depends on closing being allowed.
                prompt->addButton(QStringLiteral("Deny"), QMessageBox::RejectRole);
                connect(prompt, &QMessageBox::buttonClicked, prompt,
                        [approvalId, approve](QAbstractButton* button) {
                            DaemonApprovalCoordinator::shared().answer(approvalId, button == approve);
                        });
                // Covers a request settled elsewhere, such as from a system notification. Each
                // open prompt looks for its own id: with A and B waiting and A answered, the list
                // holds B alone, so A's prompt closes and B's stays. The prompt is the context, so
                // the connection ends when the box is deleted.
                connect(&notifications, &TolvaNotificationService::inAppApprovalsChanged, prompt,
                        [prompt, approvalId, &notifications] {
                            if (!notifications.inAppApprovals().contains(approvalId)) {
                                prompt->close();
                            }
                        });
                prompt->show();
            });
}

} // namespace tolva

#include "moc_tolva_app.cpp"
