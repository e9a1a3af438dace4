#include "tools/exec/process_runner.h"

#include "core/graphemes.h"
#include "os/program_paths.h"
#include "tools/exec/child_process.h"
#include "tools/exec/output_cut.h"

#include <algorithm>

namespace tolva {

namespace {

// The first `count` pieces of `text` split at line feeds, joined again.
QString firstLines(const QString& text, qsizetype count) {
    qsizetype end = -1;
    for (qsizetype i = 0; i < count; ++i) {
        end = text.indexOf(u'\n', end + 1);
        if (end < 0) {
            return text;
        }
    }
    return text.left(std::max<qsizetype>(end, 0));
}

QString lineCap(const CapturedOutput& output, qsizetype limit) {
    const QString& head = output.head();
    qsizetype pieces = head.count(u'\n') + 1;
    if (!output.isComplete()) {
        pieces += output.droppedLineFeeds() + output.tail().count(u'\n');
    }
    if (pieces <= limit) {
        return OutputCut::wholeText(output);
    }
    return firstLines(head, limit) + QStringLiteral("\n[... %1 more lines]").arg(pieces - limit);
}

qint64 wholeSeconds(Clock::Duration duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

} // namespace

ProcessRunner::ProcessRunner(Clock& clock) : ProcessRunner(clock, Options()) {}

ProcessRunner::ProcessRunner(Clock& clock, Options options) : clock_(clock), options_(options) {}

QCoro::Task<QString> ProcessRunner::runShellCommand(QString script, std::optional<QString> workingDirectory,
                                                    int timeoutSeconds, QStringList arguments,
                                                    CancellationToken cancellation) const {
    const std::optional<QString> shell = ProgramPaths::shared().resolve(QStringLiteral("zsh"));
    if (!shell) {
        co_return QStringLiteral("Error: zsh is not installed");
    }
    QStringList vector{QStringLiteral("-c"), std::move(script)};
    if (!arguments.isEmpty()) {
        // The shell's own path becomes $0 and the values $1, $2...
        vector.append(*shell);
        vector.append(arguments);
    }
    ChildCommand command{
        .program = *shell,
        .arguments = std::move(vector),
        .workingDirectory = std::move(workingDirectory),
        .timeout = timeoutSeconds > 0 ? Clock::Duration(std::chrono::seconds(timeoutSeconds))
                                      : options_.defaultTimeout,
        .gracePeriod = options_.gracePeriod,
        .retainedUnits = options_.retainedUnits,
    };
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<std::expected<ChildOutcome, QString>> run = runChild(std::move(command), clock_, std::move(cancellation));
    const auto outcome = co_await run;
    if (!outcome) {
        co_return QStringLiteral("Error: ") + outcome.error();
    }
    QString text = OutputCut::shellCut(outcome->standardOutput);
    if (text.isEmpty()) {
        co_return QStringLiteral("(no output, exit code: %1)").arg(outcome->status);
    }
    co_return text;
}

QCoro::Task<QString> ProcessRunner::runProcess(QString executablePath, QStringList arguments,
                                               std::optional<QString> workingDirectory,
                                               std::optional<qsizetype> stdoutLimitLines,
                                               CancellationToken cancellation,
                                               std::optional<Clock::Duration> timeout) const {
    const Clock::Duration limit =
        timeout && *timeout > Clock::Duration(0) ? *timeout : options_.defaultTimeout;
    ChildCommand command{
        .program = std::move(executablePath),
        .arguments = std::move(arguments),
        .workingDirectory = std::move(workingDirectory),
        .timeout = limit,
        .gracePeriod = options_.gracePeriod,
        .retainedUnits = options_.retainedUnits,
    };
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<std::expected<ChildOutcome, QString>> run = runChild(std::move(command), clock_, std::move(cancellation));
    const auto outcome = co_await run;
    if (!outcome) {
        co_return QStringLiteral("Error: ") + outcome.error();
    }
    QString text = stdoutLimitLines ? lineCap(outcome->standardOutput, std::max<qsizetype>(*stdoutLimitLines, 0))
                                    : OutputCut::wholeText(outcome->standardOutput);
    const QString errors = OutputCut::wholeText(outcome->standardError);
    if (!errors.isEmpty()) {
        text += QStringLiteral("\nSTDERR:\n") + errors;
    }
    if (outcome->timedOut) {
        text += QStringLiteral("\n[stopped: still running after %1 seconds]").arg(wholeSeconds(limit));
    }
    if (text.isEmpty()) {
        co_return QStringLiteral("(no output)");
    }
    co_return text;
}

} // namespace tolva
