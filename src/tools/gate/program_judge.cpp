#include "tools/gate/program_judge.h"

#include "core/exec_approvals.h"
#include "tools/exec/command_confinement.h"

#include <QFileInfo>
#include <QStringList>

namespace tolva {

namespace {

// One argument as a reader takes it apart again: quoted when it holds a blank or
// a quote, or is empty.
QString shownArgument(const QString& argument) {
    const bool plain = !argument.isEmpty() && std::ranges::none_of(argument, [](QChar c) {
        return c.isSpace() || c == u'\'' || c == u'"' || c == u'\\';
    });
    if (plain) {
        return argument;
    }
    QString quoted = argument;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

QString ProgramJudge::shownProgram(const ProgramStart& start) {
    return start.canonicalPath.value_or(start.program);
}

QString ProgramJudge::shownCommand(const ProgramStart& start) {
    // Said where the user decides, so a yes is given knowing what it may cost.
    const QString unconfined = CommandConfinement::shared().approvalNote();
    if (start.commandLine) {
        return *start.commandLine + unconfined;
    }
    QStringList words{start.program};
    for (const QString& argument : start.arguments) {
        words.append(shownArgument(argument));
    }
    QString text = words.join(u' ');
    if (start.workingDirectory) {
        text += QStringLiteral("\nin ") + *start.workingDirectory;
    }
    if (!start.decidedBy.isEmpty()) {
        text += u'\n' + start.decidedBy.left(1).toUpper() + start.decidedBy.mid(1) + u'.';
    }
    return text + unconfined;
}

QCoro::Task<std::expected<ProgramJudge::Allowance, ToolResult>>
ProgramJudge::allowance(ProgramStart start, bool offersUnconfinedOnce, CancellationToken cancellation) const {
    const QString program = shownProgram(start);
    const ExecApprovalsConfig policy = ExecApprovalsStorage::load(services_.policyPath);
    Allowance allowance;
    switch (ExecApprovalsStorage::decide(policy, start.coveredPath.value_or(QString()))) {
    case ExecPolicyDecision::refuse:
        record(start, false);
        co_return std::unexpected(ToolResult::refused(ExecApprovalsStorage::policyRefusalMessage(program)));
    case ExecPolicyDecision::prompt: {
        const SystemRunApprovalOffers offers{
            // "Always" only where an entry could speak for the start.
            .alwaysAllow = start.coveredPath && start.canonicalPath,
            // Only where there is a confinement to lift.
            .unconfinedOnce = offersUnconfinedOnce && CommandConfinement::shared().confines(),
        };
        QCoro::Task<SystemRunApprovalResponse> asking =
            services_.approver->request(shownCommand(start), program, offers, cancellation);
        const SystemRunApprovalResponse answer = co_await asking;
        // A run stopped while it waited never starts the program, whatever came back.
        if (answer == SystemRunApprovalResponse::deny || cancellation.isCancelled()) {
            record(start, false);
            co_return std::unexpected(ToolResult::denied(ExecApprovalsStorage::userDenialMessage(program)));
        }
        if (answer == SystemRunApprovalResponse::allowAlways && offers.alwaysAllow) {
            // Read again: entries that other calls added meanwhile are kept. A failed
            // write is logged by the store; the program still runs and asks next time.
            const ExecApprovalsConfig current = ExecApprovalsStorage::load(services_.policyPath);
            (void)ExecApprovalsStorage::save(
                ExecApprovalsStorage::addingAlwaysAllow(current, *start.canonicalPath), services_.policyPath);
        }
        // Nothing is written for it: the next start is judged and confined afresh.
        allowance.unconfinedOnce =
            answer == SystemRunApprovalResponse::runUnconfinedOnce && offers.unconfinedOnce;
        break;
    }
    case ExecPolicyDecision::run:
        break;
    }
    record(start, true, allowance.unconfinedOnce);
    co_return allowance;
}

QCoro::Task<std::optional<ToolResult>> ProgramJudge::judge(ProgramStart start,
                                                           CancellationToken cancellation) const {
    QCoro::Task<std::expected<Allowance, ToolResult>> judging =
        allowance(std::move(start), false, std::move(cancellation));
    std::expected<Allowance, ToolResult> allowed = co_await judging;
    if (!allowed) {
        co_return std::move(allowed).error();
    }
    co_return std::nullopt;
}

void ProgramJudge::record(const ProgramStart& start, bool allowed, bool unconfined) const {
    SystemRunHistoryEntry entry =
        SystemRunHistoryEntry::make(shownCommand(start), shownProgram(start), allowed, services_.clock.get());
    entry.unconfined = unconfined;
    services_.approver->record(std::move(entry));
}

} // namespace tolva
