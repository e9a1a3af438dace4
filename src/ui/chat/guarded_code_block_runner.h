#pragma once

#include "tools/exec/guarded_command_executor.h"
#include "ui/chat/code_block_actions.h"

#include <functional>

namespace tolva {

// Runs a confirmed block the way the agent's run_command runs a line: the same
// executor with the same policy file, conscience check, runner and history, in
// the project folder. The user has just seen and confirmed the exact line, so
// that confirmation answers the policy's prompt and nobody is asked twice; a
// policy that refuses the line still refuses it.
class GuardedCodeBlockRunner final : public CodeBlockRunner {
public:
    // `projectFolder` gives the open project's folder, empty when there is none;
    // the lines then run in the home folder.
    GuardedCodeBlockRunner(GuardedCommandServices services, std::function<QString()> projectFolder);

    QString workingDirectory() const override;
    QCoro::Task<CodeRunResult> run(QString code, CancellationToken cancellation) override;

private:
    GuardedCommandServices services_;
    std::function<QString()> projectFolder_;
};

} // namespace tolva
