#pragma once

#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/shell/app_window_state.h"
#include "ui/shell/event_bus.h"
#include "ui/shell/startup_sequence.h"
#include "ui/shell/window_opener.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

namespace tolva {

class MainWindow;
class StartupSteps;

// Out of its minimised state, shown, raised and active.
void bringForward(QWidget& window);

// What the main window's shell hands over to once its first frame is drawn: the
// state and services of the application, its other windows and what later
// launches ask. GUI thread only.
class ShellApplication : public WindowOpener {
public:
    // The steps the start-up sequence runs.
    virtual StartupSteps& startupSteps() = 0;
    // The main window's root view, asked for once the sequence has loaded the app.
    virtual QWidget* makeRootView(QWidget* parent) = 0;
    // Arguments a later launch forwarded.
    virtual void handleForwardedArguments(const QStringList& arguments) = 0;
};

struct AppShellDependencies {
    UserDefaults& defaults = UserDefaults::standard();
    Clock& clock = Clock::system();
    EventBus& bus = EventBus::shared();
    // Ends the program.
    std::function<void()> quit = [] { QCoreApplication::quit(); };
};

// The part of the application that the main window's first frame needs: the
// window state, the start-up sequence and the main window with its splash and
// menus. It is made and shown before the rest of the application exists, which
// it asks for through `application` when that frame is drawn, or sooner when
// something needs it: a menu command, a forwarded launch. Closing the main
// window quits unless the tray icon is on. GUI thread only.
class AppShell : public QObject, public WindowOpener {
    Q_OBJECT

public:
    // Gives the rest of the application; the first call may make it.
    using ApplicationSource = std::function<ShellApplication&()>;

    AppShell(AppShellDependencies dependencies, ApplicationSource application, QObject* parent = nullptr);
    ~AppShell() override;

    // Shows the main window and gives it its menus. Called once.
    void start();
    void bringMainWindowForward();
    // The main window goes before the rest of the application does: its root
    // view shows that state. Later calls do nothing.
    void discardMainWindow();

    void openWindow(const QString& identifier) override;
    void handleForwardedArguments(const QStringList& arguments);

    const AppShellDependencies& dependencies() const { return dependencies_; }
    AppWindowState& windowState() { return window_; }
    StartupSequence& startupSequence() { return sequence_; }
    MainWindow& mainWindow() const { return *mainWindow_; }

private:
    void installMenus();
    void mainWindowClosed();
    void applyColorScheme();

    AppShellDependencies dependencies_;
    ApplicationSource application_;
    AppWindowState window_;
    StartupSequence sequence_;
    std::unique_ptr<MainWindow> mainWindow_;
};

} // namespace tolva
