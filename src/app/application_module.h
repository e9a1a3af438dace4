#pragma once

#include "ui/shell/app_shell.h"

#include <QObject>
#include <QStringList>
#include <memory>

namespace tolva {

// The application beyond the main window's shell, in a module of its own that
// the program loads once its window's first frame is drawn: the start maps and
// binds only what that frame needs, not the network, the stores, the providers
// and the libraries they bring. The module takes every object the program holds
// from the program itself (one instance of each shared() object, one copy of
// each class), so it works with the shell the program made.
class ApplicationModule {
public:
    static constexpr const char* kModule = "libtolva_application.so";

    virtual ~ApplicationModule() = default;
    // The application over `shell`, with this launch's own arguments to open.
    virtual std::unique_ptr<ShellApplication> attach(AppShell& shell, const QStringList& arguments) const = 0;
    // The desktop's search without a window, while the application does not run
    // (`tolva --search-provider`, started by the session bus); it ends the
    // process itself when done.
    virtual std::unique_ptr<QObject> serveDesktopSearch() const = 0;
};

} // namespace tolva
