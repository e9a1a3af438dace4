#pragma once

#include "os/clock.h"
#include "tools/dispatch/dispatch_gates.h"
#include "tools/exec/guarded_command_runner.h"
#include "tools/exec/system_run_approver.h"
#include "tools/tool_executor.h"

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>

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

private:
    void record(const QString& command, const QString& resolvedPath, bool allowed) const;

    GuardedCommandServices services_;
};

} // namespace tolva
