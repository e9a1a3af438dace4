/*
 * Works out the program's folders from the environment and makes those it is to write in. The
 * data, config and state folders share xdgDirectory() for the choice and ensured() for the making,
 * with home() beneath the defaults. The temporary folder goes another way: temporaryParents()
 * lists candidates, makePrivateFolder() tries them in order, and privateTemporary() keeps the
 * first success for the process.
 */
#include "os/paths.h"

#include "os/tolva_logger.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

namespace tolva::Paths {

namespace {

// XDG base directories must be absolute; anything else is ignored.
QString xdgDirectory(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    // With HOME=/home/u, a value of "data" is relative and gives way to /home/u/.local/share,
    // while "/srv/x/" is taken as "/srv/x".
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return QDir::cleanPath(value);
    }
    return QDir::cleanPath(home() + u'/' + fallbackUnderHome);
}

QString ensured(const QString& path) {
    QDir().mkpath(path);
    return path;
}

} // namespace

QString home() {
    const QString value = qEnvironmentVariable("HOME");
    return value.isEmpty() ? QDir::homePath() : QDir::cleanPath(value);
}

QString tolvaHome() {
    return home() + QStringLiteral("/.tolva");
}

QString applicationSupport() {
    return ensured(xdgDirectory("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Tolva"));
}

QString configDirectory() {
    return ensured(xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Tolva"));
}

QString applicationState() {
    return ensured(xdgDirectory("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/Tolva"));
}

std::expected<QString, QString> privateTemporary() {
    static QMutex mutex;
    static std::unique_ptr<QTemporaryDir> directory;
    // Held while the folder is made, so threads that arrive together at the first call get the
    // same one.
    const QMutexLocker lock(&mutex);
    if (!directory) {
        auto made = makePrivateFolder(temporaryParents());
        if (!made) {
            qCCritical(TolvaLogger::general).noquote()
                << "Cannot make the private temporary folder:" << made.error();
            return std::unexpected(made.error());
        }
        // Stored only on success, so a failure leaves the pointer null. Being static, it removes
        // the folder when it is destroyed at exit.
        directory = std::move(*made);
    }
    return directory->path();
}

QStringList temporaryParents() {
    QStringList parents;
    for (const QString& candidate :
         {QDir::tempPath(), qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/tmp")}) {
        if (candidate.isEmpty() || !QDir::isAbsolutePath(candidate)) {
            continue;
        }
        const QFileInfo folder(candidate);
        const QString real = folder.canonicalFilePath();
        // Real paths are compared, so a temporary path that is /tmp, or a link to it, leaves one
        // entry. The real path is empty for a folder that does not exist.
        if (!folder.isDir() || real.isEmpty() || real == u"/" || parents.contains(real)) {
            continue;
        }
        parents.append(real);
    }
    return parents;
}

std::expected<std::unique_ptr<QTemporaryDir>, QString> makePrivateFolder(const QStringList& parents) {
    QStringList tried;
    for (const QString& parent : parents) {
        // QTemporaryDir creates the folder with mode 0700 under a random name.
        auto directory = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/tolva-XXXXXX"));
        if (directory->isValid()) {
            return directory;
        }
        tried.append(parent);
    }
    // Every parent that fails is added to `tried`, so it is empty only when `parents` was.
    if (tried.isEmpty()) {
        return std::unexpected(QStringLiteral(
            "no private temporary folder can be made: none of TMPDIR, XDG_RUNTIME_DIR and /tmp "
            "is a usable folder"));
    }
    return std::unexpected(QStringLiteral("no private temporary folder could be made in ") +
                           tried.join(QStringLiteral(", ")));
}

} // namespace tolva::Paths
