/*
 * Makes, finds again and removes the git work trees in which goals are worked on. prepare() asks
 * git for the repository, derives the tree's path from it and the goal, and then reuses, replaces
 * or creates what lies there. wholeWorkTree() decides between reuse and replacement, and its
 * answer gives clearLeftLocks() the git folder to look in. release() takes the Checkout that
 * prepare() gave and removes the tree only when git reports no changes. Git is asked again each
 * time, so the state lives on disk and not in the object.
 */
#include "brain/daemon_workspace.h"

#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolva {

namespace {

// Those of the daemon's own git runs: nothing is asked of the user's
// cancellation, each ends by itself or by its time-out.
CancellationToken untilDone() {
    return CancellationToken();
}

std::optional<QString> trimmed(const std::optional<QString>& output) {
    if (!output) {
        // No output, from a git call that failed, stays distinct from empty output.
        return std::nullopt;
    }
    return output->trimmed();
}

// The real path of an existing place, the clean one of a missing place.
QString realOrClean(const QString& path) {
    // Paths are compared as text in this code, so symbolic links have to be resolved on both sides
    // first. canonicalFilePath() is empty for a place that does not exist.
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(path) : real;
}

// A goal's id names its folder and its branch: one plain name, nothing that
// leads elsewhere.
bool isPlainName(const QString& id) {
    // "fix-login" passes. "../x" would leave the repository's folder, ".." would name the folder
    // above it, and "-f" could be read by git as an option.
    return !id.isEmpty() && id != u"." && id != u".." && !id.contains(u'/') && !id.startsWith(u'-');
}

// The repository of `project`: its work tree's top, its shared git folder and
// where `project` lies in it ("" or "sub/dir/"), as git says.
struct Repository {
    QString top;
    QString commonDir;
    QString prefix;
};

QCoro::Task<std::optional<Repository>> repositoryOf(GitCommandRunner& git, QString project) {
    QCoro::Task<std::optional<QString>> asking =
        git.runChecked({QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
                        QStringLiteral("--show-toplevel"), QStringLiteral("--git-common-dir"),
                        QStringLiteral("--show-prefix")},
                       project, untilDone());
    const std::optional<QString> answer = co_await asking;
    if (!answer) {
        co_return std::nullopt;
    }
    // The prefix comes last, and is empty at the top.
    QStringList lines = answer->split(u'\n');
    // git prints one line per question, in the order asked. The answer is split untrimmed; for a
    // project in sub/dir of the repository the third line is "sub/dir/", and value(2) gives an
    // empty prefix when that line is missing.
    if (lines.size() < 2 || lines[0].isEmpty() || lines[1].isEmpty()) {
        co_return std::nullopt;
    }
    co_return Repository{
        .top = realOrClean(lines[0]), .commonDir = realOrClean(lines[1]), .prefix = lines.value(2)};
}

} // namespace

QString DaemonWorkspace::root() {
    return Paths::applicationState() + QStringLiteral("/daemon-worktrees");
}

QString DaemonWorkspace::workTreeFor(const QString& repositoryTop, const Goal& goal) {
    // 16 hex digits are the first 64 bits of the hash. They keep two repositories that are both
    // called "app" in separate folders. The caller passes a resolved path, so one repository
    // reached through a link and directly gets the same folder.
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(repositoryTop), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return root() + u'/' + QFileInfo(repositoryTop).fileName() + u'-' + QString::fromLatin1(key) + u'/' +
           goal.id;
}

