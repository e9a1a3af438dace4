#pragma once

#include "os/clock.h"
#include "tools/dispatch/dispatch_gates.h"
#include "tools/exec/system_run_approver.h"
#include "tools/exec/tool_arguments.h"
#include "tools/gate/git_look.h"
#include "tools/gate/location_judge.h"
#include "tools/gate/program_judge.h"
#include "tools/tool_effects.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <expected>
#include <functional>
#include <memory>

namespace tolva {

// The dispatcher's one gate (CallGate) for the built-in tools. From the effect
// table (ToolEffects) and the call's arguments it works out what the call would
// do: the program starts its executor names, the paths it writes and reads,
// resolved as the tools resolve them, and the host it sends to with the
// addresses that host stands for; where that takes a look (an archive's members,
// the files a git command changes, the hooks it runs), the look is a fixed,
// read-only program. Then it judges all of it once, before the executor runs:
//   - a read of Tolva's data folder is refused, and so is a read of a place of
//     the user's credentials (CredentialPlaces) but where the user listed it;
//     a read elsewhere outside the project and the private temporary folder is
//     decided by the policy (ExecApprovalsStorage::decideRead): asked about,
//     refused under Strict, run under Allow;
//   - every program start is decided by the exec-approvals policy (ProgramJudge);
//     where the call makes one start and a user answers, the answer may let it
//     run unconfined this once (JudgedCall::unconfinedOnce);
//   - a write that lands outside the project and the private temporary folder is
//     asked about (LocationJudge), Tolva's own state always;
//   - a request to this machine's own or a private address is asked about, and
//     refused in an autonomous run;
//   - the call's own path arguments are held open where they were judged
//     (JudgedCall::opened), so the executor reaches what was judged, whatever a
//     link was turned into meanwhile.
//   - an MCP server's tool (which the dispatcher names in the call) is decided
//     by the policy as a tool that may change anything: asked at ask and
//     allowlist, refused at deny, unless the user always allows it.
// The user is asked through the same approval queue as for a command line, each
// request with its own id; a cancelled run denies what it waits for.
class ToolGate final : public CallGate {
public:
    struct Services {
        ProgramJudge::Services programs;
        std::reference_wrapper<Clock> clock = Clock::system();
    };

    explicit ToolGate(Services services);

    QCoro::Task<std::expected<JudgedCall, QString>> effects(const QString& toolName,
                                                            const QJsonObject& arguments,
                                                            const ToolExecutor* executor,
                                                            const ToolContext& context) override;
    QCoro::Task<std::expected<JudgedCall, ToolResult>>
    judge(const QString& toolName, JudgedCall effects, const ToolContext& context, bool daemonRun) override;
    // A request to this machine's own or a private address in a daemon run.
    std::optional<ToolResult> refusal(const JudgedCall& effects, bool daemonRun) const override;
    GateStep<QString> effectsAtOnce(const QString& toolName, const ToolEffects::Entry* entry,
                                    const QJsonObject& arguments, const ToolExecutor* executor,
                                    const ToolContext& context, JudgedCall& call) override;
    GateStep<ToolResult> judgeAtOnce(const QString& toolName, const ToolEffects::Entry* entry,
                                     JudgedCall& call, const ToolContext& context, bool daemonRun) override;

