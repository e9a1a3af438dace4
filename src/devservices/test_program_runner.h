#pragma once

#include "core/cancellation_token.h"
#include "tools/gate/program_judge.h"
#include "tools/judged_call.h"
#include "tools/tool_result.h"

#include <QCoroTask>
#include <memory>

namespace tolva {

class ProcessRunner;

// How the tests panel starts a test program. A project's tests run what its
// files say (conftest.py, CTestTestfile.cmake, package.json scripts, build.rs):
// the start is the user's exec policy's to judge, as every start of the agent's
// is, and runs confined to the project. GUI thread only.
class TestProgramRunner {
public:
    virtual ~TestProgramRunner() = default;

    // The program's answer with how it ended; a refusal or the user's no
    // (ToolOutcome::refused, denied) when the policy stopped it.
    virtual QCoro::Task<ToolResult> run(ProgramStart start, int timeoutSeconds,
                                        CancellationToken cancellation) = 0;

    // Starts nothing: every start is refused as not available.
    static TestProgramRunner& unavailable();
};

// The application's: each start judged by the same program judge as the agent's
// calls, then run as run_tests runs its programs, by the tools' runner confined
// to the start's project.
class JudgedTestProgramRunner final : public TestProgramRunner {
public:
    // `judge` must outlive the runner.
    JudgedTestProgramRunner(const ProgramJudge& judge, std::shared_ptr<const ProcessRunner> runner)
        : judge_(judge), runner_(std::move(runner)) {}

    QCoro::Task<ToolResult> run(ProgramStart start, int timeoutSeconds,
                                CancellationToken cancellation) override;

private:
    const ProgramJudge& judge_;
    std::shared_ptr<const ProcessRunner> runner_;
};

} // namespace tolva
