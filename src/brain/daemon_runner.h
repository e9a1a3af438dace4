#pragma once

#include "brain/daemon_host.h"
#include "brain/git_command_runner.h"
#include "brain/goal_store.h"
#include "os/clock.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>
#include <chrono>
#include <optional>

namespace tolva {

// Works one goal through the host's chat on a branch of its own: checks out "tolva-daemon/<id>", sends the
// goal prompt in a new conversation and waits for the run, at most kTimeLimit; then a tree left clean goes
// back to the branch it came from. Git runs through `git` with an argument vector, never a shell.
class DaemonRunner {
public:
    static constexpr Clock::Duration kTimeLimit = std::chrono::seconds(600);
    inline static const QString kBranchPrefix = QStringLiteral("tolva-daemon/");

    enum class Outcome {
        // The run ended by itself within the time limit.
        done,
        // No folder, no branch, a refused send, a stream error, a cancellation or
        // the time limit.
        failed,
    };
    struct Result {
        Outcome outcome = Outcome::failed;
        // The daemon's own conversation, once made.
        std::optional<QUuid> conversationId;
    };

    DaemonRunner(GitCommandRunner& git, Clock& clock) : git_(git), clock_(clock) {}

    static QString branchName(const Goal& goal) { return kBranchPrefix + goal.id; }
    static QString goalPrompt(const Goal& goal);

    // Whether `git status --porcelain` lists anything in `folder` (its .tolva aside); false when git
    // cannot tell (no repository: the checkout then fails on its own). Asked
    // before a run: the user's uncommitted edits would travel onto the branch.
    QCoro::Task<bool> hasUncommittedChanges(QString folder);
    QCoro::Task<Result> run(Goal goal, DaemonHost& host);

private:
    QCoro::Task<std::optional<QString>> currentCheckout(QString folder);
    QCoro::Task<DaemonHost::RunEnd> awaitRunEnd(DaemonHost& host, bool& timedOut);

    GitCommandRunner& git_;
    Clock& clock_;
};

} // namespace tolva
