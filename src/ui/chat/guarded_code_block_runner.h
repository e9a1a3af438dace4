#pragma once

#include "tools/dispatch/dispatch_gates.h"
#include "tools/exec/guarded_command_executor.h"
#include "tools/gate/program_judge.h"
#include "ui/chat/code_block_actions.h"

#include <functional>

namespace tolva {

// Runs a confirmed block the way the agent's run_command runs a line: judged by
// the conscience and the same exec-approvals policy with the same history, and
// run by the same runner, in the project folder. The user has just seen and
// confirmed the exact line, so that confirmation answers the policy's prompt and
// nobody is asked twice; a policy that refuses the line still refuses it.
class GuardedCodeBlockRunner final : public CodeBlockRunner {
public:
    // `projectFolder` gives the open project's folder, empty when there is none;
    // the lines then run in the home folder. `programs` and `conscience` must
    // outlive the runner.
    GuardedCodeBlockRunner(const ProgramJudge& programs, GuardedCommandServices services,
                           ConscienceCheck& conscience, std::function<QString()> projectFolder);

    QString workingDirectory() const override;
    QCoro::Task<CodeRunResult> run(QString code, CancellationToken cancellation) override;

private:
    const ProgramJudge& programs_;
    GuardedCommandServices services_;
    ConscienceCheck& conscience_;
    std::function<QString()> projectFolder_;
};

} // namespace tolva
