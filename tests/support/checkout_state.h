#pragma once

#include "support/event_wait.h"
#include "support/files.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tolva::test {

// What a git checkout stands on, all of it, for a byte-for-byte comparison:
// HEAD, the commit it names, the index's bytes and every file of the working
// tree but .git and .tolva (the chat's own folder, where the daemon marks its
// goal notes).
inline QStringList checkoutState(const QString& repository) {
    QProcess head;
    head.setWorkingDirectory(repository);
    head.start(QStringLiteral("git"), {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    head.waitForFinished(hangBoundMs());
    QStringList state{QString::fromUtf8(readAll(repository + QStringLiteral("/.git/HEAD"))),
                      QString::fromUtf8(head.readAllStandardOutput()).trimmed(),
                      QString::fromLatin1(readAll(repository + QStringLiteral("/.git/index")).toHex())};
    QDirIterator files(repository, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    QStringList tree;
    while (files.hasNext()) {
        const QString file = files.next();
        const QString relative = QDir(repository).relativeFilePath(file);
        if (!relative.startsWith(QStringLiteral(".git/")) &&
            !relative.startsWith(QStringLiteral(".tolva/"))) {
            tree.append(relative + u'=' + QString::fromLatin1(readAll(file).toHex()));
        }
    }
    tree.sort();
    return state + tree;
}

} // namespace tolva::test
