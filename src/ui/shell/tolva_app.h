#pragma once

#include "os/clock.h"
#include "platform/desktop_focus_reader.h"
#include "platform/focus_filter_service.h"
#include "ui/kit/cursor_blink_timeout.h"
#include "ui/settings/settings_window.h"
#include "ui/shell/app_state.h"
#include "ui/shell/application_startup_steps.h"
#include "ui/shell/event_bus.h"
#include "ui/shell/menu_bar_extra.h"
#include "ui/shell/startup_sequence.h"
#include "ui/shell/suggestion_receivers.h"
#include "ui/shell/tolva_url_scheme_handler.h"
#include "ui/shell/window_opener.h"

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
    ChatViewModel::Dependencies chat = {};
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

// The application: its long-lived state, the start-up sequence and its scenes,
// the main window, the single welcome and settings windows and the tray icon.
// Closing the main window quits unless the tray icon is on. URLs of the
// program's scheme go to the main window; one that arrives before the main
// window's root view exists waits for it. GUI thread only.
//
// The main window is made and shown with what its first frame needs alone (the
// window state and the splash); the state objects are made on first use: on
// the turn after that frame is drawn, or earlier when something asks for them.
class TolvaApp : public QObject, public WindowOpener {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxPendingURLs = 32;

    explicit TolvaApp(TolvaAppDependencies dependencies = {}, QObject* parent = nullptr);
    ~TolvaApp() override;

    // Shows the main window, gives it its menus and takes this launch's own
    // arguments. Called once.
    void start(const QStringList& arguments);
    // Arguments a later launch forwarded: the main window comes forward and
    // the command-line verb, or each tolva:// URL among them, is opened.
    void handleForwardedArguments(const QStringList& arguments);
    void openURL(const QString& url);
    void openWindow(const QString& identifier) override;

    // Made by the first call.
    AppState& state();
    StartupSequence& startupSequence() { return sequence_; }
    MainWindow& mainWindow() const { return *mainWindow_; }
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
    void installMenus();
    void openArguments(const QStringList& arguments);
    // Posted at once when the root view observes, else kept until it does.
    void openRequest(const TolvaURLSchemeHandler::Request& request);
    void postRequest(const TolvaURLSchemeHandler::Request& request);
    void deliverPendingURLs();
    void mainWindowClosed();
    void applyColorScheme();
    void answerDaemonApprovals();
    SettingsWindow* makeSettingsWindow();
    // The service whose refresh probes the local model server for the settings:
    // the shared one over the shared registry, else one over the chat's registry.
    MultiProviderAIService& settingsModelService();

    TolvaAppDependencies dependencies_;
    AppWindowState window_;
    StartupSequence sequence_;
    // Before the windows that show them, so it goes after them.
    std::unique_ptr<Services> services_;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<WelcomeWindowView> welcomeWindow_;
    QPointer<SettingsWindow> settingsWindow_;
    std::unique_ptr<MultiProviderAIService> settingsModelService_;
    // A window left with the composer focused stops repainting it.
    CursorBlinkTimeout cursorBlinkTimeout_{dependencies_.clock};
    QList<TolvaURLSchemeHandler::Request> pendingRequests_;
    std::unique_ptr<FocusFilterService> focusFilter_;
};

} // namespace tolva
