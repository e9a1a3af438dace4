#pragma once

#include "brain/git_command_runner.h"
#include "os/clock.h"
#include "tools/exec/child_process.h"

#include <chrono>
#include <optional>

namespace tolva {

class ProgramJudge;

// Runs git for the autonomous daemon and the history readers (the temporal
// analysis, the regression tracker) as every program a tool starts is run:
// each start is first judged by the user's exec-approvals policy (refused, or
// put to the user, as the policy says), then confined to the folder it works
// in, its project (with the folders a change names beside it), with the
// filtered environment. Reads take git's read-only options; a change runs no
// hook and no configured monitor, and no run reaches a transport. A start the
// policy refuses, or that fails, reports failure. Both must outlive the runner.
// GUI thread.
class GatedGitRunner final : public GitCommandRunner {
public:
    static constexpr Clock::Duration kTimeout = std::chrono::seconds(120);

    GatedGitRunner(const ProgramJudge& judge, Clock& clock) : judge_(&judge), clock_(clock) {}
    // With no judge yet: every start is refused until judgeBy() names one. For
    // the application's history readers, made before the gate whose judge
    // decides their starts.
    explicit GatedGitRunner(Clock& clock) : clock_(clock) {}
    void judgeBy(const ProgramJudge& judge) { judge_ = &judge; }

    QCoro::Task<QString> run(QStringList arguments, QString folder, CancellationToken cancellation) override;
    QCoro::Task<std::optional<QString>> runChecked(QStringList arguments, QString folder,
                                                   CancellationToken cancellation) override;
    QCoro::Task<std::optional<QString>> runChanging(QStringList arguments, QString folder,
                                                    QStringList alsoWritable,
                                                    CancellationToken cancellation) override;

private:
    // git's outcome once judged and run; none when refused or not started.
    QCoro::Task<std::optional<ChildOutcome>> start(QStringList arguments, QString folder, bool changes,
                                                   QStringList alsoWritable, CancellationToken cancellation);

    const ProgramJudge* judge_ = nullptr;
    Clock& clock_;
};

} // namespace tolva
