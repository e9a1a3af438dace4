#pragma once

#include "core/cancellation_token.h"
#include "core/exec_approvals.h"
#include "os/clock.h"
#include "tools/exec/system_run_approver.h"
#include "tools/judged_call.h"
#include "tools/tool_result.h"

#include <QCoroTask>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

// Decides one program start under the user's exec-approvals policy: "deny"
// refuses it, "allow" lets it run, and at "ask" and "allowlist" an entry that
// covers the program lets it run while a miss is put to the user when askOnMiss
// is set (refused otherwise). The user sees the program, its arguments, its
// folder and, where a project file decides what runs, that file; "allow always"
// is offered where an entry could speak for the start and stores the program's
// canonical path. Where the caller offers it and the start would run confined,
// "run unconfined once" is offered too: it lets this one start run without
// confinement and is never remembered. A cancelled run denies what it waited
// for. Every decision is recorded once, in the session's history. Nothing is
// started here.
class ProgramJudge {
public:
    struct Services {
        std::shared_ptr<SystemRunApprover> approver;
        // The exec-approvals file; every decision takes it as it stands.
        QString policyPath;
        std::reference_wrapper<const Clock> clock = Clock::system();
    };

    // What the user is asked with.
    struct Asking {
        // "Run unconfined once" is offered, where the start would run confined.
        bool offersUnconfinedOnce = false;
        // The start runs confined (where confinement is on); else the tool hands
        // it to the desktop or a service, which run it as the user's own.
        bool confined = true;
    };

    // How a start that may go ahead is to run.
    struct Allowance {
        // The user answered "run unconfined once".
        bool unconfinedOnce = false;
    };

    explicit ProgramJudge(Services services) : services_(std::move(services)) {}

    // How `start` may go ahead; else the answer that stops the call, refused by
    // the policy or denied by the user. "Run unconfined once" is put to the
    // user only as `asking` offers it, and only while starts are confined.
    // Neither it nor "allow always" is offered for a command that may hide part
    // of itself from the reader (ApprovalText::mayHideText). "Allow always"
    // stores the program by the name it was found by, for its deciding
    // project only where it has one.
    QCoro::Task<std::expected<Allowance, ToolResult>> allowance(ProgramStart start, Asking asking,
                                                                CancellationToken cancellation) const;
    // allowance() without offering an unconfined run: nothing when `start` may
    // go ahead; else the answer that stops the call.
    QCoro::Task<std::optional<ToolResult>> judge(ProgramStart start, CancellationToken cancellation) const;

    // What the history shows of a start: a command line as the model wrote it;
    // else the program with its arguments, the folder it runs in and what
    // decides what it does.
    static QString shownCommand(const ProgramStart& start);
    // What the prompt shows: the command, the folder it runs in, what a file of
    // the project decides of it and whether it runs confined.
    static QString promptText(const ProgramStart& start, bool confined);
    // The program the prompt, the history and the answers name.
    static QString shownProgram(const ProgramStart& start);

    const Services& services() const { return services_; }

private:
    void record(const ProgramStart& start, bool allowed, bool unconfined = false) const;
    // The policy as its file holds it now.
    ExecApprovalsConfig policy() const;

    Services services_;
};

} // namespace tolva
