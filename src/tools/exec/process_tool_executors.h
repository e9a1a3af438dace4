#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/guarded_command_executor.h"
#include "tools/exec/process_runner.h"
#include "tools/exec/synchronous_tool_executor.h"
#include "tools/tool_executor.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tolva {

// run_background: a command line the model writes, judged as run_command's are,
// started as run_command starts it (no start-up file, run_command's environment)
// and left running; the answer is its process id. Nothing of it is kept.
class RunBackgroundExecutor final : public ToolExecutor {
public:
    explicit RunBackgroundExecutor(std::shared_ptr<GuardedCommandExecutor> commandLines)
        : commandLines_(std::move(commandLines)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
    std::optional<Starts> plannedStarts(const QJsonObject& arguments,
                                        const ToolContext& context) const override;

private:
    std::shared_ptr<GuardedCommandExecutor> commandLines_;
};

// A system program run with a vector the call's arguments make, its answer
// shaped by the tool: kill_process, which, list_processes, disk_usage and
// list_network_interfaces.
class SystemProgramExecutor final : public ToolExecutor {
public:
    struct Run {
        QString program;
        QStringList arguments;
        std::optional<qsizetype> stdoutLimitLines;
    };
    // The run for a call, or the answer that refuses it.
    using Plan = std::function<std::expected<Run, QString>(const ToolArguments&, const ToolContext&)>;
    // The tool's answer from the runner's.
    using Shape = std::function<QString(const QString& output, const ToolArguments&)>;

    SystemProgramExecutor(std::shared_ptr<const ProcessRunner> runner, Plan plan, Shape shape = {})
        : runner_(std::move(runner)), plan_(std::move(plan)), shape_(std::move(shape)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
    Plan plan_;
    Shape shape_;
};

// get_env: one variable ("name"), or the common ones that are set, long values cut
// to 120 characters; values of secret-looking names are masked as list_env masks.
class GetEnvExecutor final : public SynchronousToolExecutor {
public:
    using EnvironmentSource = std::function<QProcessEnvironment()>;
    explicit GetEnvExecutor(EnvironmentSource environment = &QProcessEnvironment::systemEnvironment)
        : environment_(std::move(environment)) {}
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;

private:
    EnvironmentSource environment_;
};

// get_cwd: the project folder in standard form, else the process's current folder.
class GetCwdExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// get_system_info: the operating system's name, the host name and the number of
// processors, one line each.
class GetSystemInfoExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// The lines of list_processes: ps's listing without its header, those holding
// `filter` in any case when it is not empty, the first `limit` (0 when negative).
QString processListing(const QString& output, const QString& filter, qint64 limit);

// The lines of list_network_interfaces: each interface's first line and its IPv4
// address lines, at most 60.
QString interfaceListing(const QString& output);

// Serves run_background (with `commandLines`; left out without it), kill_process,
// which, list_processes, disk_usage, list_network_interfaces, get_env, get_cwd and
// get_system_info in `table`. Gives the names that were already served and so
// kept their executors.
QStringList registerProcessTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner,
                                 std::shared_ptr<GuardedCommandExecutor> commandLines);

} // namespace tolva
