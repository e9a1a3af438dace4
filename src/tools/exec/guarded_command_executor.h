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
    // The environment the child's filtered one is made from.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// Serves "run_command" and "system_run": runs a whole command line in a login
// shell once the conscience check, the user's exec-approvals policy and, where the
// policy says so, the user have let it through. The policy judges the program of
// the first word, found on the PATH the login shell builds; a line with shell
// control syntax counts as matching no entry, so only a policy that allows
// everything, or the user, lets it run. Every decision is recorded once.
class GuardedCommandExecutor final : public ToolExecutor {
public:
    explicit GuardedCommandExecutor(GuardedCommandServices services);

    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    void record(const QString& command, const QString& resolvedPath, bool allowed) const;

    GuardedCommandServices services_;
};

} // namespace tolva
