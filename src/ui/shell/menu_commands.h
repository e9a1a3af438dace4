#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QMenuBar;

namespace tolva {

class EventBus;
class SoftwareUpdateService;
class WindowOpener;

struct MenuCommandsInputs {
    EventBus& bus;
    WindowOpener& windows;
    SoftwareUpdateService& updates;
    // Opens the help page; the desktop's browser by default.
    std::function<void(const QUrl&)> openUrl;
    std::function<void()> quit;
    QUrl helpUrl = defaultHelpUrl();

    // The build's help page (the TOLVA_HELP_URL cache variable).
    static QUrl defaultHelpUrl();
};

// The main window's menus: File, View, Window and Help. Every command but Quit,
// the help page and the update check posts its notification with no user
// information; the views that observe the name do the work, as they do for the
// same name from any other entry point.
//
// Keys the window's shortcut registry binds (Ctrl+N, Ctrl+\ and the others) are
// only shown beside their items: a second binding of a key makes Qt fire
// neither. The menus bind the two keys nothing else does, Ctrl+0 and
// Ctrl+Shift+1.
namespace MenuCommands {

// A key written with the symbols of other desktops as this one writes it:
// "⌘⇧Z" reads "Ctrl+Shift+Z", "⇧⇥" "Shift+Tab".
QString keyText(const QString& symbols);
// The rows of Help › Keyboard Shortcuts, as keyText() writes them.
QStringList keyboardShortcutRows();

// Fills `menuBar`; its actions live as long as it does.
void install(QMenuBar& menuBar, MenuCommandsInputs inputs);

} // namespace MenuCommands

} // namespace tolva
