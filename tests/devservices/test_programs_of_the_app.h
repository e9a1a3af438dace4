#pragma once

#include "core/exec_approvals.h"
#include "devservices/test_program_runner.h"
#include "tools/exec/process_runner.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tolva::test {

// What the application starts the panel's programs with: the user's exec policy
// in a file of its own (allowing everything unless a test says otherwise), an
// approver that records what it is asked and says no, and the tools' runner.
class ProgramRunnerOfTheApp {
public:
    class SayingNo final : public SystemRunApprover {
    public:
        QCoro::Task<SystemRunApprovalResponse> request(QString command, QString, SystemRunApprovalOffers,
                                                       CancellationToken) override {
            asked.append(command);
            co_return SystemRunApprovalResponse::deny;
        }
        void record(SystemRunHistoryEntry) override {}
        QStringList asked;
    };

    ProgramRunnerOfTheApp() { policy(ExecSecurityLevel::allow); }
    void policy(ExecSecurityLevel level) const {
        ASSERT_TRUE(ExecApprovalsStorage::save({.security = level, .askOnMiss = true}, policyPath()));
    }
    QString policyPath() const { return folder.filePath(QStringLiteral("exec-approvals.json")); }

    QTemporaryDir folder;
    std::shared_ptr<SayingNo> approver = std::make_shared<SayingNo>();
    ProgramJudge judge{{.approver = approver, .policyPath = policyPath()}};
    JudgedTestProgramRunner runner{judge, std::make_shared<ProcessRunner>()};
};

} // namespace tolva::test
