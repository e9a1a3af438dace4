/*
 * Keeps a list of accepted folders in the settings; adding and asking both reduce the folder to
 * its canonical path first, so different spellings of one folder match.
 */
#include "core/accepted_projects.h"

#include "core/standardized_path.h"

#include <QFileInfo>

namespace tolva {

namespace {

QString realFolder(const QString& folder) {
    if (folder.isEmpty()) {
        return {};
    }
    const QFileInfo info(standardizedPath(folder));
    // A file or a missing folder becomes an empty path, which both callers treat as nothing to
    // record or match.
    return info.isDir() ? info.canonicalFilePath() : QString();
}

} // namespace

void AcceptedProjects::accept(const QString& folder) {
    const QString real = realFolder(folder);
    if (real.isEmpty()) {
        return;
    }
    QStringList accepted = defaults_.stringList(kKey).value_or(QStringList());
    if (!accepted.contains(real)) {
        accepted.append(real);
        defaults_.setStringList(kKey, accepted);
    }
}

bool AcceptedProjects::isAccepted(const QString& folder) const {
    const QString real = realFolder(folder);
    return !real.isEmpty() && defaults_.stringList(kKey).value_or(QStringList()).contains(real);
}

} // namespace tolva
