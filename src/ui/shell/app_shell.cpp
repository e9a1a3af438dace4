#include "ui/shell/app_shell.h"

#include "ui/kit/window_placement.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/main_window.h"
#include "ui/shell/main_window_content.h"
#include "ui/shell/menu_commands.h"

#include <QApplication>
#include <QMenuBar>

namespace tolva {

void bringForward(QWidget& window) {
    if (!window.isVisible()) {
        WindowPlacement::placeOnScreen(window);
    }
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

AppShell::AppShell(AppShellDependencies dependencies, ApplicationSource application, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)), application_(std::move(application)),
      window_(dependencies_.defaults),
      sequence_([this]() -> StartupSteps& { return application_().startupSteps(); }, dependencies_.defaults,
                dependencies_.clock) {
    // Only the main window's closing ends the program, and only without the tray icon.
    QApplication::setQuitOnLastWindowClosed(false);
    auto* content = new MainWindowContent(
        sequence_, [this](QWidget* parent) { return application_().makeRootView(parent); },
        window_.themeManager(), dependencies_.clock);
    mainWindow_ = std::make_unique<MainWindow>(content);
    connect(mainWindow_.get(), &MainWindow::closed, this, &AppShell::mainWindowClosed);
    applyColorScheme();
    connect(&window_.themeManager(), &ThemeManager::themeChanged, this, &AppShell::applyColorScheme);
}

AppShell::~AppShell() = default;

void AppShell::start() {
    WindowPlacement::placeOnScreen(*mainWindow_);
    mainWindow_->show();
    installMenus();
}

void AppShell::bringMainWindowForward() {
    bringForward(*mainWindow_);
}

void AppShell::discardMainWindow() {
    mainWindow_.reset();
}

void AppShell::openWindow(const QString& identifier) {
    application_().openWindow(identifier);
}

void AppShell::handleForwardedArguments(const QStringList& arguments) {
    application_().handleForwardedArguments(arguments);
}

// After the window's show, which sends the window to the server: the menu bar's
// first measure loads the menu font, and its making asks the session bus whether
// the desktop serves a global menu bar, milliseconds that now pass while the
// window manager maps the window instead of before it. The menu bar is laid out
// and shown from the event loop, before the window's first expose, so the first
// frame has it.
void AppShell::installMenus() {
    // Ctrl+, is the main window's own key (its shortcut registry, quiet behind a
    // sheet); the other windows that offer Settings bind it for themselves.
    MenuCommands::install(*mainWindow_->menuBar(),
                          MenuCommandsInputs{.bus = dependencies_.bus,
                                             .windows = *this,
                                             .updates = window_.updateService(),
                                             .openUrl = {},
                                             .quit = [this] { dependencies_.quit(); }});
}

void AppShell::mainWindowClosed() {
    if (!AppSettings::showMenuBarExtra(dependencies_.defaults)) {
        dependencies_.quit();
    }
}

void AppShell::applyColorScheme() {
    QApplication::setPalette(window_.themeManager().appearance());
}

} // namespace tolva

#include "moc_app_shell.cpp"
