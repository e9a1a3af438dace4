#pragma once

#include "os/clock.h"
#include "tools/dispatch/dispatch_gates.h"
#include "tools/exec/guarded_command_runner.h"
#include "tools/exec/system_run_approver.h"
#include "tools/exec/tool_arguments.h"
#include "tools/tool_executor.h"

#include <QProcessEnvironment>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

// What the guarded command tools work with.
struct GuardedCommandServices {
    std::shared_ptr<const GuardedCommandRunner> runner;
    std::shared_ptr<SystemRunApprover> approver;
    std::reference_wrapper<ConscienceCheck> conscience = ConscienceCheck::approveAll();
    // The exec-approvals file; read afresh on every call.
    QString policyPath;
    std::reference_wrapper<const Clock> clock = Clock::system();
    // The environment the child's filtered one, and its search path, are made from.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// Serves "run_command" and "system_run": runs a whole command line in a login
// shell once the conscience check, the user's exec-approvals policy and, where the
// policy says so, the user have let it through. Nothing starts before that
// decision. The policy judges the program of the first word, found on the PATH the
// shell is then given; a line that an entry for that program cannot speak for
// (GuardedCommandLine) matches no entry, so only a policy that allows everything,
// or the user, lets it run, and "allow always" is neither offered for it nor
// stored. What "allow always" stores is the program's canonical path, so a
// ./build.sh allowed in one project is not allowed in another. The line runs in
// "cwd" (resolved like every path argument), else in the run's project folder.
// Every decision is recorded once.
class GuardedCommandExecutor final : public ToolExecutor {
public:
    explicit GuardedCommandExecutor(GuardedCommandServices services);

    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

    // The gates of execute() alone, for tools that run a model's command line their
    // own way: the conscience check, the policy and, where it says so, the user
    // judge `command` (not blank) as run in `workingDirectory` (absolute; the
    // process's current folder when absent), and the decision is recorded. Starts
    // nothing. Gives the environment the line must then run with, in a login shell,
    // or the answer that refuses it.
    QCoro::Task<std::expected<QProcessEnvironment, QString>> admit(QString command,
                                                                   std::optional<QString> workingDirectory,
                                                                   CancellationToken cancellation);

    // A line of nothing but spaces and tabs: no gate is asked about it.
    static bool isBlank(const QString& command);
    // Where a tool's command line runs: "cwd" resolved like every path argument,
    // else the run's project folder, else the process's current folder (none).
    static std::optional<QString> workingDirectory(const ToolArguments& arguments, const ToolContext& context);

private:
    void record(const QString& command, const QString& resolvedPath, bool allowed) const;

    GuardedCommandServices services_;
};

} // namespace tolva
