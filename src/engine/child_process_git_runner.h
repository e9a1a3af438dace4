#pragma once

#include "brain/git_command_runner.h"
#include "os/clock.h"

#include <chrono>

namespace tolva {

// Runs git as a child process (found through the program-path table) with an
// argument vector and no shell, for the brain's history readers. Stateless, so
// one shared instance serves everyone.
class ChildProcessGitRunner final : public GitCommandRunner {
public:
    // A history read that takes longer is stopped: a run waiting for it must not
    // hang on a stuck repository.
    static constexpr Clock::Duration kTimeout = std::chrono::seconds(60);

    explicit ChildProcessGitRunner(Clock& clock = Clock::system()) : clock_(clock) {}

    QCoro::Task<QString> run(QStringList arguments, QString folder, CancellationToken cancellation) override;
    QCoro::Task<std::optional<QString>> runChecked(QStringList arguments, QString folder,
                                                   CancellationToken cancellation) override;

    static ChildProcessGitRunner& shared();

private:
    Clock& clock_;
};

} // namespace tolva
