#include "engine/child_process_git_runner.h"

#include "os/program_paths.h"
#include "tools/exec/child_process.h"

namespace tolva {

QCoro::Task<QString> ChildProcessGitRunner::run(QStringList arguments, QString folder,
                                                CancellationToken cancellation) {
    const std::optional<QString> git = ProgramPaths::shared().resolve(QStringLiteral("git"));
    if (!git) {
        co_return QString();
    }
    ChildCommand command{
        .program = *git,
        .arguments = std::move(arguments),
        .workingDirectory = std::move(folder),
        .timeout = kTimeout,
        .gracePeriod = std::chrono::seconds(2),
    };
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<std::expected<ChildOutcome, QString>> child = runChild(std::move(command), clock_, std::move(cancellation));
    const auto outcome = co_await child;
    // A history cut short would be read as complete; a stopped run gives nothing.
    if (!outcome || outcome->cancelled || outcome->timedOut) {
        co_return QString();
    }
    // Past the capture bound only the head is used: it holds the newest commits.
    co_return outcome->standardOutput.head();
}

ChildProcessGitRunner& ChildProcessGitRunner::shared() {
    static ChildProcessGitRunner instance;
    return instance;
}

} // namespace tolva
