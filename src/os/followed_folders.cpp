/*
 * Tells whether a folder that stores write into still exists, and makes subfolders beneath it.
 * check() asks the disk and keeps, under a mutex, the set of folders last found gone, so it logs
 * only when that state changes. makePath() touches none of this state: a folder it finds gone is
 * reported to its caller, neither recorded nor logged.
 */
#include "os/followed_folders.h"

#include "os/git_info_exclude.h"
#include "os/tolva_logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace tolva {

FollowedFolders& FollowedFolders::shared() {
    // Kept for the life of the process, like the stores that use it.
    static auto* const folders = new FollowedFolders();
    return *folders;
}

QString FollowedFolders::notFoundText(const QString& folder) {
    return QStringLiteral("Project folder not found: %1").arg(folder);
}

std::expected<void, QString> FollowedFolders::check(const QString& folder) {
    const QString key = QDir::cleanPath(folder);
    const bool present = QFileInfo(key).isDir();
    // The disk is asked before the lock is taken, so a slow file system does not hold up threads
    // checking other folders.
    const QMutexLocker lock(&mutex_);
    if (present) {
        if (missing_.remove(key)) {
            qCInfo(TolvaLogger::persistence, "Project folder is back: %s; saving resumes",
                   qUtf8Printable(key));
        }
        return {};
    }
    if (!missing_.contains(key)) {
        missing_.insert(key);
        qCWarning(TolvaLogger::persistence,
                  "Project folder not found: %s; nothing is saved for it until it is back",
                  qUtf8Printable(key));
    }
    return std::unexpected(notFoundText(key));
}

std::expected<void, QString> FollowedFolders::makePath(const QString& followed, const QString& folder) {
    const QString root = QDir::cleanPath(followed);
    if (!QFileInfo(root).isDir()) {
        return std::unexpected(notFoundText(root));
    }
    // With root "/p", "/p/.tolva/a" gives ".tolva/a", while "/q" gives "../q" and is refused
    // below.
    const QString relative = QDir(root).relativeFilePath(QDir::cleanPath(folder));
    if (relative == u"." || relative.isEmpty()) {
        return {};
    }
    if (relative.startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(relative)) {
        return std::unexpected(QStringLiteral("%1 is not inside %2").arg(folder, root));
    }
    QString level = root;
    bool first = true;
    for (const QString& name : relative.split(u'/', Qt::SkipEmptyParts)) {
        level += u'/' + name;
        // The exchange clears `first` on every pass, so a ".tolva" deeper down is not taken for
        // the state folder.
        const bool stateFolder = std::exchange(first, false) && name == kProjectStateFolderName;
        if (::mkdir(QFile::encodeName(level).constData(), 0777) == 0) {
            // Made now, for the stores: the project's git status is no place for it.
            if (stateFolder) {
                // The result is ignored: a failed listing does not fail the path.
                GitInfoExclude::add(level);
            }
            continue;
        }
        // Copied at once, since the file checks below may overwrite errno.
        const int error = errno;
        // Another thread may have made this level first; a plain file of that name is still an
        // error.
        if (error == EEXIST && QFileInfo(level).isDir()) {
            continue;
        }
        // The followed folder went between the check and here: the first level finds it gone.
        if (error == ENOENT && !QFileInfo(root).isDir()) {
            return std::unexpected(notFoundText(root));
        }
        return std::unexpected(
            QStringLiteral("cannot make %1: %2").arg(level, QString::fromLocal8Bit(std::strerror(error))));
    }
    return {};
}

} // namespace tolva
