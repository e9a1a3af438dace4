#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <expected>
#include <memory>

namespace tolva {

// Where Tolva keeps its files on Linux. Each call reads the environment afresh,
// so a test that points HOME and XDG_* at a temporary folder sees its own paths.
namespace Paths {

// $HOME.
QString home();
// ~/.tolva, the agent's state folder (not created here).
QString tolvaHome();
// $XDG_DATA_HOME/Tolva (default ~/.local/share/Tolva); created with its parents on
// every call, a failure to create it is left to the write that follows.
QString applicationSupport();
// $XDG_CONFIG_HOME/Tolva (default ~/.config/Tolva); created like applicationSupport().
QString configDirectory();
// $XDG_STATE_HOME/Tolva (default ~/.local/state/Tolva): what Tolva keeps
// between runs that is its own work rather than the user's data (the daemon's
// checkouts); created like applicationSupport(). Unlike the data folder, the
// tools and the programs they start may read it.
QString applicationState();
// A folder private to this process (mode 0700, unpredictable name), made on first
// use in the first of temporaryParents() that takes one and removed at exit; an
// error (also logged) when none does. A later call tries again.
std::expected<QString, QString> privateTemporary();

// Where a private temporary folder may go, best first: the temporary path
// ($TMPDIR, else /tmp), $XDG_RUNTIME_DIR, /tmp. Only existing folders, by their
// real paths, each once; never the root folder, which an empty or missing
// temporary path would otherwise lead to.
QStringList temporaryParents();

// A private folder in the first of `parents` that takes one, removed when the
// value goes; an error naming every parent tried when none does.
std::expected<std::unique_ptr<QTemporaryDir>, QString> makePrivateFolder(const QStringList& parents);

} // namespace Paths

} // namespace tolva
