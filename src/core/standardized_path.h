#pragma once

#include <QString>

namespace tolva {

// A path in the standard form the stores compare and locate paths by: an initial
// "~" expanded to the home folder, empty and "." components removed, ".."
// components resolved and a trailing separator dropped. Symbolic links are not
// resolved; that is the job of the checks that confine a path to a folder.
QString standardizedPath(const QString& path);

} // namespace tolva
