#include "ui/shell/tolva_app.h"

#include "brain/daemon_approval_coordinator.h"
#include "os/tolva_logger.h"
#include "platform/focus_intents.h"
#include "platform/secure_enclave_service.h"
#include "ui/kit/color_scheme.h"
#include "ui/onboarding/welcome_window.h"
#include "ui/settings/settings_window.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/app_root_view.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/command_line_verbs.h"
#include "ui/shell/main_window.h"
#include "ui/shell/main_window_content.h"
#include "ui/shell/menu_commands.h"
#include "ui/shell/placeholder_view.h"
#include "ui/shell/quick_chat_panel.h"
#include "ui/shell/tolva_url_scheme_handler.h"
#include "ui/shell/tray_panel.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace tolva {

namespace {

template<typename Window> void bringForward(Window& window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

TolvaApp::TolvaApp(TolvaAppDependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)), state_(dependencies_.chat),
      suggestionReceivers_(dependencies_.bus, state_.proactiveEngine()),
      steps_(ApplicationStartupServices{.connectionMonitor = dependencies_.chat.connectionMonitor,
                                        .bus = dependencies_.bus,
                                        .updateService = state_.updateService(),
                                        .globalHotkey = state_.globalHotkey(),
                                        .quickChat = quickChat(),
                                        .viewModel = state_.viewModel(),
                                        .eyes = &state_.eyes(),
                                        .ambientMonitor = &state_.ambientMonitor(),
                                        .proactiveEngine = &state_.proactiveEngine(),
                                        .daemon = &state_.daemon()}),
      sequence_(steps_, state_.defaults(), dependencies_.clock), menuBarExtra_(state_.defaults()) {
    // The in-app suggestion channels announce to whatever window receives them.
    state_.proactiveEngine().setInAppSink(suggestionReceivers_);
    // Only the main window's closing ends the program, and only without the tray icon.
    QApplication::setQuitOnLastWindowClosed(false);

    auto makeRootView = [this](QWidget* parent) -> QWidget* {
        return new AppRootView(AppRootViewDependencies{.viewModel = state_.viewModel(),
                                                       .frameLoop = state_.frameLoop(),
                                                       .themeManager = state_.themeManager(),
                                                       .layoutOptions = state_.layoutOptions(),
                                                       .defaults = state_.defaults(),
                                                       .clock = dependencies_.clock,
                                                       .windows = *this,
                                                       .bus = dependencies_.bus,
                                                       .registry = dependencies_.chat.modelRegistry,
                                                       .localModels = settingsModelService(),
                                                       .codeServices = state_.codeBlockServices(),
                                                       .languageServer = state_.languageServer(),
                                                       .ambientService = state_.ambientFolderFollower(),
                                                       .ambientInsights = &state_.ambientCodeAwareness(),
                                                       .buildService = &state_.buildService(),
                                                       .lspService = &state_.languageServer().service(),
                                                       .reflectionEngine = &state_.reflectionEngine(),
                                                       .suggestions = &suggestionReceivers_},
                               parent);
    };
    mainWindow_ = std::make_unique<MainWindow>(new MainWindowContent(sequence_, makeRootView, state_.themeManager(), dependencies_.clock));
    connect(mainWindow_.get(), &MainWindow::closed, this, &TolvaApp::mainWindowClosed);
    connect(&sequence_, &StartupSequence::appLoadedChanged, this, [this](bool loaded) {
        if (loaded) {
            // After the root view has set up its observers.
            QTimer::singleShot(0, this, &TolvaApp::deliverPendingURLs);
        }
    });

    // Ctrl+, is the main window's own key (its shortcut registry, quiet behind a
    // sheet); the other windows that offer Settings bind it for themselves.
    MenuCommands::install(*mainWindow_->menuBar(),
                          MenuCommandsInputs{.bus = dependencies_.bus,
                                             .windows = *this,
                                             .updates = state_.updateService(),
                                             .openUrl = {},
                                             .quit = [this] { dependencies_.quit(); }});

    connect(&menuBarExtra_, &MenuBarExtra::openMainWindowRequested, this,
            [this] { bringForward(*mainWindow_); });
    connect(&menuBarExtra_, &MenuBarExtra::quitRequested, this, [this] { dependencies_.quit(); });
    menuBarExtra_.setPanelFactory([this] {
        return new TrayPanel(TrayPanelInputs{.viewModel = state_.viewModel(),
                                             .bus = dependencies_.bus,
                                             .clock = dependencies_.clock,
                                             .quit = [this] { dependencies_.quit(); }});
    });

    applyColorScheme();
    connect(&state_.themeManager(), &ThemeManager::themeChanged, this, &TolvaApp::applyColorScheme);
    answerDaemonApprovals();
}

TolvaApp::~TolvaApp() {
    DaemonApprovalCoordinator::shared().setNotifier(ApprovalNotifier::none());
    state_.proactiveEngine().setInAppSink(InAppSuggestionSink::none());
    delete settingsWindow_;
}

void TolvaApp::start(const QStringList& arguments) {
    mainWindow_->show();
    openArguments(arguments);
}

void TolvaApp::handleForwardedArguments(const QStringList& arguments) {
    qCInfo(TolvaLogger::general) << "A later launch forwarded" << arguments.size() << "argument(s)";
    // Stored by this copy, which owns the settings file; no window comes forward.
    if (const auto setting = CommandLineVerbs::focusSetting(arguments)) {
        state_.focusConfigurations().save(setting->configuration, setting->mode);
        return;
    }
    bringForward(*mainWindow_);
    openArguments(arguments);
}

void TolvaApp::openArguments(const QStringList& arguments) {
    if (const auto session = CommandLineVerbs::focusSession(arguments)) {
        FocusIntents::startFocusSession(focusFilter(), [this](const QString& name, const QVariantMap& userInfo) {
            dependencies_.bus.post(name, userInfo);
        }, session->mode, session->task);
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
}

FocusFilterService& TolvaApp::focusFilter() {
    if (!focusFilter_) {
        focusFilter_ = std::make_unique<FocusFilterService>(
            dependencies_.focusReader(),
            [&bus = dependencies_.bus](const QString& name, const QVariantMap& userInfo) { bus.post(name, userInfo); },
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
    if (sequence_.appLoaded()) {
        postRequest(request);
        return;
    }
    if (pendingRequests_.size() < kMaxPendingURLs) {
        pendingRequests_.append(request);
    }
}

void TolvaApp::deliverPendingURLs() {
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
    if (identifier == kWelcomeWindow) {
        if (!welcomeWindow_) {
            welcomeWindow_ = std::make_unique<WelcomeWindowView>(
                WelcomeWindowDependencies{.viewModel = state_.viewModel(),
                                          .themeManager = state_.themeManager(),
                                          .defaults = state_.defaults(),
                                          .projectStore = dependencies_.chat.projectStore,
                                          .clock = dependencies_.clock});
            auto* openSettings = new QShortcut(kSettingsKey, welcomeWindow_.get());
            connect(openSettings, &QShortcut::activated, this, [this] { openWindow(kSettingsWindow); });
        }
        bringForward(*welcomeWindow_);
    } else if (identifier == kSettingsWindow) {
        if (!settingsWindow_) {
            settingsWindow_ = makeSettingsWindow();
        }
        bringForward(*settingsWindow_);
    }
}

SettingsWindow* TolvaApp::makeSettingsWindow() {
    ThemeManager& theme = state_.themeManager();
    UserDefaults& defaults = state_.defaults();
    auto* window = new SettingsWindow(SettingsWindowDependencies{
        .viewModel = state_.viewModel(),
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
        .kelpo = KelpoService::shared(),
        .secureEnclave = {.isAvailable = SecureEnclaveService::shared().isAvailable(),
                          .biometricTypeDescription =
                              SecureEnclaveService::shared().biometricTypeDescription()},
        .isFocusModeActive = [this] { return focusFilter().isFocusModeActive(); },
        .brain = BrainSettingsServices{.store = state_.brainConfig(),
                                       .eyes = &state_.eyesControl(),
                                       .perception = state_.perceptionSwitches()},
    });
    // Closing destroys it: the next opening starts with fresh state.
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

MultiProviderAIService& TolvaApp::settingsModelService() {
    AIModelRegistry& registry = dependencies_.chat.modelRegistry;
    if (&registry == &AIModelRegistry::shared()) {
        return MultiProviderAIService::shared();
    }
    if (!settingsModelService_) {
        settingsModelService_ = std::make_unique<MultiProviderAIService>(registry, state_.defaults());
    }
    return *settingsModelService_;
}

QuickChatPresenter& TolvaApp::quickChat() {
    if (dependencies_.quickChat) {
        return *dependencies_.quickChat;
    }
    if (!quickChatPanel_) {
        quickChatPanel_ = std::make_unique<QuickChatPanel>(state_.viewModel(), state_.themeManager(), state_.defaults());
    }
    return *quickChatPanel_;
}

void TolvaApp::mainWindowClosed() {
    if (!state_.showMenuBarExtra()) {
        dependencies_.quit();
    }
}

void TolvaApp::applyColorScheme() {
    QApplication::setPalette(state_.themeManager().appearance());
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
    state_.notifications().setAnswerPoster(
        [&bus = dependencies_.bus](const QString& name, const QVariantMap& userInfo) { bus.post(name, userInfo); });
    state_.notifications().setActivator([this] { bringForward(*mainWindow_); });

    // Frontmost, or on a desktop whose notifications have no buttons, the window
    // asks with the whole (masked) action; the prompt goes once the request is settled.
    // The approvals are shown through the notifications only where something can
    // answer them: without the window they are denied at once.
    TolvaNotificationService& notifications = state_.notifications();
    DaemonApprovalCoordinator::shared().setNotifier(notifications);
    connect(&notifications, &TolvaNotificationService::inAppApprovalRequested, this,
            [this, &notifications](const QString& approvalId, const QString& title, const QString& command) {
                auto* prompt = new QMessageBox(QMessageBox::Question, QStringLiteral("Approval Required"), command,
                                               QMessageBox::NoButton, mainWindow_.get());
                prompt->setInformativeText(title);
                prompt->setAttribute(Qt::WA_DeleteOnClose);
                prompt->setWindowModality(Qt::NonModal);
                QPushButton* approve = prompt->addButton(QStringLiteral("Approve"), QMessageBox::AcceptRole);
                prompt->addButton(QStringLiteral("Deny"), QMessageBox::RejectRole);
                connect(prompt, &QMessageBox::buttonClicked, prompt, [approvalId, approve](QAbstractButton* button) {
                    DaemonApprovalCoordinator::shared().answer(approvalId, button == approve);
                });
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
