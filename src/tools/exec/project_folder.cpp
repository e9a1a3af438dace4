/*
 * Normalises folder paths for the project tools and looks up single folder entries.
 */
#include "tools/exec/project_folder.h"

#include "tools/exec/tool_paths.h"

#include <QDir>
#include <QFileInfo>

namespace tolva::ProjectFolder {

QString standard(const QString& path) {
    return QDir::cleanPath(ToolPaths::resolvePath(path, QString()));
}

QString base(const QString& workingDirectory) {
    return workingDirectory.isEmpty() ? QDir::currentPath() : standard(workingDirectory);
}

bool hasEntry(const QString& folder, const QString& name) {
    const QFileInfo entry(folder + u'/' + name);
    // exists() follows links and is false for a dangling one, so isSymLink() checks the link
    // itself.
    return entry.exists() || entry.isSymLink();
}

} // namespace tolva::ProjectFolder
