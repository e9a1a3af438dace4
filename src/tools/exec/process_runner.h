#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"
#include "tools/exec/captured_output.h"
#include "tools/exec/child_process.h"
#include "tools/tool_context.h"
#include "tools/tool_result.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

// The two ways the tools run programs. Both return one result text for the model
// and never fail otherwise; a launch that fails gives "Error: " and a description.
// Children run as runChild() describes (null standard input, own process group,
// SIGTERM then SIGKILL on time-out or cancellation). Output is decoded as UTF-8,
// each byte that is not part of a character shown as "\xNN", and the answer then
// ends with one line saying so (OutputCut::withEscapedBytesNote()).
//
// Calls suspend the caller, which needs an event loop; the runner must outlive
// them. Several calls may run at once and share nothing.
class ProcessRunner {
public:
    struct Options {
        Clock::Duration gracePeriod = std::chrono::seconds(2);
        // For runProcess() without a time-out, and for a time-out of zero or less.
        Clock::Duration defaultTimeout = std::chrono::seconds(120);
        qsizetype retainedUnits = CapturedOutput::kDefaultRetainedUnits;
    };

    static constexpr qsizetype kShellCharacterLimit = 30000;
    static constexpr qsizetype kShellHeadCharacters = 15000;
    static constexpr qsizetype kShellTailCharacters = 5000;

    // How a child's run ended, for the callers' outcome: stopped by its time-out,
    // exited with a status other than 0, or succeeded.
    static ToolOutcome outcomeOf(const ChildOutcome& ended);

    explicit ProcessRunner(Clock& clock = Clock::system());
    ProcessRunner(Clock& clock, Options options);

    // This runner with its children confined to work for the project in
    // `projectFolder` (none when empty), as ToolChild::run() confines; each
    // answer of a confined run ends with CommandConfinement::kConfinedNote.
    ProcessRunner confinedTo(const QString& projectFolder) const;
    // The same for the children of one tool call, in its project, as the
    // dispatcher's judgement of the call says (ToolChild::scopeOf()).
    ProcessRunner confinedTo(const ToolContext& context) const;
    // This runner with `name` set to `value` in its children's environments
    // (ChildCommand::settings).
    ProcessRunner withSetting(const QString& name, const QString& value) const;
    // This runner with `descriptors` handed to its children, which run
    // unconfined (ChildCommand::handedDescriptors): the caller keeps them open
    // until its runs have ended.
    ProcessRunner handing(std::vector<int> descriptors) const;

    // Runs `script` with zsh -f -c (no start-up file runs). Values from outside go in `arguments`, never into
    // the script: the script refers to them as "$1", "$2"..., so quotes, semicolons
    // or command substitutions in them stay plain text. Gives standard output
    // (standard error is dropped; scripts that want it write 2>&1), cut to its first
    // 15000 and last 5000 characters with a marker when it has more than 30000; for
    // empty output "(no output, exit code: N)", N being the exit status or the
    // number of the signal that ended the shell. A non-zero status is no failure.
    QCoro::Task<QString> runShellCommand(QString script, std::optional<QString> workingDirectory,
                                         int timeoutSeconds, QStringList arguments = {},
                                         CancellationToken cancellation = {}) const;
    // The same answer with how the script ended: timed out, a non-zero exit, a
    // shell that could not start (failed) or succeeded.
    QCoro::Task<ToolResult> runShellCommandForResult(QString script, std::optional<QString> workingDirectory,
                                                     int timeoutSeconds, QStringList arguments = {},
                                                     CancellationToken cancellation = {}) const;

    // Runs the program at `executablePath` with `arguments` as its vector, no shell
    // in between, and answers as runShellCommand() does: standard output only, cut
    // by characters, the exit status when nothing was printed.
    QCoro::Task<QString> runProgramPlainly(QString executablePath, QStringList arguments,
                                           std::optional<QString> workingDirectory, int timeoutSeconds,
                                           CancellationToken cancellation = {}) const;
    QCoro::Task<ToolResult> runProgramPlainlyForResult(QString executablePath, QStringList arguments,
                                                       std::optional<QString> workingDirectory,
                                                       int timeoutSeconds,
                                                       CancellationToken cancellation = {}) const;

    // Runs the program at `executablePath` with `arguments` as its argument vector.
    // Gives standard output, cut to `stdoutLimitLines` lines (a limit below zero
    // counts as zero) with "\n[... K more lines]", then "\nSTDERR:\n" and standard
    // error when there is any; "(no output)" when both are empty. A run stopped by
    // its time-out says so at the end.
    QCoro::Task<QString> runProcess(QString executablePath, QStringList arguments,
                                    std::optional<QString> workingDirectory,
                                    std::optional<qsizetype> stdoutLimitLines = std::nullopt,
                                    CancellationToken cancellation = {},
                                    std::optional<Clock::Duration> timeout = std::nullopt) const;

    // Runs the program once for each list in `operandParts`, its vector being
    // `arguments` followed by that list, at most `parallel` runs at a time, and
    // answers as runProcess() with this line limit would for one run that printed
    // what they print, in the order of the parts. For programs whose output over
    // several operands is the output over each in turn (grep over files). Empty
    // when the outputs cannot be joined exactly (a part whose few lines are too long
    // to keep): the caller then runs the program the plain way.
    QCoro::Task<std::optional<QString>> runProcessInParts(QString executablePath, QStringList arguments,
                                                          QList<QStringList> operandParts,
                                                          qsizetype stdoutLimitLines, int parallel,
                                                          CancellationToken cancellation = {}) const;

    // One part's operands, made right before its run starts.
    struct PreparedPart {
        QStringList operands;
        // Handed to the part's run alone (ChildCommand::handedDescriptors).
        std::vector<int> descriptors;
        // What keeps them open: let go once the run has started, as the child
        // holds its own copies from then on.
        std::shared_ptr<const void> held;
    };
    // Empty when the parts cannot go on.
    using PartPreparer = std::function<QCoro::Task<std::optional<PreparedPart>>(qsizetype part)>;
    // The same for `partCount` parts whose operands `prepare` makes as each is
    // about to run; empty also when one of them could not be made.
    QCoro::Task<std::optional<QString>> runProcessInParts(QString executablePath, QStringList arguments,
                                                          qsizetype partCount, PartPreparer prepare,
                                                          qsizetype stdoutLimitLines, int parallel,
                                                          CancellationToken cancellation = {}) const;

    // Runs the program at `executablePath` as runProcess() does, without a working
    // folder, handing each piece of its standard output to `standardOutput` as it
    // is read (raw bytes, on the caller's thread) and keeping none of it; the
    // outcome holds the standard error, bytes that are not UTF-8 read as U+FFFD.
    QCoro::Task<std::expected<ChildOutcome, QString>>
    runReadingOutput(QString executablePath, QStringList arguments,
                     std::function<void(QByteArrayView bytes)> standardOutput,
                     CancellationToken cancellation = {}) const;

private:
    ChildCommand childCommand(QString executablePath, QStringList arguments, Clock::Duration timeout,
                              std::optional<qsizetype> stdoutLimitLines) const;
    Clock& clock_;
    Options options_;
    std::optional<ConfinementScope> confinedTo_;
    QList<std::pair<QString, QString>> settings_;
    std::vector<int> handed_;
};

} // namespace tolva
