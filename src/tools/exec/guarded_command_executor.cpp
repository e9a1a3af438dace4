#include "tools/exec/guarded_command_executor.h"

#include "core/exec_approvals.h"
#include "tools/exec/shell_environment.h"
#include "tools/exec/tool_arguments.h"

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
    std::optional<QString> workingDirectory;
    if (const std::optional<QString> cwd = args.text(u"cwd")) {
        workingDirectory = ShellEnvironment::expandingTilde(*cwd);
    }
    const int timeout = timeoutSeconds(args);
    const CancellationToken& cancellation = context.cancellation;

    // The program is looked up where the shell will look, so the one judged is the
    // one that runs.
    const QProcessEnvironment environment = ShellEnvironment::filteredForSystemRun(services_.environment);
    QCoro::Task<std::optional<QString>> searching =
        services_.runner->loginSearchPath(environment, workingDirectory, cancellation);
    const std::optional<QString> searchPath = co_await searching;
    const QString resolvedPath = ShellEnvironment::resolveExecutablePath(
        *command, searchPath.value_or(QString::fromLatin1(ShellEnvironment::kFallbackSearchPath)));

    QCoro::Task<std::optional<QString>> judging =
        services_.conscience.get().refusal(QStringLiteral("system_run"), *command);
    if (std::optional<QString> refusal = co_await judging) {
        co_return *std::move(refusal);
    }

    const ExecApprovalsConfig policy = ExecApprovalsStorage::load(services_.policyPath);
    // A line that can run more than its first program matches no entry: an entry
    // names one program, not what a pipe or list adds to it.
    const QString judgedPath = ShellEnvironment::hasControlSyntax(*command) ? QString() : resolvedPath;
    switch (ExecApprovalsStorage::decide(policy, judgedPath)) {
    case ExecPolicyDecision::refuse:
        record(*command, resolvedPath, false);
        co_return ExecApprovalsStorage::policyRefusalMessage(resolvedPath);
    case ExecPolicyDecision::prompt: {
        QCoro::Task<SystemRunApprovalResponse> asking =
            services_.approver->request(*command, resolvedPath, cancellation);
        const SystemRunApprovalResponse answer = co_await asking;
        // A run stopped while it waited never runs the command, whatever came back.
        if (answer == SystemRunApprovalResponse::deny || cancellation.isCancelled()) {
            record(*command, resolvedPath, false);
            co_return ExecApprovalsStorage::userDenialMessage(resolvedPath);
        }
        if (answer == SystemRunApprovalResponse::allowAlways) {
            // Read again: entries that other calls added meanwhile are kept. A failed
            // write is logged by the store; the command still runs and asks next time.
            const ExecApprovalsConfig current = ExecApprovalsStorage::load(services_.policyPath);
            (void)ExecApprovalsStorage::save(ExecApprovalsStorage::addingAlwaysAllow(current, resolvedPath),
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
