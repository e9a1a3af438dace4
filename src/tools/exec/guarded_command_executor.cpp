#include "tools/exec/guarded_command_executor.h"

#include "core/exec_approvals.h"
#include "tools/exec/guarded_command_line.h"
#include "tools/exec/shell_environment.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QDir>
#include <QJsonObject>

#include <algorithm>
#include <limits>
#include <utility>

namespace tolva {

namespace {

constexpr int kDefaultTimeoutSeconds = 60;

bool isBlank(const QString& text) {
    return std::ranges::all_of(text, [](QChar c) { return c == u' ' || c == u'\t'; });
}

int timeoutSeconds(const ToolArguments& arguments) {
    std::optional<qint64> seconds = arguments.wholeNumber(u"timeout_seconds");
    if (!seconds) {
        seconds = arguments.wholeNumber(u"timeout");
    }
    if (!seconds) {
        return kDefaultTimeoutSeconds;
    }
    return static_cast<int>(std::clamp<qint64>(*seconds, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

} // namespace

GuardedCommandExecutor::GuardedCommandExecutor(GuardedCommandServices services) : services_(std::move(services)) {}

QCoro::Task<QString> GuardedCommandExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments args(std::move(arguments));
    const std::optional<QString> command = args.text(u"command");
    if (!command || isBlank(*command)) {
        co_return QStringLiteral("Error: missing or empty command");
    }
    // A folder given is taken like every path argument; without one the line runs
    // in the run's project folder, as the tool's description promises.
    std::optional<QString> workingDirectory;
    if (const std::optional<QString> cwd = args.text(u"cwd")) {
        workingDirectory = ToolPaths::resolvePath(*cwd, context.workingDirectory);
    } else if (!context.workingDirectory.isEmpty()) {
        workingDirectory = ToolPaths::resolvePath(QString(), context.workingDirectory);
    }
    const int timeout = timeoutSeconds(args);
    const CancellationToken& cancellation = context.cancellation;

    // Judged without starting anything: the program is found on the PATH the shell
    // will be given, and the login shell (whose start-up files run first) starts
    // only once the line is allowed.
    const QProcessEnvironment environment = ShellEnvironment::forGuardedShell(services_.environment);
    const GuardedProgram program =
        GuardedCommandLine::judge(*command, environment.value(QStringLiteral("PATH")),
                                  workingDirectory.value_or(QDir::currentPath()));
    const QString& resolvedPath = program.resolvedPath;

    QCoro::Task<std::optional<QString>> judging =
        services_.conscience.get().refusal(QStringLiteral("system_run"), *command);
    if (std::optional<QString> refusal = co_await judging) {
        co_return *std::move(refusal);
    }

    const ExecApprovalsConfig policy = ExecApprovalsStorage::load(services_.policyPath);
    switch (ExecApprovalsStorage::decide(policy, program.coveredPath.value_or(QString()))) {
    case ExecPolicyDecision::refuse:
        record(*command, resolvedPath, false);
        co_return ExecApprovalsStorage::policyRefusalMessage(resolvedPath);
    case ExecPolicyDecision::prompt: {
        // "Always" is offered only where an entry could speak for the line.
        QCoro::Task<SystemRunApprovalResponse> asking =
            services_.approver->request(*command, resolvedPath, program.isCoverable(), cancellation);
        const SystemRunApprovalResponse answer = co_await asking;
        // A run stopped while it waited never runs the command, whatever came back.
        if (answer == SystemRunApprovalResponse::deny || cancellation.isCancelled()) {
            record(*command, resolvedPath, false);
            co_return ExecApprovalsStorage::userDenialMessage(resolvedPath);
        }
        // For a line no entry could cover, "always" runs it this once and stores
        // nothing: an entry for its first program would not have been asked about.
        if (answer == SystemRunApprovalResponse::allowAlways && program.canonicalPath) {
            // Read again: entries that other calls added meanwhile are kept. A failed
            // write is logged by the store; the command still runs and asks next time.
            const ExecApprovalsConfig current = ExecApprovalsStorage::load(services_.policyPath);
            (void)ExecApprovalsStorage::save(ExecApprovalsStorage::addingAlwaysAllow(current, *program.canonicalPath),
                                             services_.policyPath);
        }
        break;
    }
    case ExecPolicyDecision::run:
        break;
    }

    record(*command, resolvedPath, true);
    QCoro::Task<QString> running = services_.runner->runShellCommandWithEnvironment(
        *command, std::move(workingDirectory), timeout, environment, cancellation);
    co_return co_await running;
}

void GuardedCommandExecutor::record(const QString& command, const QString& resolvedPath, bool allowed) const {
    services_.approver->record(SystemRunHistoryEntry::make(command, resolvedPath, allowed, services_.clock.get()));
}

} // namespace tolva
