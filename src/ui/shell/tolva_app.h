#pragma once

#include "engine/chat_view_model_dependencies.h"
#include "os/clock.h"
#include "platform/desktop_focus_reader.h"
#include "platform/focus_filter_service.h"
#include "ui/kit/cursor_blink_timeout.h"
#include "ui/settings/settings_window.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_state.h"
#include "ui/shell/application_startup_steps.h"
#include "ui/shell/event_bus.h"
#include "ui/shell/menu_bar_extra.h"
#include "ui/shell/startup_sequence.h"
#include "ui/shell/suggestion_receivers.h"
#include "ui/shell/tolva_url_scheme_handler.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

namespace tolva {

class MainWindow;
class QuickChatPanel;
class WelcomeWindowView;

struct TolvaAppDependencies {
    ChatViewModelDependencies chat = {};
    Clock& clock = Clock::system();
    EventBus& bus = EventBus::shared();
    // What the global hot key toggles; none: the application's quick-chat panel.
    QuickChatPresenter* quickChat = nullptr;
    // Ends the program.
    std::function<void()> quit = [] { QCoreApplication::quit(); };
    // What the Focus observer reads the desktop's Focus with.
    std::function<std::unique_ptr<FocusStateReader>()> focusReader = [] {
        return std::make_unique<DesktopFocusReader>();
    };
};

// The application: its long-lived state, the start-up steps and the root view
// of the main window, the single welcome and settings windows and the tray
// icon, over the shell that shows the main window (AppShell). URLs of the
// program's scheme go to the main window; one that arrives before the main
// window's root view exists waits for it. GUI thread only.
//
// The main window is made and shown by the shell with what its first frame
// needs alone (the window state and the splash); the state objects are made on
// first use: when that frame is drawn, or earlier when something asks for them.
class TolvaApp : public QObject, public ShellApplication {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxPendingURLs = 32;

    // With a shell of its own, made here.
    explicit TolvaApp(TolvaAppDependencies dependencies = {}, QObject* parent = nullptr);
    // Over a shell that is up already; the dependencies' defaults, clock, bus and
    // quit are the shell's.
    TolvaApp(AppShell& shell, TolvaAppDependencies dependencies, QObject* parent = nullptr);
    ~TolvaApp() override;

    // Shows the main window, gives it its menus and takes this launch's own
    // arguments. Called once, on an application with a shell of its own.
    void start(const QStringList& arguments);
    // This launch's own arguments: the command-line verb, or each tolva:// URL
    // and conversation file among them, is opened once the app has loaded.
    void openArguments(const QStringList& arguments);
    // Arguments a later launch forwarded: the main window comes forward and
    // the arguments are opened.
    void handleForwardedArguments(const QStringList& arguments) override;
    void openURL(const QString& url);
    void openWindow(const QString& identifier) override;
    StartupSteps& startupSteps() override;
    QWidget* makeRootView(QWidget* parent) override;

    // Made by the first call.
    AppState& state();
    AppShell& shell() const { return shell_; }
    StartupSequence& startupSequence() { return shell_.startupSequence(); }
    MainWindow& mainWindow() const { return shell_.mainWindow(); }
    // Made with the state.
    MenuBarExtra& menuBarExtra();
    // Null when the dependencies brought their own, or before the state is made.
    QuickChatPanel* quickChatPanel() const;
    // Made, and polling, on first use: by a focus session or whoever shows the Focus state.
    FocusFilterService& focusFilter();
    // Null until first opened.
    WelcomeWindowView* welcomeWindow() const { return welcomeWindow_.get(); }
    // Null until opened and again once closed: each opening starts afresh.
    SettingsWindow* settingsWindow() const { return settingsWindow_; }

private:
    // The state objects and what is built on them, made together.
    struct Services;

    Services& services();
    void connectServices();
    // Posted at once when the root view observes, else kept until it does.
    void openRequest(const TolvaURLSchemeHandler::Request& request);
    void postRequest(const TolvaURLSchemeHandler::Request& request);
    void deliverPendingURLs();
    void deliverURLsOnceLoaded();
    void answerDaemonApprovals();
    SettingsWindow* makeSettingsWindow();
    // The service whose refresh probes the local model server for the settings:
    // the shared one over the shared registry, else one over the chat's registry.
    MultiProviderAIService& settingsModelService();

    TolvaAppDependencies dependencies_;
    // Null over a shell that was up already.
    std::unique_ptr<AppShell> ownShell_;
    AppShell& shell_;
    AppWindowState& window_;
    std::unique_ptr<Services> services_;
    std::unique_ptr<WelcomeWindowView> welcomeWindow_;
    QPointer<SettingsWindow> settingsWindow_;
    std::unique_ptr<MultiProviderAIService> settingsModelService_;
    // A window left with the composer focused stops repainting it.
    CursorBlinkTimeout cursorBlinkTimeout_{dependencies_.clock};
    QList<TolvaURLSchemeHandler::Request> pendingRequests_;
    std::unique_ptr<FocusFilterService> focusFilter_;
};

} // namespace tolva
