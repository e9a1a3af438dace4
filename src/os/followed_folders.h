#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <expected>

namespace tolva {

// The folders the stores keep files in on behalf of the user: the open project,
// above all. A store writes inside such a folder but never makes it, so a
// project the user deleted does not come back as a shell of .tolva files; while
// it is gone nothing is written for it. The first store that finds it gone logs
// the one line that says so, and finding it again logs that saving resumes, so a
// vanished project costs the log two lines, not one per save.
class FollowedFolders {
public:
    // The one record of the process: every store of a folder shares it.
    static FollowedFolders& shared();

    // Nothing when `folder` is a folder; else "Project folder not found: <folder>",
    // logged only when the folder was last seen present.
    std::expected<void, QString> check(const QString& folder);

    // Makes `folder` and the folders between it and `followed`, one level at a
    // time, never `followed` itself: a `followed` removed meanwhile fails the
    // first level instead of coming back. The project's state folder, when it
    // makes it, goes into the project's git info/exclude.
    static std::expected<void, QString> makePath(const QString& followed, const QString& folder);

    static QString notFoundText(const QString& folder);

private:
    QMutex mutex_;
    QSet<QString> missing_;
};

} // namespace tolva
