/*
 * Finds a git work tree from the ".git" entries on disk. containing() climbs from a folder to the
 * nearest one, at() tests a single folder, and both leave the reading to workTreeWithin(). A
 * ".git" folder serves as both git folders; a ".git" file is followed to its target, whose
 * "commondir" may name a shared one.
 */
#include "os/git_work_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolva {

namespace {

// git's own small files: a line past this is not one of theirs.
constexpr qint64 kLongestLine = 4096;

// A missing, unreadable or empty file gives an empty string, which callers take as no answer.
QString firstLine(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readLine(kLongestLine)).trimmed()
                                          : QString();
}

// A linked work tree's git folder names the clone's in "commondir".
QString commonDirOf(const QString& gitDir) {
    // From "/c/.git/worktrees/w", the line "../.." leads to "/c/.git"; an absolute path is kept.
    const QString relative = firstLine(gitDir + QStringLiteral("/commondir"));
    return relative.isEmpty() ? gitDir : QDir::cleanPath(QDir(gitDir).absoluteFilePath(relative));
}

// git takes an empty ".git" folder for none, and looks further up; so does this.
bool isEmptyFolder(const QFileInfo& entry) {
    return entry.isDir() && !entry.isSymLink() &&
           QDir(entry.filePath())
               .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

std::optional<GitWorkTree> workTreeWithin(const QDir& dir) {
    const QFileInfo dotGit(dir.filePath(QStringLiteral(".git")));
    if (isEmptyFolder(dotGit)) {
        return std::nullopt;
    }
    if (dotGit.isDir()) {
        const QString gitDir = dotGit.filePath();
        return GitWorkTree{dir.path(), gitDir, gitDir};
    }
    if (!dotGit.isFile()) {
        return std::nullopt;
    }
    static const QString prefix = QStringLiteral("gitdir:");
    const QString line = firstLine(dotGit.filePath());
    if (!line.startsWith(prefix)) {
        return std::nullopt;
    }
    // A relative target counts from the folder holding the ".git" file, not from the process's
    // current folder.
    const QString gitDir = QDir::cleanPath(dir.absoluteFilePath(line.mid(prefix.size()).trimmed()));
    return GitWorkTree{dir.path(), gitDir, commonDirOf(gitDir)};
}

} // namespace

std::optional<GitWorkTree> GitWorkTree::containing(const QString& folder) {
    QDir dir(folder);
    for (;;) {
        if (const QFileInfo dotGit(dir.filePath(QStringLiteral(".git")));
            dotGit.exists() && !isEmptyFolder(dotGit)) {
            // The climb ends here even if this ".git" proves unreadable, so an outer repository is
            // not taken in its place.
            return workTreeWithin(dir);
        }
        if (!dir.cdUp()) {
            return std::nullopt;
        }
    }
}

std::optional<GitWorkTree> GitWorkTree::at(const QString& folder) {
    return workTreeWithin(QDir(folder));
}

bool GitWorkTree::lacksRepository(const QString& folder) {
    const QFileInfo dotGit(QDir(folder).filePath(QStringLiteral(".git")));
    // exists() follows links, so a dangling ".git" link needs its own test to count as present.
    return (!dotGit.exists() && !dotGit.isSymLink()) || isEmptyFolder(dotGit);
}

} // namespace tolva
