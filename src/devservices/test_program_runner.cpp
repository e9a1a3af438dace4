/*
 * Has a test program's start judged first, then runs it as a one-program script through a process
 * runner confined to one folder.
 */
#include "devservices/test_program_runner.h"

#include "tools/exec/process_runner.h"
#include "tools/exec/program_script.h"

namespace tolva {

namespace {

class UnavailableRunner final : public TestProgramRunner {
public:
    QCoro::Task<ToolResult> run(ProgramStart, int, CancellationToken) override {
        co_return ToolResult::ended(QStringLiteral("Error: running tests is not available here"),
                                    ToolOutcome::refused);
    }
};

} // namespace

TestProgramRunner& TestProgramRunner::unavailable() {
    static UnavailableRunner runner;
    return runner;
}

QCoro::Task<ToolResult> JudgedTestProgramRunner::run(ProgramStart start, int timeoutSeconds,
                                                     CancellationToken cancellation) {
    QCoro::Task<std::optional<ToolResult>> judging = judge_.judge(start, cancellation);
    // An empty answer lets the start go on; a value is the refusal itself, returned before
    // anything is launched.
    if (std::optional<ToolResult> refusal = co_await judging) {
        co_return *std::move(refusal);
    }
    // decidingProject wins over the working directory; with neither set, confinedTo gets an empty
    // path.
    const QString folder = start.decidingProject.value_or(start.workingDirectory.value_or(QString()));
    const ProcessRunner runner = runner_->confinedTo(folder);
    // Test runners report on either stream (XCTest's failures on standard error).
    ProgramScript::Chain line = ProgramScript::chain({start}, false);
    // A redirect at the end of a shell line binds to its last command, which is enough here
    // because the chain holds a single start.
    line.script += QStringLiteral(" 2>&1");
    QCoro::Task<ToolResult> running = ProgramScript::runForResult(
        runner, std::move(line.script), std::move(line.programs), std::move(line.values),
        start.workingDirectory, timeoutSeconds, std::move(cancellation));
    co_return co_await running;
}

} // namespace tolva
