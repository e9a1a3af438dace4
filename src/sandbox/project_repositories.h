#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class QThreadPool;

namespace tolva {

// The repositories inside a project, whose git folders a confined run of the
// project must not change either (GitGuards): the folders below the project
// that hold a ".git", a git folder or a file that names one. Found by walking
// the project, which grows with it: the first time a project is confined, on
// a worker the caller waits for (CommandConfinement::ready()), and again
// after each start of it, off the caller's thread, for the next start. A
// repository made in between is found from the start after that walk. The
// walk follows no link, stays on the project's file system and goes into
// neither a git folder nor node_modules, which holds no repository of the
// user's. A repository inside a folder the walk skips stays unguarded.
// What the last walk found is kept so that no start walks on the caller's
// thread after the first: no bench case measures that (the project of
// bench/command_confinement_bench.cpp is empty, and a start there reads the
// kept confinement, not the walk), so this is where a walk that grows with the
// project waits, not a saving with a figure.
// Thread-safe.
class ProjectRepositories {
public:
    ProjectRepositories();
    ~ProjectRepositories();
    ProjectRepositories(const ProjectRepositories&) = delete;
    ProjectRepositories& operator=(const ProjectRepositories&) = delete;

    // The work trees below `project` (a real path) as the last walk found
    // them, by their paths as found, walking it now where it was never walked.
    QStringList of(const QString& project);
    // Whether `project` was walked.
    bool known(const QString& project) const;
    // Walks `project` again, off the caller's thread, unless a walk of it is
    // under way.
    void refresh(const QString& project);
    // Changes whenever a walk finds other work trees than the one before.
    std::uint64_t generation() const;

    // The walk itself: the work trees below `project`, sorted.
    static QStringList walk(const QString& project);

private:
    struct Found {
        QStringList trees;
        bool walked = false;
        bool walking = false;
    };
    void keep(const QString& project, QStringList trees);

    mutable QMutex mutex_;
    QHash<QString, Found> found_;
    std::uint64_t generation_ = 0;
    // Last: its walks end before the rest goes.
    std::unique_ptr<QThreadPool> walker_;
};

} // namespace tolva
