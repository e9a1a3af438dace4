#pragma once

#include "tools/exec/tool_arguments.h"

#include <QString>
#include <QStringView>
#include <expected>
#include <initializer_list>

namespace tolva::ProjectFolder {

inline constexpr QStringView kNoFolderText = u"Error: no directory specified and no working directory set";

// A folder path in standard form: a leading "~" expanded, made absolute, "." and
// ".." components removed, no trailing "/".
QString standard(const QString& path);

// Where the project tools work without a folder argument: the run's project folder
// in standard form, else the process's current folder.
QString base(const QString& workingDirectory);

// The folder a project tool works on: the first of `keys` that the call gives as
// text, resolved like every path argument; else the working directory as it
// stands. The no-folder text when that leaves nothing.
std::expected<QString, QString> choose(const ToolArguments& arguments, const QString& workingDirectory,
                                       std::initializer_list<QStringView> keys);

// Whether `folder` holds an entry named `name` itself: a file, a folder or a link,
// even one that leads nowhere.
bool hasEntry(const QString& folder, const QString& name);

} // namespace tolva::ProjectFolder