QCoro::Task<std::optional<QString>> DaemonWorkspace::wholeWorkTree(QString path, QString commonDir,
                                                                   QString branch) {
    QCoro::Task<std::optional<QString>> asking = git_.runChecked(
        {QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
         QStringLiteral("--show-toplevel"), QStringLiteral("--git-common-dir"), QStringLiteral("--git-dir")},
        path, untilDone());
    const std::optional<QString> answer = co_await asking;
    const QStringList lines = answer ? answer->trimmed().split(u'\n') : QStringList();
    // For a plain folder inside some other repository git answers with that outer repository, so
    // the top must be the path itself. The shared git folder must match too, or the tree belongs
    // to another clone. commonDir comes already resolved from repositoryOf().
    if (lines.size() != 3 || realOrClean(lines[0]) != realOrClean(path) ||
        realOrClean(lines[1]) != commonDir) {
        co_return std::nullopt;
    }
    // git locks a work tree while it makes one: a lock left means it was
    // stopped half way.
    if (QFileInfo::exists(lines[2] + QStringLiteral("/locked"))) {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> head =
        git_.runChecked({QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"), QStringLiteral("HEAD")},
                        path, untilDone());
    // A detached HEAD has no symbolic ref, so it gives none, just as another branch does.
    // prepare() removes a tree for which none is returned, so each condition added here also
    // decides what gets deleted.
    if (trimmed(co_await head) != QStringLiteral("refs/heads/") + branch) {
        co_return std::nullopt;
    }
    co_return lines[2];
}

void DaemonWorkspace::clearLeftLocks(const QString& gitDir, const QString& commonDir, const QString& branch) {
    // Branch refs lie in the git folder shared by all work trees, while index and HEAD belong to
    // the single tree. For goal "7" the first lock is <commonDir>/refs/heads/tolva-daemon/7.lock.
    QStringList locks{commonDir + QStringLiteral("/refs/heads/") + branch + QStringLiteral(".lock")};
    if (!gitDir.isEmpty()) {
        locks += {gitDir + QStringLiteral("/index.lock"), gitDir + QStringLiteral("/HEAD.lock")};
    }
    for (const QString& lock : std::as_const(locks)) {
        if (QFileInfo(lock).isFile() && QFile::remove(lock)) {
            qCInfo(TolvaLogger::brain, "Daemon took away the lock %s a stopped run left",
                   qUtf8Printable(lock));
        }
    }
}

QCoro::Task<> DaemonWorkspace::remove(QString repositoryTop, QString path) {
    // Only ever what lies below the daemon's own folder.
    const QString ownRoot = realOrClean(root());
    const QString real = realOrClean(path);
    // The slash matters: without it a sibling such as "daemon-worktrees-old" would match, and so
    // would the root itself. Since the path is resolved, a link that leads out of the root is
    // refused as well.
    if (!real.startsWith(ownRoot + u'/')) {
        qCWarning(TolvaLogger::brain, "Daemon left %s alone: it lies outside its own folder",
                  qUtf8Printable(path));
        co_return;
    }
    qCInfo(TolvaLogger::brain, "Daemon removes the unfinished work tree %s", qUtf8Printable(path));
    // git wants --force twice to remove a locked tree, which is what a stopped "worktree add"
    // leaves. The result is ignored because git may not know this folder at all; the steps below
    // then clear it.
    QCoro::Task<std::optional<QString>> removing =
        git_.runChanging({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"),
                          QStringLiteral("--force"), QStringLiteral("--"), path},
                         repositoryTop, {QFileInfo(path).absolutePath()}, untilDone());
    (void)co_await removing;
    // exists() follows links and is false for a dangling one, hence the second test. A link is
    // removed itself, and its target is left untouched.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        QFileInfo(path).isSymLink() ? (void)QFile::remove(path) : (void)QDir(path).removeRecursively();
    }
    // Prune comes last because it drops entries only of trees whose folder is gone.
    QCoro::Task<std::optional<QString>> pruning = git_.runChanging(
        {QStringLiteral("worktree"), QStringLiteral("prune")}, repositoryTop, {}, untilDone());
    (void)co_await pruning;
}

QCoro::Task<std::expected<DaemonWorkspace::Checkout, QString>> DaemonWorkspace::prepare(QString project,
                                                                                        Goal goal) {
    // Checked before the id becomes part of a path or a branch name, as remove() may later delete
    // what lies at that path.
    if (!isPlainName(goal.id)) {
        co_return std::unexpected(QStringLiteral("the goal's name \"%1\" names no folder").arg(goal.id));
    }
    QCoro::Task<std::optional<Repository>> finding = repositoryOf(git_, project);
    const std::optional<Repository> repository = co_await finding;
    if (!repository) {
        co_return std::unexpected(
            QStringLiteral("git found no repository at %1 (or was not let run there)").arg(project));
    }
    // Entries of work trees whose folders are gone go first, so a folder taken
    // away by hand is made anew.
    QCoro::Task<std::optional<QString>> pruning = git_.runChanging(
        {QStringLiteral("worktree"), QStringLiteral("prune")}, repository->top, {}, untilDone());
    (void)co_await pruning;

    const QString branch = branchName(goal);
    const QString path = workTreeFor(repository->top, goal);
    // With the prefix "sub/dir/" the folder is <work tree>/sub/dir; with an empty prefix
    // cleanPath() strips the trailing slash and leaves the work tree itself.
    const Checkout checkout{.repositoryTop = repository->top,
                            .workTree = path,
                            .folder = QDir::cleanPath(path + u'/' + repository->prefix)};
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        QCoro::Task<std::optional<QString>> checking = wholeWorkTree(path, repository->commonDir, branch);
        // The locks go only once the tree is known to be whole and on the goal's branch. What the
        // earlier run left uncommitted is kept.
        if (const std::optional<QString> gitDir = co_await checking) {
            clearLeftLocks(*gitDir, repository->commonDir, branch);
            qCInfo(TolvaLogger::brain, "Daemon works on in %s", qUtf8Printable(path));
            co_return checkout;
        }
        QCoro::Task<> removing = remove(repository->top, path);
        co_await removing;
    }
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent)) {
        co_return std::unexpected(QStringLiteral("the folder %1 could not be made").arg(parent));
    }
    // The full ref name makes only a branch count; a tag of the same name does not. A missing
    // branch shows as a failed call, which selects the form with -b below. HEAD is there the
    // user's current commit, since git runs in the repository's top.
    QCoro::Task<std::optional<QString>> known =
        git_.runChecked({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                         QStringLiteral("refs/heads/") + branch},
                        repository->top, untilDone());
    // A branch that exists is checked out as it stands: its commits stay.
    const QStringList adding = co_await known ? QStringList{QStringLiteral("worktree"),
                                                            QStringLiteral("add"),
                                                            QStringLiteral("--quiet"),
                                                            QStringLiteral("--"),
                                                            path,
                                                            branch}
                                              : QStringList{QStringLiteral("worktree"),
                                                            QStringLiteral("add"),
                                                            QStringLiteral("--quiet"),
                                                            QStringLiteral("-b"),
                                                            branch,
                                                            QStringLiteral("--"),
                                                            path,
                                                            QStringLiteral("HEAD")};
    QCoro::Task<std::optional<QString>> making =
        git_.runChanging(adding, repository->top, {parent}, untilDone());
    // git refuses a branch that another work tree has checked out, so this is an expected way to
    // fail.
    if (!co_await making) {
        co_return std::unexpected(
            QStringLiteral("git could not make a work tree of %1 (is it checked out elsewhere?)")
                .arg(branch));
    }
    qCInfo(TolvaLogger::brain, "Daemon made its work tree %s on %s", qUtf8Printable(path),
           qUtf8Printable(branch));
    co_return checkout;
}

