#include "tools/exec/process_tool_executors.h"

#include "core/graphemes.h"
#include "core/unicode_classes.h"
#include "sandbox/sandbox.h"
#include "tools/exec/child_process.h"
#include "tools/exec/program_script.h"
#include "tools/exec/project_folder.h"
#include "tools/exec/secret_variable_names.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_child.h"
#include "tools/exec/tool_paths.h"

#include <QChar>
#include <QProcess>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <utility>

namespace tolva {

namespace {

using Run = SystemProgramExecutor::Run;
using Planned = std::expected<Run, QString>;

// Letters, marks and digits of any script, and "-", "_", ".", "+": what program
// names are made of, and nothing a path or a shell could make more of.
bool isExecutableName(const QString& name) {
    return std::ranges::all_of(name.toUcs4(), [](char32_t point) {
        return point == U'-' || point == U'_' || point == U'.' || point == U'+' ||
               UnicodeClasses::isLetterMarkOrDigit(point);
    });
}

Planned killPlan(const ToolArguments& arguments, const ToolContext&) {
    const std::optional<qint64> pid = arguments.wholeNumber(u"pid");
    if (!pid) {
        return std::unexpected(QStringLiteral("Error: missing pid"));
    }
    // 0 would signal the application's own process group, -1 every process of
    // the user, the application included.
    if (*pid < 1) {
        return std::unexpected(QStringLiteral("Error: invalid pid"));
    }
    const qint64 signal = arguments.wholeNumber(u"signal").value_or(15);
    return Run{QStringLiteral("kill"), {u'-' + QString::number(signal), QString::number(*pid)}, 10};
}

Planned whichPlan(const ToolArguments& arguments, const ToolContext&) {
    const std::optional<QString> name = arguments.text(u"name");
    if (!name) {
        return std::unexpected(QStringLiteral("Error: missing name"));
    }
    if (!isExecutableName(*name)) {
        return std::unexpected(QStringLiteral("Error: invalid executable name"));
    }
    // A name may begin with "-", which which would take for an option.
    return Run{QStringLiteral("which"), {QStringLiteral("--"), *name}, 10};
}

qint64 processLimit(const ToolArguments& arguments) {
    return std::max<qint64>(arguments.wholeNumber(u"limit").value_or(50), 0);
}

Planned processesPlan(const ToolArguments& arguments, const ToolContext&) {
    return Run{QStringLiteral("ps"),
               {QStringLiteral("-eo"), QStringLiteral("pid,comm")},
               processLimit(arguments) + 100};
}

Planned diskUsagePlan(const ToolArguments& arguments, const ToolContext& context) {
    const std::optional<QString> path = arguments.text(u"path");
    const QString target = path ? ToolPaths::resolvePath(*path, context.workingDirectory)
                                : ProjectFolder::base(context.workingDirectory);
    return Run{QStringLiteral("df"), {QStringLiteral("-h"), target}, 20};
}

Planned interfacesPlan(const ToolArguments&, const ToolContext&) {
    return Run{QStringLiteral("ifconfig"), {}, 200};
}

} // namespace

QString processListing(const QString& output, const QString& filter, qint64 limit) {
    QStringList lines = output.split(u'\n');
    lines.removeFirst();
    if (!filter.isEmpty()) {
        lines.removeIf(
            [&filter](const QString& line) { return !line.contains(filter, Qt::CaseInsensitive); });
    }
    return lines.mid(0, std::max<qint64>(limit, 0)).join(u'\n');
}

QString interfaceListing(const QString& output) {
    constexpr qsizetype kLineCap = 60;
    QStringList kept;
    for (const QString& line : output.split(u'\n')) {
        const bool firstLine = !line.isEmpty() && !line.startsWith(u' ') && !line.startsWith(u'\t');
        QStringView trimmed(line);
        while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t')) {
            trimmed = trimmed.mid(1);
        }
        if (firstLine || trimmed.startsWith(u"inet ")) {
            kept.append(line);
            if (kept.size() == kLineCap) {
                break;
            }
        }
    }
    return kept.join(u'\n');
}

std::optional<ToolExecutor::Starts> RunBackgroundExecutor::plannedStarts(const QJsonObject& arguments,
                                                                         const ToolContext& context) const {
    const ToolArguments read(arguments);
    const std::optional<QString> command = read.text(u"command");
    if (!command || GuardedCommandExecutor::isBlank(*command)) {
        return Starts(std::unexpected(QStringLiteral("Error: missing command")));
    }
    return Starts(QList<ProgramStart>{
        commandLines_->start(*command, GuardedCommandExecutor::workingDirectory(read, context))});
}

