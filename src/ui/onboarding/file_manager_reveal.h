#pragma once

#include <QString>

namespace tolva {

// Shows `path` selected in the desktop's file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems on the session bus); where no file
// manager answers, opens the folder itself with xdg-open. False when neither
// could be asked.
bool revealInFileManager(const QString& path);

} // namespace tolva
