#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace tolva {

class FileSightings;
class UserDefaults;

// The folders of the user's home that a confined build reads its tools from
// (compilers, interpreters and their version managers, the build tools' own
// caches of what they downloaded), shown to every confined run read-only in a
// home that holds nothing else. One table: the standard folders below and
// those the user adds on the Security tab, the setting "ConfinedToolchainFolders"
// (a list of paths, "~/" standing for the home).
namespace ToolchainFolders {

inline constexpr QStringView kSettingKey = u"ConfinedToolchainFolders";

// The standard folders, as the Security tab names them ("~/.cargo/bin"); the
// last name of one may be a pattern ("python3*").
QStringList standard();
// The folders the user added, as stored; none where the setting is not a list.
QStringList added(const UserDefaults& settings);
// Stores `folders` as the ones the user added, each as the Security tab names
// it (a folder of the home with "~/"), each once; none removes the setting.
void setAdded(UserDefaults& settings, const QStringList& folders);
// `folder` as the table names it: "~/" for the home, absolute, clean.
QString named(const QString& folder);

// The homes "~/" stands for: $HOME, and the account's own where $HOME names
// another (the toolchains the session's search path leads to are there).
QStringList homes();

// Every folder (or file, as git's settings) of the table that is there,
// absolute, its patterns matched, as named (a link not followed), each once. `seen`, where given, records
// what the answer was worked out from.
QStringList present(const UserDefaults& settings, FileSightings* seen = nullptr);

} // namespace ToolchainFolders

} // namespace tolva
