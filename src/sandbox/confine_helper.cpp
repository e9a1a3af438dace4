#include "sandbox/confine_helper.h"

#include "os/program_paths.h"

#include <QFileInfo>

namespace tolva::ConfineHelper {

std::optional<QString> locate() {
    if (std::optional<QString> overridden = ProgramPaths::shared().overrideFor(kName.toString())) {
        return overridden;
    }
    // The running program's own file, not the name it was started by.
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QFileInfo helper(folder + u'/' + fromProgram());
    if (folder.isEmpty() || !helper.isFile() || !helper.isExecutable()) {
        return std::nullopt;
    }
    return helper.canonicalFilePath();
}

} // namespace tolva::ConfineHelper
