#pragma once

#include "core/exec_approvals.h"
#include "engine/gated_git_runner.h"
#include "os/clock.h"
#include "tools/exec/system_run_approver.h"
#include "tools/gate/program_judge.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace tolva::test {

// git as the application's history readers run it: each start judged under
// the exec-approvals policy written at `policyPath` (at `level`), then
// confined. Whoever is asked answers `answer` and keeps what was put to them;
// the history of decisions keeps each start let through.
class HistoryGit {
public:
    class Asked final : public SystemRunApprover {
    public:
        QCoro::Task<SystemRunApprovalResponse> request(QString command, QString, SystemRunApprovalOffers,
                                                       CancellationToken) override {
            commands.append(command);
            co_return answer;
        }
        void record(SystemRunHistoryEntry entry) override {
            if (entry.allowed) {
                started.append(entry.command);
            }
        }

        SystemRunApprovalResponse answer = SystemRunApprovalResponse::deny;
        QStringList commands;
        QStringList started;
    };

    HistoryGit(const QString& policyPath, Clock& clock, ExecSecurityLevel level = ExecSecurityLevel::allow)
        : judge_({.approver = asked_, .policyPath = policyPath, .clock = clock}), runner_(judge_, clock) {
        (void)ExecApprovalsStorage::save({.security = level, .askOnMiss = true}, policyPath);
    }

    GatedGitRunner& runner() { return runner_; }
    Asked& asked() { return *asked_; }

private:
    std::shared_ptr<Asked> asked_ = std::make_shared<Asked>();
    ProgramJudge judge_;
    GatedGitRunner runner_;
};

} // namespace tolva::test
