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

std::expected<QString, QString> choose(const ToolArguments& arguments, const QString& workingDirectory,
                                       std::initializer_list<QStringView> keys) {
    for (const QStringView key : keys) {
        if (const std::optional<QString> given = arguments.text(key)) {
            return ToolPaths::resolvePath(*given, workingDirectory);
        }
    }
    if (workingDirectory.isEmpty()) {
        return std::unexpected(kNoFolderText.toString());
    }
    return workingDirectory;
}

bool hasEntry(const QString& folder, const QString& name) {
    const QFileInfo entry(folder + u'/' + name);
    return entry.exists() || entry.isSymLink();
}

} // namespace tolva::ProjectFolder
