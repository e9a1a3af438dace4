#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tolva {

// Opens a file with the application of one desktop entry. Where the entry is
// not installed nothing happens: the generic opener is never asked instead.
namespace FileTreeOpenWith {

inline const QString kXcodeDesktopEntry = QStringLiteral("com.apple.dt.Xcode.desktop");

// The program and arguments the entry `desktopFile` runs for `path`; none when
// no entry of that name is installed or it has no command.
std::optional<QStringList> command(const QString& desktopFile, const QString& path);

// Starts that command, detached; false when there is none.
bool open(const QString& desktopFile, const QString& path);

} // namespace FileTreeOpenWith

} // namespace tolva
