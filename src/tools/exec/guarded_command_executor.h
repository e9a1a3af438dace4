#pragma once

#include "tools/exec/background_runs.h"
#include "tools/exec/guarded_command_runner.h"
#include "tools/exec/tool_arguments.h"
#include "tools/tool_executor.h"

#include <QProcessEnvironment>
#include <QString>
#include <memory>
#include <optional>

namespace tolva {

// What the guarded command tools work with.
struct GuardedCommandServices {
    std::shared_ptr<const GuardedCommandRunner> runner;
    // The environment the child's filtered one, and its search path, are made from.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Where run_background's programs are kept until they are to end; none
    // leaves them to run on their own.
    std::shared_ptr<BackgroundRuns> background;
};

// Serves "run_command" and "system_run": runs a whole command line that the
// dispatcher's gate let through. The start it names is the program of the first
// word, found on the PATH the shell is then given (GuardedCommandLine decides
// whether an allowlist entry may speak for the line); the shell runs with no
// start-up file and, for a line an entry could cover, with that program's
// absolute path in place of its first word, so what runs is what was judged.
// The line runs in "cwd" (resolved like every path argument), else in the run's
// project folder.
class GuardedCommandExecutor final : public ToolExecutor {
public:
    explicit GuardedCommandExecutor(GuardedCommandServices services);

    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
    // With how the line ended, which the text alone does not tell.
    QCoro::Task<ToolResult> executeForResult(QJsonObject arguments, ToolContext context) override;
    std::optional<Starts> plannedStarts(const QJsonObject& arguments,
                                        const ToolContext& context) const override;

    // The start of `command` (not blank) run in `workingDirectory` (absolute; the
    // process's current folder when absent).
    ProgramStart start(const QString& command, const std::optional<QString>& workingDirectory) const;
    // The environment a judged line runs with: the filtered one, with the search
    // path the line was judged with.
    QProcessEnvironment lineEnvironment() const;
    // `start`'s line as the shell is to run it.
    static QString judgedLine(const ProgramStart& start);

    // A line of nothing but spaces and tabs: no gate is asked about it.
    static bool isBlank(const QString& command);
    // Where a tool's command line runs: "cwd" resolved like every path argument,
    // else the run's project folder, else the process's current folder (none).
    static std::optional<QString> workingDirectory(const ToolArguments& arguments,
                                                   const ToolContext& context);
    // The judged command-line start of a call, when the dispatcher judged one.
    static std::optional<ProgramStart> judgedStart(const ToolContext& context);
    // Where run_background's programs are kept (GuardedCommandServices::background).
    BackgroundRuns* backgroundRuns() const { return services_.background.get(); }

private:
    GuardedCommandServices services_;
};

} // namespace tolva
