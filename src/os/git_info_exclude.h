#pragma once

#include <QString>

namespace tolva {

// The state folder the stores keep in a project ("<project>/.tolva").
inline const QString kProjectStateFolderName = QStringLiteral(".tolva");

// Keeps a folder of ours out of the project's git status without touching the
// project's own files: the folder is listed in the repository's info/exclude,
// which is local to the clone, never in a .gitignore the user commits.
namespace GitInfoExclude {

// Lists `folder` (an absolute path) in the info/exclude of the git work tree
// it is in, anchored at the work tree's top ("/sub/.tolva/"), unless a line
// there lists it already. A linked work tree's clone keeps one exclude for all
// of its work trees. Nothing for a folder in no work tree. False when the file
// could not be written, which is logged.
bool add(const QString& folder);

} // namespace GitInfoExclude

} // namespace tolva
