#pragma once

#include <QString>

namespace tolva::ToolPaths {

// The path a tool works on for a path argument of the model. Absolute paths stay
// exactly as given; "~" and "~/..." name the home folder and "~user/..." that
// user's (an unknown user leaves the path as it is); anything else is joined to
// the working directory, or to the process's current folder while there is none,
// with "." and ".." kept and a trailing "/" dropped. Nothing confines the result to
// the project: the tools reach wherever the model points them.
//
// The result is absolute, or begins with "~" (an unknown user), so it is never
// read as an option by a program that receives it as an operand.
QString resolvePath(const QString& path, const QString& workingDirectory);

// A byte count for people: "512 B", "1 KB" (whole kilobytes, rounded down),
// "1.5 MB" (one decimal; larger sizes stay in megabytes).
QString formatFileSize(quint64 bytes);

} // namespace tolva::ToolPaths
