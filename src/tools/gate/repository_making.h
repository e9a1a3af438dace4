#pragma once

#include <QString>
#include <QStringList>

namespace tolva {

// Where a command line makes a repository with git: the folder of each
// `git init [DIR]` and `git -C DIR init` among the line's commands (split at
// ";", "&", "|" and line ends outside quotes), as GuardedCommandLine reads
// their words. A command the line hides from a reader (in a substitution, a
// script, another shell, an alias, a word the shell expands) is not seen; nor
// is a `cd` before it, so the folder is the line's own. A bare repository
// makes no ".git" and is not named either.
namespace RepositoryMaking {

// The folders, absolute and clean, where `line` run in `folder` (absolute)
// inits a repository; each once, in the line's order.
QStringList initFolders(const QString& line, const QString& folder);

} // namespace RepositoryMaking

} // namespace tolva