    // The program decisions alone, for what runs a command line outside a tool call
    // (the Run of an answer's code block).
    const ProgramJudge& programs() const { return programs_; }

private:
    // What the call starts, writes, reads and holds, from its entry and its
    // arguments alone, into `call`; why it cannot be known, if so.
    static std::optional<QString> plannedEffects(const ToolEffects::Entry& entry,
                                                 const QJsonObject& arguments, const ToolExecutor& executor,
                                                 const ToolContext& context, JudgedCall& call);
    // Whether the call's effects take a look that waits: an archive's members,
    // what git would run and change, where a web address leads.
    static bool needsLook(const ToolEffects::Entry& entry, const JudgedCall& call);
    // Whether a call of `entry` may take such a look, from the entry alone.
    static bool mayLook(const ToolEffects::Entry& entry);
    // Those looks, adding what they find to `call`; the refusal when one fails.
    QCoro::Task<std::optional<QString>> look(const QString& toolName, const ToolEffects::Entry& entry,
                                             const QJsonObject& arguments, JudgedCall& call,
                                             const ToolContext& context);
    // For a changing call, where its places really are (JudgedCall::places).
    void locateChangedPlaces(const ToolEffects::Entry& entry, JudgedCall& call, const QString& folder);
    // What git would run and change beside the call's own git start: the
    // repository's configured programs (switched off for a read, named for a
    // change), the files a checkout-like command changes and the hooks it runs.
    QCoro::Task<std::optional<QString>> lookAtGit(const QString& toolName, const ToolEffects::Entry& entry,
                                                  const ToolArguments& read, JudgedCall& call,
                                                  const ToolContext& context);
    // Where each of the call's writes lands, in their order.
    // `entry`: the tool's in the effect table, if any.
    static QList<LocationJudge::Verdict> writeVerdicts(const ToolEffects::Entry* entry,
                                                       const JudgedCall& call, const LocationJudge::Now& now);
    // What the user is asked about the writes (and the state the tool keeps), with
    // the denial their no gives; none where nothing needs asking.
    struct WriteQuestion {
        QString text;
        QString first;
        QString denial;
    };
    static std::optional<WriteQuestion> writeQuestion(const QString& toolName,
                                                      const ToolEffects::Entry* entry,
                                                      const QList<LocationJudge::Verdict>& verdicts,
                                                      const ToolContext& context,
                                                      const LocationJudge::Now& now);
    QCoro::Task<std::optional<ToolResult>> askAboutWrites(WriteQuestion question,
                                                          const ToolContext& context) const;
    // The places as one judgement sees them: where they stand, where each read
    // really reads (in the order of the reads) and where each write lands.
    struct Judging {
        LocationJudge::Now now;
        QStringList readPlaces;
        // The reads outside the project the user is to be asked about.
        QStringList askedReads;
        QList<LocationJudge::Verdict> verdicts;
        // Set by beginJudging(): the refusal judgeUnasked() gave, if any.
        std::optional<ToolResult> refusal;
        bool mayAsk = false;
    };
    // Where each read reads, as the places stand and under the policy: the
    // refusal of a read of Tolva's data folder, of a credential place or of
    // one the policy refuses; the reads to ask about go into `judging`.
    std::optional<QString> judgeReads(const QString& toolName, const JudgedCall& call,
                                      Judging& judging) const;
    // The user asked about the reads outside the project; "always" lists them.
    QCoro::Task<std::optional<ToolResult>> askAboutReads(const QString& toolName, QStringList places,
                                                         const ToolContext& context) const;
    // Whether the call may ask whatever its places: it starts programs, sends
    // a request or is an MCP tool's.
    static bool asksWhateverItsPlaces(const JudgedCall& call);
    // The judgement as far as it goes without anyone asked: the reads refused,
    // and whether the call may ask (`judging.mayAsk`); where it may not, the
    // writes' verdicts are in `judging`.
    std::optional<ToolResult> judgeUnasked(const QString& toolName, const ToolEffects::Entry* entry,
                                           const JudgedCall& call, const ToolContext& context,
                                           Judging& judging) const;
    // The judgement both forms begin with: confinement is lifted by no earlier
    // hand, where the places stand is found once, and the call is judged as far
    // as it goes unasked (judgeUnasked()).
    Judging beginJudging(const QString& toolName, const ToolEffects::Entry* entry, JudgedCall& call,
                         const ToolContext& context);
    // What may ask the user: the program starts, the writes outside the project
    // and Tolva's state, private addresses and MCP tools, each by the policy;
    // the places are looked at afresh after anything that waited. The answer
    // that stops the call, if any.
    QCoro::Task<std::optional<ToolResult>> askWhereNeeded(const QString& toolName,
                                                          const ToolEffects::Entry* entry, JudgedCall& call,
                                                          const ToolContext& context, bool daemonRun,
                                                          Judging& judging);
    // Holds the call's own path arguments where they were judged (`readPlaces`:
    // where each read was judged to read, in the order of the reads); the
    // refusal when one is no longer there.
    static std::optional<QString> holdPlaces(JudgedCall& call, const QList<LocationJudge::Verdict>& verdicts,
                                             const QStringList& readPlaces, const LocationJudge::Now& now);
    // An MCP tool, which may change anything its server reaches, by the policy's
    // rule for MCP tools (ExecApprovalsStorage::decideMcpTool).
    QCoro::Task<std::optional<ToolResult>> judgeMcpTool(const McpToolUse& tool,
                                                        const ToolContext& context) const;
    QCoro::Task<std::optional<ToolResult>> judgeDestination(const QString& toolName,
                                                            const NetworkDestination& destination,
                                                            const ToolContext& context, bool daemonRun) const;

    // The programs a repository's configuration names, as last read, while its
    // settings files hold what they held then: read afresh, git_status costs
    // 18.5 ms instead of 14.7 (bench/git_tools_bench.cpp,
    // BM_GitStatusToolBesideGit, release, machine loaded at once its cores).
    struct ConfiguredPrograms {
        QByteArray stamp;
        QList<GitLook::ConfiguredProgram> programs;
    };
    QCoro::Task<QList<GitLook::ConfiguredProgram>> configuredPrograms(QString git, QString repository,
                                                                      CancellationToken cancellation);

    Services services_;
    ProgramJudge programs_;
    LocationJudge locations_;
    QHash<QString, ConfiguredPrograms> configured_;
};

} // namespace tolva
