#include "os/git_info_exclude.h"

#include "os/git_work_tree.h"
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
    const std::optional<GitWorkTree> tree = GitWorkTree::containing(cleaned);
    if (!tree) {
        return true;
    }
    const QString relative = QDir(tree->top).relativeFilePath(cleaned);
    if (relative.isEmpty() || relative == u"." || relative.startsWith(QStringLiteral(".."))) {
        return true;
    }
    const QString pattern = patternFor(relative);
    // A linked work tree's clone keeps the one info/exclude every work tree reads.
    const QString info = tree->commonDir + QStringLiteral("/info");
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
