#include "engine/child_process_git_runner.h"

#include "os/program_paths.h"
#include "tools/exec/child_process.h"

namespace tolva {

namespace {

// A plain function, not a capturing lambda: the coroutine keeps its own copies.
QCoro::Task<std::expected<ChildOutcome, QString>> runGit(QStringList arguments, QString folder, Clock& clock,
                                                         CancellationToken cancellation) {
    const std::optional<QString> git = ProgramPaths::shared().resolve(QStringLiteral("git"));
    if (!git) {
        co_return std::unexpected(QStringLiteral("git was not found"));
    }
    ChildCommand command{
        .program = *git,
        .arguments = std::move(arguments),
        .workingDirectory = std::move(folder),
        .timeout = ChildProcessGitRunner::kTimeout,
        .gracePeriod = std::chrono::seconds(2),
    };
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<std::expected<ChildOutcome, QString>> child =
        runChild(std::move(command), clock, std::move(cancellation));
    co_return co_await child;
}

} // namespace

QCoro::Task<QString> ChildProcessGitRunner::run(QStringList arguments, QString folder,
                                                CancellationToken cancellation) {
    QCoro::Task<std::expected<ChildOutcome, QString>> child =
        runGit(std::move(arguments), std::move(folder), clock_, std::move(cancellation));
    const auto outcome = co_await child;
    // A history cut short would be read as complete; a stopped run gives nothing.
    if (!outcome || outcome->cancelled || outcome->timedOut) {
        co_return QString();
    }
    // Past the capture bound only the head is used: it holds the newest commits.
    co_return outcome->standardOutput.head();
}

QCoro::Task<std::optional<QString>> ChildProcessGitRunner::runChecked(QStringList arguments, QString folder,
                                                                      CancellationToken cancellation) {
    QCoro::Task<std::expected<ChildOutcome, QString>> child =
        runGit(std::move(arguments), std::move(folder), clock_, std::move(cancellation));
    const auto outcome = co_await child;
    if (!outcome || outcome->cancelled || outcome->timedOut || outcome->signalled || outcome->status != 0) {
        co_return std::nullopt;
    }
    co_return outcome->standardOutput.head();
}

ChildProcessGitRunner& ChildProcessGitRunner::shared() {
    static ChildProcessGitRunner instance;
    return instance;
}

} // namespace tolva