QCoro::Task<> DaemonWorkspace::release(Checkout checkout) {
    // The whole tree counts but its .tolva, which the chat writes itself (the
    // activity log of the run).
    QCoro::Task<std::optional<QString>> status =
        git_.runChecked({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--"),
                         QStringLiteral(":/"), QStringLiteral(":(exclude).tolva")},
                        checkout.workTree, untilDone());
    const std::optional<QString> listed = co_await status;
    // A status that could not be read counts as changed, so in doubt the tree stays. Untracked
    // files are listed and keep it too; ignored files are not listed and go with the tree.
    if (!listed || !listed->trimmed().isEmpty()) {
        qCInfo(TolvaLogger::brain, "Daemon left its uncommitted work in %s",
               qUtf8Printable(checkout.workTree));
        co_return;
    }
    // --force is needed even for a clean tree, because git refuses to remove one with untracked
    // files and .tolva may be just that. The command deletes the folder and git's entry for it,
    // not the branch.
    QCoro::Task<std::optional<QString>> removing =
        git_.runChanging({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"),
                          QStringLiteral("--"), checkout.workTree},
                         checkout.repositoryTop, {QFileInfo(checkout.workTree).absolutePath()}, untilDone());
    // A failed removal is only logged, and the run's result does not change. The next prepare()
    // for this goal finds the tree and checks it again.
    if (!co_await removing) {
        qCWarning(TolvaLogger::brain, "Daemon could not remove its work tree %s",
                  qUtf8Printable(checkout.workTree));
    }
}

} // namespace tolva
