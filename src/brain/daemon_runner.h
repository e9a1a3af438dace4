#pragma once

#include "brain/daemon_host.h"
#include "brain/daemon_workspace.h"
#include "brain/git_command_runner.h"
#include "brain/goal_store.h"
#include "os/clock.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>
#include <chrono>
#include <optional>

namespace tolva {

// Works one goal through the host's chat in a checkout of its own: the goal's
// branch "tolva-daemon/<id>" in a work tree the daemon keeps (DaemonWorkspace),
// so the user's checkout never moves. Sends the goal prompt in a new
// conversation working there and waits for the run, at most kTimeLimit; then
// the chat goes back to the user's project, and a work tree left clean is
// removed (its branch keeps the commits).
class DaemonRunner {
public:
    static constexpr Clock::Duration kTimeLimit = std::chrono::seconds(600);

    enum class Outcome {
        // The run ended by itself within the time limit.
        done,
        // No folder, no work tree, a refused send, a stream error, a
        // cancellation or the time limit.
        failed,
        // The chat moved to another folder while the checkout was made:
        // nothing ran there, and the goal is for later.
        skipped,
    };
    struct Result {
        Outcome outcome = Outcome::failed;
        // The daemon's own conversation, once made.
        std::optional<QUuid> conversationId;
    };

    DaemonRunner(GitCommandRunner& git, Clock& clock) : workspace_(git), clock_(clock) {}

    static QString branchName(const Goal& goal) { return DaemonWorkspace::branchName(goal); }
    static QString goalPrompt(const Goal& goal);

    QCoro::Task<Result> run(Goal goal, DaemonHost& host);

private:
    QCoro::Task<DaemonHost::RunEnd> awaitRunEnd(DaemonHost& host, bool& timedOut);

    DaemonWorkspace workspace_;
    Clock& clock_;
};

} // namespace tolva
