#pragma once

#include "core/tool_call_status.h"
#include "os/clock.h"
#include "os/clock_lease.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tolva {

// One changed path of git's short status.
struct GitChange {
    enum class ChangeStatus { modified, added, deleted, renamed, untracked, conflicted };

    // The same text as `path`.
    QString id;
    ChangeStatus status = ChangeStatus::modified;
    // As git printed it, relative to the repository's top: quoted names keep their
    // quotes and a rename keeps both names with the arrow between them.
    QString path;
    bool isStaged = false;

    // The parent part of `path` with a trailing "/", or empty.
    QString directory() const;
    // The last component of `path` ("newdir" for "newdir/").
    QString fileName() const;
    // The folder part and the name as a person reads them: git's quoting undone,
    // a rename as "old → new" (the folder shown once when both share it), and
    // tabs, line feeds and other control characters escaped.
    QString shownDirectory() const;
    QString shownName() const;

    bool operator==(const GitChange&) const = default;

    static QString rawValue(ChangeStatus status);
    static std::optional<ChangeStatus> statusFromRaw(const QString& raw);
};

struct GitBranchInfo {
    QString id;
    // As listed; remote-tracking branches keep "remotes/".
    QString name;
    bool isCurrent = false;
    bool isRemote = false;
    // Checked out in another worktree ("+ " in the listing): git refuses to switch to it.
    bool isInOtherWorktree = false;

    bool operator==(const GitBranchInfo&) const = default;
};

// The git state of one folder for the git panel: changes, branches and the last
// twenty commits, and the panel's writes. Every read and write runs git with an
// argument list in the folder. Reads take no optional lock and start no file
// system monitor, so a commit never fails on a refresh's index.lock and a cloned
// repository's config cannot make a refresh run a program. Overlapping refreshes
// may run; only the newest publishes and ends the loading state. A write goes on
// when the service is destroyed (a half-made commit is worse than a late one); its
// refresh is dropped. Used on the main thread only.
class GitService : public QObject {
    Q_OBJECT
public:
    static constexpr Clock::Duration kReadTimeout = std::chrono::seconds(60);
    static constexpr Clock::Duration kWriteTimeout = std::chrono::seconds(120);
    static constexpr Clock::Duration kRemoteTimeout = std::chrono::seconds(600);
    static constexpr Clock::Duration kRefreshDelay = std::chrono::milliseconds(300);

    explicit GitService(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~GitService() override;

    const QList<GitChange>& changes() const { return changes_; }
    const QList<GitBranchInfo>& branches() const { return branches_; }
    const QString& currentBranch() const { return currentBranch_; }
    const QList<GitCommitInfo>& commitLog() const { return commitLog_; }
    bool isLoading() const { return isLoading_; }
    // "git is not installed" while git cannot be found; absent otherwise.
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const QString& suggestedCommitMessage() const { return suggestedCommitMessage_; }
    const QString& workingDirectory() const { return workingDirectory_; }

    // Stores the folder and, when it is not empty, refreshes.
    void setDirectory(const QString& dir);
    void refresh();
    // `path` is a change's `path` from the last refresh; anything else does nothing.
    void stageFile(const QString& path);
    void unstageFile(const QString& path);
    void stageAll();
    // An empty message does nothing; any other goes to git unchanged.
    void commit(const QString& message);
    void checkoutBranch(const QString& name);
    void createBranch(const QString& name);
    void push();
    void pull();

    // The readers of git's output, for tests and benchmarks.
    static QList<GitChange> parseStatus(QStringView output);
    static std::pair<QList<GitBranchInfo>, QString> parseBranches(QStringView output);
    static QList<GitCommitInfo> parseLog(QStringView output);
    static GitChange::ChangeStatus mapStatus(QChar status);
    // The file names behind a status path, C quoting undone: one, or a rename's
    // source and destination.
    static QStringList filesOf(QStringView statusPath);
    // `path` as a pathspec that git reads from the top, letter for letter.
    static QString literalPathspec(const QString& path);

Q_SIGNALS:
    // The lists, the current branch or the error message changed.
    void stateChanged();
    void isLoadingChanged();
    // A write's git has ended (its refresh follows).
    void writeFinished();

private:
    friend struct GitServiceTasks;

    void publish(const QString& status, const QString& branches, const QString& log);
    void runGit(QStringList arguments, Clock::Duration timeout);
    void runUnstage(QStringList files);
    void scheduleRefresh();
    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);
    std::optional<QString> gitProgram();
    const GitChange* changeAt(const QString& path) const;

    Clock& clock_;
    // The git children may outlive the service: they get the clock on lease.
    ClockLeaseHolder lease_;
    QList<GitChange> changes_;
    QList<GitBranchInfo> branches_;
    QString currentBranch_;
    QList<GitCommitInfo> commitLog_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
    QString suggestedCommitMessage_;
    QString workingDirectory_;
    quint64 generation_ = 0;
    // The refreshes that follow writes; destroying one cancels it.
    std::vector<std::unique_ptr<ClockTimer>> pendingRefreshes_;
};

} // namespace tolva
