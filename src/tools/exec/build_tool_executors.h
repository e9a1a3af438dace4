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

// One program a project command tries, with its fixed arguments.
struct ProjectCommandStep {
    QString program;
    QStringList arguments;
    // A node package's program, which runs only when installed in a node_modules/.bin
    // folder at or above the folder (as npx --no-install finds it): the project
    // chooses what runs.
    bool fromNodeModules = false;
    // What the project decides of the run, for the approval, from the folder.
    QString (*decidedBy)(const QString& folder) = nullptr;
};

// The command for one kind of project, recognised by a marker entry in the
// folder (none: every folder). A tolerant command drops the tools' errors and
// always succeeds, trying its steps in turn; the others run their one step.
struct ProjectCommand {
    QString marker;
    QList<ProjectCommandStep> steps;
    bool tolerant = false;
    // Beside the marker, what the folder must hold for the command to apply (a
    // Makefile's target); none: the marker alone.
    bool (*applies)(const QString& folder) = nullptr;
};

// run_build, run_tests, run_linter and run_format: a command line the model gives
// runs as run_command runs one; else the folder's project kind picks a fixed
// command, whose programs are found through ProgramPaths (a node package's in
// node_modules/.bin), so a missing one says "Error: <name> is not installed"
// instead of passing for a clean run. Each program the command may start is a
// start the dispatcher's gate judges, with what the project decides of it (its
// Makefile, its package.json script, its conftest.py files ...), and only the
// judged programs run.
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
    // The answer with how the command ended: a test suite that fails is a
    // non-zero exit, a tool that is missing or a project not recognised no run.
    QCoro::Task<ToolResult> executeForResult(QJsonObject arguments, ToolContext context) override;
    std::optional<Starts> plannedStarts(const QJsonObject& arguments,
                                        const ToolContext& context) const override;

    static Kind build();
    static Kind tests();
    static Kind linter();
    static Kind formatter();

private:
    // The command line the call gives, when it counts.
    std::optional<QString> givenCommand(const ToolArguments& arguments) const;
    // Where the command line runs, and where the project is examined.
    QString lineFolder(const ToolArguments& arguments, const ToolContext& context) const;
    QString examinedFolder(const ToolArguments& arguments, const ToolContext& context) const;
    // The command the folder's project kind picks, if any.
    const ProjectCommand* recognised(const QString& folder) const;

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
