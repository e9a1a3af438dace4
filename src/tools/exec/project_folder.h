#pragma once

#include "tools/exec/tool_arguments.h"

#include <QString>
#include <QStringView>

#include <expected>
#include <initializer_list>

namespace tolva::ProjectFolder {

inline constexpr QStringView kNoFolderText = u"Error: no directory specified and no working directory set";

// The folder a project tool works on: the first of `keys` that the call gives as
// text, resolved like every path argument; else the working directory as it
// stands. The no-folder text when that leaves nothing.
std::expected<QString, QString> choose(const ToolArguments& arguments, const QString& workingDirectory,
                                       std::initializer_list<QStringView> keys);

// Whether the folder has an entry of that name (a file, a folder, even a dangling
// link), as a project marker counts.
bool hasEntry(const QString& folder, const QString& name);

} // namespace tolva::ProjectFolder
