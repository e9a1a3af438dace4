#include "os/git_info_exclude.h"

#include "os/tolva_logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <optional>

namespace tolva::GitInfoExclude {

namespace {

// The files read here are git's own small ones; anything longer is not one.
constexpr qint64 kLongestGitFile = 1 << 20;

struct WorkTree {
    QString top;
    QString gitDir;
};

// The nearest folder at or above `folder` with a ".git": a folder in a main
// work tree, a file ("gitdir: <path>") in a linked work tree or a submodule.
std::optional<WorkTree> workTreeOf(const QString& folder) {
    QDir dir(folder);
    for (;;) {
        const QFileInfo dotGit(dir.filePath(QStringLiteral(".git")));
        if (dotGit.isDir()) {
            return WorkTree{dir.path(), dotGit.filePath()};
        }
        if (dotGit.isFile()) {
            QFile file(dotGit.filePath());
            if (!file.open(QIODevice::ReadOnly)) {
                return std::nullopt;
            }
            const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
            static const QString prefix = QStringLiteral("gitdir:");
            if (!line.startsWith(prefix)) {
                return std::nullopt;
            }
            return WorkTree{dir.path(),
                            QDir::cleanPath(dir.absoluteFilePath(line.mid(prefix.size()).trimmed()))};
        }
        if (!dir.cdUp()) {
            return std::nullopt;
        }
    }
}

// A linked work tree's git folder names the clone's in "commondir"; the clone
// keeps the one info/exclude every work tree reads.
QString commonDirOf(const QString& gitDir) {
    QFile file(gitDir + QStringLiteral("/commondir"));
    if (!file.open(QIODevice::ReadOnly)) {
        return gitDir;
    }
    const QString relative = QString::fromUtf8(file.readLine(4096)).trimmed();
    return relative.isEmpty() ? gitDir : QDir::cleanPath(QDir(gitDir).absoluteFilePath(relative));
}

// A path as a pattern that matches only that folder: glob characters and a
// trailing space are taken literally.
QString patternFor(const QString& relative) {
    QString pattern = QStringLiteral("/");
    for (const QChar c : relative) {
        if (c == u'\\' || c == u'*' || c == u'?' || c == u'[') {
            pattern += u'\\';
        }
        pattern += c;
    }
    if (pattern.endsWith(u' ')) {
        pattern.insert(pattern.size() - 1, u'\\');
    }
    return pattern + u'/';
}

} // namespace

bool add(const QString& folder) {
    const QString cleaned = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const std::optional<WorkTree> tree = workTreeOf(cleaned);
    if (!tree) {
        return true;
    }
    const QString relative = QDir(tree->top).relativeFilePath(cleaned);
    if (relative.isEmpty() || relative == u"." || relative.startsWith(QStringLiteral(".."))) {
        return true;
    }
    const QString pattern = patternFor(relative);
    const QString info = commonDirOf(tree->gitDir) + QStringLiteral("/info");
    const QString path = info + QStringLiteral("/exclude");

    // The stores of one project may make its folder from their own threads.
    static QMutex writing;
    const QMutexLocker lock(&writing);
    QByteArray existing;
    if (QFile current(path); current.open(QIODevice::ReadOnly)) {
        existing = current.read(kLongestGitFile);
    }
    for (const QByteArray& line : existing.split('\n')) {
        if (QString::fromUtf8(line).trimmed() == pattern) {
            return true;
        }
    }
    QFile file(path);
    if (!QDir().mkpath(info) || !file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qCWarning(TolvaLogger::persistence, "Could not keep %s out of git status: %s",
                  qUtf8Printable(cleaned), qUtf8Printable(file.errorString()));
        return false;
    }
    QByteArray addition;
    if (!existing.isEmpty() && !existing.endsWith('\n')) {
        addition += '\n';
    }
    addition += pattern.toUtf8() + '\n';
    if (file.write(addition) != addition.size() || !file.flush()) {
        qCWarning(TolvaLogger::persistence, "Could not keep %s out of git status: %s",
                  qUtf8Printable(cleaned), qUtf8Printable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace tolva::GitInfoExclude
