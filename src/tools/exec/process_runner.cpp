/*
 * Builds a ChildCommand from a program and the runner's settings, has ToolChild::run() run it, and
 * shapes the outcome into one answer. Shell scripts go through the plain program path and get its
 * cut by characters, while runProcess() and the runs in parts share childCommand() and
 * processAnswer(), which cut by lines. For the runs in parts, several worker coroutines draw from
 * one PartRuns, and their results are joined in part order once all workers have ended.
 * confinedTo(), withSetting() and handing() change a copy, so the runner they are called on stays
 * as it was.
 */
#include "tools/exec/process_runner.h"

#include "core/graphemes.h"
#include "os/program_paths.h"
#include "tools/exec/child_process.h"
#include "tools/exec/child_process_streaming.h"
#include "tools/exec/output_cut.h"
#include "tools/exec/tool_child.h"

#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <vector>

namespace tolva {

namespace {

QString lineCap(const CapturedOutput& output, qsizetype limit) {
    // The empty piece after a last line feed counts too.
    const qsizetype pieces = output.lineFeeds() + 1;
    // "a\nb\n" has two line feeds and so three pieces: a limit of 3 gives the whole text, a limit
    // of 2 a cut one.
    if (pieces <= limit) {
        return OutputCut::wholeText(output);
    }
    return OutputCut::lineCut(output.head(), pieces, limit);
}

// Fractions are dropped: 1500 ms gives 1.
qint64 wholeSeconds(Clock::Duration duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

// Standard output (cut to a number of lines when asked), standard error and the
// note of a time-out, as runProcess() answers.
QString processAnswer(const CapturedOutput& output, const QString& errors, qsizetype escapedBytes,
                      std::optional<qsizetype> stdoutLimitLines, bool timedOut, Clock::Duration timeout) {
    QString text = stdoutLimitLines ? lineCap(output, std::max<qsizetype>(*stdoutLimitLines, 0))
                                    : OutputCut::wholeText(output);
    if (!errors.isEmpty()) {
        text += QStringLiteral("\nSTDERR:\n") + errors;
    }
    // Added before the test for empty text, so a run that timed out without printing anything
    // answers with this note and not with "(no output)".
    if (timedOut) {
        text += QStringLiteral("\n[stopped: still running after %1 seconds]").arg(wholeSeconds(timeout));
    }
    if (text.isEmpty()) {
        return QStringLiteral("(no output)");
    }
    return OutputCut::withEscapedBytesNote(std::move(text), escapedBytes);
}

using ChildResult = std::expected<ChildOutcome, QString>;

// The runs of runProcessInParts(): each worker takes the next part until none is
// left, or until a part could not be prepared.
struct PartRuns {
    // What the parts have in common; each run copies it and adds its own operands and descriptors
    // to the copy.
    ChildCommand command;
    qsizetype count = 0;
    ProcessRunner::PartPreparer prepare;
    // One slot for each part, filled in the order the runs end. A slot stays empty only when its
    // part was not run to its end, which goes with `abandoned`.
    std::vector<std::optional<ChildResult>> results;
    // The lowest part no worker has taken yet.
    qsizetype next = 0;
    // Set by the worker whose part could not be prepared; the others then take no further part,
    // but runs already started go on to their end.
    bool abandoned = false;
};

// Holds its own reference to the shared state across each suspension. `clock` is a plain
// reference, so the runner's clock must outlive the task.
QCoro::Task<> runParts(std::shared_ptr<PartRuns> runs, Clock& clock, CancellationToken cancellation) {
    while (!runs->abandoned && runs->next < runs->count) {
        // Nothing suspends between the loop's test and this step, so workers taking turns on one
        // thread do not get the same part.
        const qsizetype part = runs->next++;
        QCoro::Task<std::optional<ProcessRunner::PreparedPart>> preparing = runs->prepare(part);
        std::optional<ProcessRunner::PreparedPart> prepared = co_await preparing;
        // `abandoned` is tested again because another worker may have set it while this one waited
        // for its operands; starting the child would then be wasted work.
        if (!prepared || runs->abandoned) {
            runs->abandoned = true;
            co_return;
        }
        ChildCommand command = runs->command;
        command.arguments += prepared->operands;
        command.handedDescriptors.insert(command.handedDescriptors.end(), prepared->descriptors.begin(),
                                         prepared->descriptors.end());
        // The child has its copies once it has started: the later runs need not
        // carry these, nor their starts wait for thousands of them to close.
        auto held = std::make_shared<std::shared_ptr<const void>>(std::move(prepared->held));
        // The pointer is moved out of the shared holder, as both this coroutine and the callback
        // keep the holder longer. Merely copying it would leave the files open until the run
        // ended. The pool's thread then drops the reference, and with it the cost of closing. If
        // the callback is not called, the files go with the holder.
        ChildOutputPieces pieces{.started = [held](qint64) {
            QThreadPool::globalInstance()->start([files = std::move(*held)]() mutable { files.reset(); });
        }};
        QCoro::Task<ChildResult> run =
            ToolChild::run(std::move(command), clock, cancellation, std::move(pieces));
        // Stored by part number, so the join does not depend on which run ends first.
        runs->results[part] = co_await run;
    }
}

// Wraps operands that exist already in a task, so that a fixed list of parts can go through the
// same preparer interface as parts made on demand.
QCoro::Task<std::optional<ProcessRunner::PreparedPart>> readyPart(ProcessRunner::PreparedPart part) {
    co_return std::move(part);
}

} // namespace

ToolOutcome ProcessRunner::outcomeOf(const ChildOutcome& ended) {
    // Tested before the status, so a run stopped by its time-out counts as timed out whatever
    // status it left.
    if (ended.timedOut) {
        return ToolOutcome::timedOut;
    }
    return ended.status != 0 ? ToolOutcome::nonZeroExit : ToolOutcome::succeeded;
}

ProcessRunner::ProcessRunner(Clock& clock) : ProcessRunner(clock, Options()) {}

ProcessRunner::ProcessRunner(Clock& clock, Options options) : clock_(clock), options_(options) {}

ProcessRunner ProcessRunner::confinedTo(const QString& projectFolder) const {
    return confinedTo(ToolContext{.workingDirectory = projectFolder});
}

ProcessRunner ProcessRunner::confinedTo(const ToolContext& context) const {
    ProcessRunner confined = *this;
    // Replaces an earlier scope, whereas settings and descriptors add up over several calls.
    confined.confinedTo_ = ToolChild::scopeOf(context);
    return confined;
}

ProcessRunner ProcessRunner::withSetting(const QString& name, const QString& value) const {
    ProcessRunner set = *this;
    // Appended without looking for the same name: setting one twice passes both entries on, in the
    // order of the calls.
    set.settings_.append({name, value});
    return set;
}

ProcessRunner ProcessRunner::handing(std::vector<int> descriptors) const {
    ProcessRunner handing = *this;
    // Only the numbers are copied; the runner neither duplicates nor closes the descriptors.
    handing.handed_.insert(handing.handed_.end(), descriptors.begin(), descriptors.end());
    return handing;
}

QCoro::Task<QString> ProcessRunner::runShellCommand(QString script, std::optional<QString> workingDirectory,
                                                    int timeoutSeconds, QStringList arguments,
                                                    CancellationToken cancellation) const {
    QCoro::Task<ToolResult> running =
        runShellCommandForResult(std::move(script), std::move(workingDirectory), timeoutSeconds,
                                 std::move(arguments), std::move(cancellation));
    // Only the text is kept; a caller that must tell a time-out or a non-zero exit from success
    // needs the variant for a result.
    ToolResult result = co_await running;
    co_return std::move(result.text);
}

QCoro::Task<ToolResult> ProcessRunner::runShellCommandForResult(QString script,
                                                                std::optional<QString> workingDirectory,
                                                                int timeoutSeconds, QStringList arguments,
                                                                CancellationToken cancellation) const {
    const std::optional<QString> shell = ProgramPaths::shared().resolve(QStringLiteral("zsh"));
    if (!shell) {
        co_return ToolResult::ended(QStringLiteral("Error: zsh is not installed"), ToolOutcome::failed);
    }
    // -f: no start-up file runs, so nothing of the user's or a downloaded
    // ~/.zshenv (or its compiled .zwc) runs beside the tool's own script.
    QStringList vector{QStringLiteral("-f"), QStringLiteral("-c"), std::move(script)};
    // With the arguments "a" and "b c" the vector is -f, -c, the script, the shell's path, "a", "b
    // c", so $1 is "a" and $2 is "b c". Without the path in between, "a" would become $0 and the
    // rest would shift by one.
    if (!arguments.isEmpty()) {
        // The shell's own path becomes $0 and the values $1, $2...
        vector.append(*shell);
        vector.append(arguments);
    }
    QCoro::Task<ToolResult> running = runProgramPlainlyForResult(
        *shell, std::move(vector), std::move(workingDirectory), timeoutSeconds, std::move(cancellation));
    co_return co_await running;
}

QCoro::Task<QString> ProcessRunner::runProgramPlainly(QString program, QStringList arguments,
                                                      std::optional<QString> workingDirectory,
                                                      int timeoutSeconds,
                                                      CancellationToken cancellation) const {
    QCoro::Task<ToolResult> running =
        runProgramPlainlyForResult(std::move(program), std::move(arguments), std::move(workingDirectory),
                                   timeoutSeconds, std::move(cancellation));
    ToolResult result = co_await running;
    co_return std::move(result.text);
}

QCoro::Task<ToolResult> ProcessRunner::runProgramPlainlyForResult(QString program, QStringList arguments,
                                                                  std::optional<QString> workingDirectory,
                                                                  int timeoutSeconds,
                                                                  CancellationToken cancellation) const {
    // A time-out of zero or less takes the default: 0 gives 120 seconds with the default options,
    // 5 gives 5 seconds. No line limit is set, since this answer is cut by characters.
    ChildCommand command{
        .program = std::move(program),
        .arguments = std::move(arguments),
        .workingDirectory = std::move(workingDirectory),
        .timeout = timeoutSeconds > 0 ? Clock::Duration(std::chrono::seconds(timeoutSeconds))
                                      : options_.defaultTimeout,
        .gracePeriod = options_.gracePeriod,
        .retainedUnits = options_.retainedUnits,
        .settings = settings_,
        .invalidUtf8 = InvalidUtf8::becomesEscapes,
        .confinedTo = confinedTo_,
        .handedDescriptors = handed_,
    };
    QCoro::Task<std::expected<ChildOutcome, QString>> run =
        ToolChild::run(std::move(command), clock_, std::move(cancellation));
    const auto outcome = co_await run;
    // Only a run that gave no outcome is an error here; a program that ran and exited with a
    // non-zero status goes on below and answers with its output.
    if (!outcome) {
        co_return ToolResult::ended(QStringLiteral("Error: ") + outcome.error(), ToolOutcome::failed);
    }
    QString text = OutputCut::shellCut(outcome->standardOutput);
    // Tested before the notes are added, since they would make the text non-empty. A silent
    // program that exits with 3 answers "(no output, exit code: 3)".
    if (text.isEmpty()) {
        text = QStringLiteral("(no output, exit code: %1)").arg(outcome->status);
    }
    text = OutputCut::withEscapedBytesNote(std::move(text), outcome->standardOutput.escapedBytes());
    co_return ToolResult::ended(CommandConfinement::noted(std::move(text), outcome->confinement),
                                outcomeOf(*outcome));
}

// The common ground of the runs cut by lines. The working folder stays unset for the caller to
// fill in. A limit of -3 becomes 0, while no limit stays none and leaves only `retainedUnits` to
// bound what is kept.
ChildCommand ProcessRunner::childCommand(QString executablePath, QStringList arguments,
                                         Clock::Duration timeout,
                                         std::optional<qsizetype> stdoutLimitLines) const {
    return ChildCommand{
        .program = std::move(executablePath),
        .arguments = std::move(arguments),
        .workingDirectory = std::nullopt,
        .timeout = timeout,
        .gracePeriod = options_.gracePeriod,
        .retainedUnits = options_.retainedUnits,
        .stdoutLineLimit =
            stdoutLimitLines ? std::optional(std::max<qsizetype>(*stdoutLimitLines, 0)) : std::nullopt,
        .settings = settings_,
        .invalidUtf8 = InvalidUtf8::becomesEscapes,
        .confinedTo = confinedTo_,
        .handedDescriptors = handed_,
    };
}

QCoro::Task<QString> ProcessRunner::runProcess(QString executablePath, QStringList arguments,
                                               std::optional<QString> workingDirectory,
                                               std::optional<qsizetype> stdoutLimitLines,
                                               CancellationToken cancellation,
                                               std::optional<Clock::Duration> timeout) const {
    // This one value goes both to the child and to processAnswer(), so the note of a time-out
    // names the limit that really applied, also when it is the default.
    const Clock::Duration limit =
        timeout && *timeout > Clock::Duration(0) ? *timeout : options_.defaultTimeout;
    ChildCommand command =
        childCommand(std::move(executablePath), std::move(arguments), limit, stdoutLimitLines);
    command.workingDirectory = std::move(workingDirectory);
    QCoro::Task<ChildResult> run = ToolChild::run(std::move(command), clock_, std::move(cancellation));
    const auto outcome = co_await run;
    if (!outcome) {
        co_return QStringLiteral("Error: ") + outcome.error();
    }
    // The escaped bytes of both streams are added up, so one note speaks for the whole answer.
    co_return CommandConfinement::noted(
        processAnswer(outcome->standardOutput, OutputCut::wholeText(outcome->standardError),
                      outcome->standardOutput.escapedBytes() + outcome->standardError.escapedBytes(),
                      stdoutLimitLines, outcome->timedOut, limit),
        outcome->confinement);
}

// Not a coroutine itself: the command is built during the call, and the caller awaits the task of
// ToolChild::run() directly. A launch error thus reaches the caller as an error and not as an
// "Error: " text.
QCoro::Task<std::expected<ChildOutcome, QString>>
ProcessRunner::runReadingOutput(QString executablePath, QStringList arguments,
                                std::function<void(QByteArrayView bytes)> standardOutput,
                                CancellationToken cancellation) const {
    // A line limit of none kept: the outcome only counts what it is not to keep.
    ChildCommand command =
        childCommand(std::move(executablePath), std::move(arguments), options_.defaultTimeout, 0);
    // Whatever the child says on standard error shows, in any encoding.
    command.invalidUtf8 = InvalidUtf8::becomesReplacement;
    return ToolChild::run(std::move(command), clock_, std::move(cancellation),
                          ChildOutputPieces{.standardOutput = std::move(standardOutput)});
}

QCoro::Task<std::optional<QString>> ProcessRunner::runProcessInParts(QString executablePath,
                                                                     QStringList arguments,
                                                                     QList<QStringList> operandParts,
                                                                     qsizetype stdoutLimitLines, int parallel,
                                                                     CancellationToken cancellation) const {
    // Taken before the next line moves the list away.
    const qsizetype count = operandParts.size();
    auto operands = std::make_shared<const QList<QStringList>>(std::move(operandParts));
    // The preparer may be copied, and its copies share the one list, which stays alive as long as
    // any of them does.
    PartPreparer prepare = [operands](qsizetype part) {
        return readyPart(PreparedPart{.operands = operands->at(part)});
    };
    return runProcessInParts(std::move(executablePath), std::move(arguments), count, std::move(prepare),
                             stdoutLimitLines, parallel, std::move(cancellation));
}

QCoro::Task<std::optional<QString>>
ProcessRunner::runProcessInParts(QString executablePath, QStringList arguments, qsizetype partCount,
                                 PartPreparer prepare, qsizetype stdoutLimitLines, int parallel,
                                 CancellationToken cancellation) const {
    // The join below reads `output` at its end, which needs at least one result.
    if (partCount <= 0) {
        co_return std::nullopt;
    }
    auto runs = std::make_shared<PartRuns>();
    runs->command = childCommand(std::move(executablePath), std::move(arguments), options_.defaultTimeout,
                                 stdoutLimitLines);
    runs->count = partCount;
    runs->prepare = std::move(prepare);
    // Sized before any worker starts and not resized afterwards, so each worker can write to its
    // slot while others are suspended.
    runs->results.resize(partCount);
    std::vector<QCoro::Task<>> workers;
    // A QCoro task begins to run when it is created, so this loop already starts the first runs
    // and the next one only waits for them. With 10 parts and 4 workers, a fifth run begins when
    // one of the first four has ended. A `parallel` of zero or less gives one worker, and workers
    // beyond the number of parts find nothing to take and return.
    for (int i = 0; i < std::max(parallel, 1); ++i) {
        workers.push_back(runParts(runs, clock_, cancellation));
    }
    // All are awaited even when one has abandoned the parts, so no worker is still using the
    // results or the clock afterwards.
    for (QCoro::Task<>& worker : workers) {
        co_await worker;
    }
    // What the preparer holds for the parts goes with them.
    runs->prepare = {};
    // All or nothing: results that did come in are dropped, since an answer without the missing
    // part would look complete.
    if (runs->abandoned) {
        co_return std::nullopt;
    }

    std::optional<CapturedOutput> output;
    QString errors;
    qsizetype errorEscapes = 0;
    bool timedOut = false;
    // Every part is made from one command and its scope: they all ran alike.
    RunConfinement confinement = RunConfinement::none;
    // As nothing was abandoned, each part was taken and its slot filled, so every optional holds a
    // result here.
    for (std::optional<ChildResult>& result : runs->results) {
        // If parts 0 and 1 printed and part 2 failed after a cancel, the answer joins 0 and 1.
        // When the very first part failed there is no output to give, and its error is answered
        // below.
        if (!*result && output && cancellation.isCancelled()) {
            // Parts after a cancel never start: the answer is what the runs begun
            // before it printed, as one run stopped midway would give.
            break;
        }
        // Without a cancel, one failed part makes its error the whole answer, and what earlier
        // parts printed is dropped.
        if (!*result) {
            co_return QStringLiteral("Error: ") + result->error();
        }
        ChildOutcome& outcome = **result;
        // The first part's output becomes the base to which the others are appended. A refusal
        // means the join would not be exact, so the caller gets nothing.
        if (!output) {
            output = std::move(outcome.standardOutput);
        } else if (!output->appendStream(outcome.standardOutput)) {
            co_return std::nullopt;
        }
        // head() is the whole text only while nothing was left out; joining a shortened piece
        // would hide the gap in the middle of the errors.
        if (!outcome.standardError.isComplete()) {
            co_return std::nullopt;
        }
        errors += outcome.standardError.head();
        errorEscapes += outcome.standardError.escapedBytes();
        // One part that timed out marks the whole answer.
        timedOut = timedOut || outcome.timedOut;
        confinement = outcome.confinement;
    }
    // The line limit is applied once more to the joined text: with a limit of 10, three parts may
    // each print 10 lines, yet the answer shows 10 in all. The time-out named is that of a single
    // run, as each part had the full default to itself.
    co_return CommandConfinement::noted(processAnswer(*output, errors, output->escapedBytes() + errorEscapes,
                                                      stdoutLimitLines, timedOut, options_.defaultTimeout),
                                        confinement);
}

} // namespace tolva
