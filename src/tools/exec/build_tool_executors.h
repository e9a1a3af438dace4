#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/guarded_command_executor.h"
#include "tools/exec/process_runner.h"
#include "tools/tool_executor.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace tolva {

// One program a project command tries, as the fixed text of its arguments.
struct ProjectCommandStep {
    QString program;
    QString arguments;
    // For npx rows: the tool that must be in a node_modules/.bin folder at or above
    // the folder, since npx runs only what is installed (--no-install).
    QString localTool = {};
};

// The command for one kind of project, recognised by a marker entry in the
// folder (none: every folder). A tolerant command drops the tools' errors and
// always succeeds, trying its steps in turn; the others run their one step.
struct ProjectCommand {
    QString marker;
    QList<ProjectCommandStep> steps;
    bool tolerant = false;
};

// run_build, run_tests, run_linter and run_format: a command line the model gives
// runs as run_command would run it (conscience, policy, prompt, history); else
// the folder's project kind picks a fixed command, whose programs are found
// through ProgramPaths, so a missing one says "Error: <name> is not installed"
// instead of passing for a clean run.
class ProjectCommandExecutor final : public ToolExecutor {
public:
    struct Kind {
        // Tried from the top; the first whose marker is present wins.
        QList<ProjectCommand> commands;
        int timeoutSeconds;
        // The answer when no marker is present.
        QString noProjectText;
        // run_linter and run_format look at the folder "path" names (its parent
        // when it is no folder) instead of the project folder.
        bool examinesTarget = false;
        // run_linter runs a given command there too; run_format in the project.
        bool commandInTarget = false;
        // run_format hands on any non-empty command; the others ignore a blank one.
        bool blankCommandCounts = false;
    };

    ProjectCommandExecutor(std::shared_ptr<const ProcessRunner> runner,
                           std::shared_ptr<GuardedCommandExecutor> commandLines, Kind kind)
        : runner_(std::move(runner)), commandLines_(std::move(commandLines)), kind_(std::move(kind)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

    static Kind build();
    static Kind tests();
    static Kind linter();
    static Kind formatter();

private:
    std::shared_ptr<const ProcessRunner> runner_;
    std::shared_ptr<GuardedCommandExecutor> commandLines_;
    Kind kind_;
};

// Serves run_build, run_tests, run_linter and run_format in `table`; the
// commands the model writes go through `commandLines`. Gives the names that were
// already served and so kept their executors.
QStringList registerBuildTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner,
                               std::shared_ptr<GuardedCommandExecutor> commandLines);

} // namespace tolva