QCoro::Task<QString> RunBackgroundExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> command = read.text(u"command");
    if (!command || GuardedCommandExecutor::isBlank(*command)) {
        co_return QStringLiteral("Error: missing command");
    }
    const ProgramStart judged = GuardedCommandExecutor::judgedStart(context).value_or(
        commandLines_->start(*command, GuardedCommandExecutor::workingDirectory(read, context)));
    const std::expected<QStringList, QString> shell = ProgramScript::locate({QStringLiteral("zsh")});
    if (!shell) {
        co_return shell.error();
    }
    // Detached: it leads a session of its own, reads the null device and, once it
    // ends, is no child of the application left to reap. No start-up file runs,
    // as for run_command.
    const std::expected<ToolChild::DetachedChild, QString> started = ToolChild::startDetached(
        shell->first(),
        {QStringLiteral("-f"), QStringLiteral("-c"), GuardedCommandExecutor::judgedLine(judged)},
        judged.workingDirectory, commandLines_->lineEnvironment(), ToolChild::scopeOf(context));
    if (!started) {
        co_return QStringLiteral("Error: ") + started.error();
    }
    if (BackgroundRuns* const runs = commandLines_->backgroundRuns()) {
        // It ends with the run that started it, or with its conversation.
        runs->add(started->pid, started->held, context.conversationId, context.cancellation);
    }
    co_return CommandConfinement::noted(
        QStringLiteral("Started in background. PID: ") + QString::number(started->pid), started->confinement);
}

QCoro::Task<QString> SystemProgramExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::expected<Run, QString> run = plan_(read, context);
    if (!run) {
        co_return run.error();
    }
    const std::expected<QStringList, QString> program = ProgramScript::locate({run->program});
    if (!program) {
        co_return program.error();
    }
    QCoro::Task<QString> running = runner_->runProcess(program->first(), run->arguments, std::nullopt,
                                                       run->stdoutLimitLines, context.cancellation);
    const QString output = co_await running;
    co_return shape_ ? shape_(output, read) : output;
}

QString GetEnvExecutor::run(const ToolArguments& arguments, const ToolContext&) const {
    const QProcessEnvironment environment = environment_();
    if (const std::optional<QString> name = arguments.text(u"name"); name && !name->isEmpty()) {
        return SecretVariableNames::displayedAssignment(*name, environment.value(*name));
    }
    constexpr qsizetype kValueCap = 120;
    static const QStringList common{
        QStringLiteral("PATH"),        QStringLiteral("HOME"),           QStringLiteral("USER"),
        QStringLiteral("SHELL"),       QStringLiteral("LANG"),           QStringLiteral("PWD"),
        QStringLiteral("EDITOR"),      QStringLiteral("GIT_EDITOR"),     QStringLiteral("NODE_ENV"),
        QStringLiteral("VIRTUAL_ENV"), QStringLiteral("RUST_BACKTRACE"),
    };
    QStringList lines;
    for (const QString& name : common) {
        QString value = environment.value(name);
        if (value.isEmpty()) {
            continue;
        }
        if (Graphemes::count(value) > kValueCap) {
            value = Graphemes::prefix(value, kValueCap) + QStringLiteral("\u2026");
        }
        lines.append(SecretVariableNames::displayedAssignment(name, value));
    }
    if (lines.isEmpty()) {
        return QStringLiteral("No common env vars set. Use get_env with name to read a specific variable.");
    }
    return lines.join(u'\n');
}

QString GetCwdExecutor::run(const ToolArguments&, const ToolContext& context) const {
    return ProjectFolder::base(context.workingDirectory);
}

QString GetSystemInfoExecutor::run(const ToolArguments&, const ToolContext&) const {
    return QStringLiteral("OS: %1\nHost: %2\nCores: %3")
        .arg(QSysInfo::prettyProductName(), QSysInfo::machineHostName(),
             QString::number(QThread::idealThreadCount()));
}

QStringList registerProcessTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner,
                                 std::shared_ptr<GuardedCommandExecutor> commandLines) {
    const auto program = [&runner](SystemProgramExecutor::Plan plan,
                                   SystemProgramExecutor::Shape shape = {}) {
        return std::make_shared<SystemProgramExecutor>(runner, std::move(plan), std::move(shape));
    };
    QStringList kept = table.addAll({
        {QStringLiteral("kill_process"), program(killPlan)},
        {QStringLiteral("which"), program(whichPlan)},
        {QStringLiteral("list_processes"),
         program(processesPlan,
                 [](const QString& output, const ToolArguments& arguments) {
                     return processListing(output, arguments.text(u"filter").value_or(QString()),
                                           processLimit(arguments));
                 })},
        {QStringLiteral("disk_usage"), program(diskUsagePlan)},
        {QStringLiteral("list_network_interfaces"),
         program(interfacesPlan,
                 [](const QString& output, const ToolArguments&) { return interfaceListing(output); })},
        {QStringLiteral("get_env"), std::make_shared<GetEnvExecutor>()},
        {QStringLiteral("get_cwd"), std::make_shared<GetCwdExecutor>()},
        {QStringLiteral("get_system_info"), std::make_shared<GetSystemInfoExecutor>()},
    });
    if (commandLines && !table.add(QStringLiteral("run_background"),
                                   std::make_shared<RunBackgroundExecutor>(std::move(commandLines)))) {
        kept.append(QStringLiteral("run_background"));
    }
    return kept;
}

} // namespace tolva
