#pragma once

#include <QString>

namespace tolva::ProjectFolder {

// A folder path in standard form: a leading "~" expanded, made absolute, "." and
// ".." components removed, no trailing "/".
QString standard(const QString& path);

// Where the project tools work without a folder argument: the run's project folder
// in standard form, else the process's current folder.
QString base(const QString& workingDirectory);

// Whether `folder` holds an entry named `name` itself: a file, a folder or a link,
// even one that leads nowhere.
bool hasEntry(const QString& folder, const QString& name);

} // namespace tolva::ProjectFolder
