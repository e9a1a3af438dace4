#include "tools/gate/program_judge.h"

#include "sandbox/sandbox.h"
#include "tools/dispatch/approval_text.h"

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

// The command itself: a command line as the model wrote it, else the program
// with its arguments.
QString commandText(const ProgramStart& start) {
    if (start.commandLine) {
        return *start.commandLine;
    }
    QStringList words{start.program};
    for (const QString& argument : start.arguments) {
        words.append(shownArgument(argument));
    }
    return words.join(u' ');
}

// Where it runs and what a file of the project decides of it.
QString circumstances(const ProgramStart& start) {
    QString text;
    if (start.workingDirectory) {
        text += QStringLiteral("\nin ") + *start.workingDirectory;
    }
    if (!start.decidedBy.isEmpty()) {
        text += u'\n' + start.decidedBy.left(1).toUpper() + start.decidedBy.mid(1) + u'.';
    }
    return text;
}

} // namespace

QString ProgramJudge::shownProgram(const ProgramStart& start) {
    return start.canonicalPath.value_or(start.program);
}

QString ProgramJudge::shownCommand(const ProgramStart& start) {
    // What confinement will not enforce is said where the user decides, so a yes
    // is given knowing what it may cost.
    if (start.commandLine) {
        return *start.commandLine + CommandConfinement::shared().approvalNote();
    }
    return commandText(start) + circumstances(start) + CommandConfinement::shared().approvalNote();
}

QString ProgramJudge::promptText(const ProgramStart& start, bool confined) {
    QString text = commandText(start) + circumstances(start);
    if (!confined) {
        return text + QStringLiteral("\nIt runs unconfined, as your own program: the tool hands it to the "
                                     "desktop or to a service.");
    }
    if (CommandConfinement::shared().confines()) {
        return text +
               QStringLiteral("\nIt runs confined: writes outside the project and the temporary folder "
                              "are refused.") +
               CommandConfinement::shared().approvalNote();
    }
    return text + CommandConfinement::shared().approvalNote();
}

// Read at each decision: a policy kept from the last read showed no gain
// (bench/git_tools_bench.cpp, BM_GitStatusToolBesideGit, release, machine
// loaded at once its cores: within the run-to-run spread).
ExecApprovalsConfig ProgramJudge::policy() const {
    return ExecApprovalsStorage::load(services_.policyPath);
}

QCoro::Task<std::expected<ProgramJudge::Allowance, ToolResult>>
ProgramJudge::allowance(ProgramStart start, Asking asking, CancellationToken cancellation) const {
    const QString program = shownProgram(start);
    const ExecApprovalsConfig policy = this->policy();
    Allowance allowance;
    switch (ExecApprovalsStorage::decide(policy, start.coveredPath.value_or(QString()),
                                         start.decidingProject.value_or(QString()))) {
    case ExecPolicyDecision::refuse:
        record(start, false);
        co_return std::unexpected(ToolResult::refused(ExecApprovalsStorage::policyRefusalMessage(program)));
    case ExecPolicyDecision::prompt: {
        // What could hide part of the command from the user is answered for this
        // one run only, and confined.
        const bool plain = !ApprovalText::mayHideText(commandText(start));
        const SystemRunApprovalOffers offers{
            // "Always" only where an entry could speak for the start.
            .alwaysAllow = plain && start.coveredPath && start.canonicalPath,
            // Only where there is a confinement to lift.
            .unconfinedOnce = plain && asking.offersUnconfinedOnce && asking.confined &&
                              CommandConfinement::shared().confines(),
        };
        QCoro::Task<SystemRunApprovalResponse> asked =
            services_.approver->request(promptText(start, asking.confined), program, offers, cancellation);
        const SystemRunApprovalResponse answer = co_await asked;
        // A run stopped while it waited never starts the program, whatever came back.
        if (answer == SystemRunApprovalResponse::deny || cancellation.isCancelled()) {
            record(start, false);
            co_return std::unexpected(ToolResult::denied(ExecApprovalsStorage::userDenialMessage(program)));
        }
        if (answer == SystemRunApprovalResponse::allowAlways && offers.alwaysAllow) {
            // Read again: entries that other calls added meanwhile are kept. A failed
            // write is logged by the store; the program still runs and asks next time.
            // Stored as the start is matched: the program by the name it is started
            // by, for the project whose files decide what it does.
            const ExecApprovalsConfig current = ExecApprovalsStorage::load(services_.policyPath);
            (void)ExecApprovalsStorage::save(ExecApprovalsStorage::addingAlwaysAllow(
                                                 current,
                                                 ExecApprovalsStorage::programEntry(*start.coveredPath),
                                                 start.decidingProject.value_or(QString())),
                                             services_.policyPath);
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
        allowance(std::move(start), Asking{}, std::move(cancellation));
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
