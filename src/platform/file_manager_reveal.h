#pragma once

#include <QString>

namespace tolva {

// The desktop's file manager over D-Bus (org.freedesktop.FileManager1 on the
// session bus). Both calls are asynchronous: a file manager that is slow to
// start never holds up the window. Where none answers, xdg-open is given a
// folder, never a file, since opening a file would run whatever the desktop
// associates with it.

// Shows `path` selected in its folder; without a file manager, opens the
// folder that holds it.
void revealInFileManager(const QString& path);

// Opens `folder` itself; without a file manager, xdg-open opens it.
void showFolderInFileManager(const QString& folder);

} // namespace tolva
