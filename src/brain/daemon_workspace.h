#pragma once

#include "brain/git_command_runner.h"
#include "brain/goal_store.h"

#include <QCoroTask>
#include <QString>
#include <expected>

namespace tolva {

// The daemon's own checkout of a project: a git work tree of the goal's branch
// in Tolva's state folder, so the user's HEAD, index and working tree never
// move, whatever the run does and however it ends. One per project and goal,
// made on first need and found again after a restart or a kill: one git still
// knows, on the goal's branch and whole, is worked on again with what it holds;
// anything else there (a folder git forgot, one half made when a kill stopped
// git) is removed and made anew; locks a killed git left on the daemon's own
// tree and branch are taken away. A branch that exists keeps its commits: the
// work tree checks it out as it stands; a new one starts at the project's
// current commit. Every git runs through the runner. GUI thread.
class DaemonWorkspace {
public:
    inline static const QString kBranchPrefix = QStringLiteral("tolva-daemon/");

    // Where the work was made ready: the work tree, and the folder in it that
    // stands for the project (the same folder of the repository).
    struct Checkout {
        // The top of the user's work tree the daemon's was made from.
        QString repositoryTop;
        QString workTree;
        QString folder;
    };

    explicit DaemonWorkspace(GitCommandRunner& git) : git_(git) {}

    static QString branchName(const Goal& goal) { return kBranchPrefix + goal.id; }
    // <state folder>/daemon-worktrees: every project's work trees lie below.
    static QString root();
    // root()/<the repository's folder name>-<a hash of its real path>/<goal id>.
    static QString workTreeFor(const QString& repositoryTop, const Goal& goal);

    // The goal's work tree for the repository `project` lies in, ready to work
    // in; why not, when it could not be made (no repository, the branch
    // checked out elsewhere, git refused or failed).
    QCoro::Task<std::expected<Checkout, QString>> prepare(QString project, Goal goal);
    // After a run: a work tree left clean is removed (its branch keeps every
    // commit); one with changes stays for the user, and the log says where.
    QCoro::Task<> release(Checkout checkout);

private:
    // The git folder of `path` where it is a whole work tree of the clone
    // whose shared git folder is `commonDir`, on `branch`; none otherwise.
    QCoro::Task<std::optional<QString>> wholeWorkTree(QString path, QString commonDir, QString branch);
    // Takes away the locks a killed run's git left on the daemon's own tree
    // and branch (its index, its HEAD, the branch's ref), which would stop
    // every later commit there; the tree's own only where its git folder is
    // given. Only the daemon works there, one run at a time, so a lock found
    // as a run starts is one nobody holds.
    static void clearLeftLocks(const QString& gitDir, const QString& commonDir, const QString& branch);
    // Takes away what lies at `path` (below root()), and what git knew of it.
    QCoro::Task<> remove(QString repositoryTop, QString path);

    GitCommandRunner& git_;
};

} // namespace tolva
