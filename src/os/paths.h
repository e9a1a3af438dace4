#pragma once

#include <QString>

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
// A folder private to this process (mode 0700, unpredictable name), removed at exit.
QString privateTemporary();

} // namespace Paths

} // namespace tolva
