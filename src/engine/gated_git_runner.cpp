/*
 * Each git start goes through one coroutine, start(), which locates git, puts the full command
 * before the judge, runs it confined to the folder and hands back the child's outcome. The public
 * calls differ in the options they ask for and in how they narrow that outcome to text. An empty
 * outcome means git was refused, not found or not started, with the reason logged; a child that
 * ran and failed still has one, so callers must look inside it.
 */
#include "engine/gated_git_runner.h"

#include "os/tolva_logger.h"
#include "sandbox/sandbox.h"
#include "tools/exec/git_options.h"
#include "tools/exec/program_script.h"
#include "tools/exec/tool_child.h"
#include "tools/gate/program_judge.h"

#include <QFileInfo>

namespace tolva {

namespace {

// A zero status is not enough: a run that was cancelled, timed out or ended by a signal does not
// count, whatever its status says.
bool succeeded(const std::optional<ChildOutcome>& outcome) {
    return outcome && !outcome->cancelled && !outcome->timedOut && !outcome->signalled &&
           outcome->status == 0;
}

} // namespace

QCoro::Task<std::optional<ChildOutcome>> GatedGitRunner::start(QStringList arguments, QString folder,
                                                               bool changes, QStringList alsoWritable,
                                                               CancellationToken cancellation) {
    if (judge_ == nullptr) {
        qCWarning(TolvaLogger::brain, "Git refused: nothing judges its starts yet");
        co_return std::nullopt;
    }
    const std::expected<QStringList, QString> git = ProgramScript::locate({QStringLiteral("git")});
    if (!git) {
        qCWarning(TolvaLogger::brain, "Git: %s", qUtf8Printable(git.error()));
        co_return std::nullopt;
    }
    QStringList options = changes
                              ? GitOptions::changing() + GitOptions::noTransport(GitOptions::kKnownProtocols)
                              : GitOptions::readOnly();
    // canonicalFilePath() resolves symbolic links but gives an empty string when the file cannot
    // be resolved; the located path then stands in, so the judge is not handed an empty one.
    const QString canonical = QFileInfo(git->first()).canonicalFilePath();
    const ProgramStart judged{.program = git->first(),
                              .arguments = options + arguments,
                              .workingDirectory = folder,
                              .coveredPath = git->first(),
                              .canonicalPath = canonical.isEmpty() ? git->first() : canonical};
    // A value from the judge is a refusal and an empty optional lets the start go on. The token is
    // copied here because the run below needs it too.
    QCoro::Task<std::optional<ToolResult>> judging = judge_->judge(judged, cancellation);
    if (const std::optional<ToolResult> refusal = co_await judging) {
        qCWarning(TolvaLogger::brain, "Git refused: %s", qUtf8Printable(refusal->text));
        co_return std::nullopt;
    }
    // Built from the judged start, options included, so what runs is exactly what was decided on.
    // Arguments added only here would escape the judge.
    ChildCommand command{
        .program = judged.program,
        .arguments = judged.arguments,
        .workingDirectory = folder,
        .timeout = kTimeout,
        .gracePeriod = std::chrono::seconds(2),
        .confinedTo = ConfinementScope{.projectFolder = folder, .alsoWritable = std::move(alsoWritable)},
    };
    QCoro::Task<std::expected<ChildOutcome, QString>> running =
        ToolChild::run(std::move(command), clock_, std::move(cancellation));
    std::expected<ChildOutcome, QString> outcome = co_await running;
    if (!outcome) {
        qCWarning(TolvaLogger::brain, "Git did not start: %s", qUtf8Printable(outcome.error()));
        co_return std::nullopt;
    }
    co_return std::move(*outcome);
}

QCoro::Task<QString> GatedGitRunner::run(QStringList arguments, QString folder,
                                         CancellationToken cancellation) {
    QCoro::Task<std::optional<ChildOutcome>> starting =
        start(std::move(arguments), std::move(folder), false, {}, std::move(cancellation));
    const std::optional<ChildOutcome> outcome = co_await starting;
    // The exit status is not looked at: git diff --no-index, say, exits with 1 when it finds
    // differences, and its text is still returned. An empty string can therefore mean a failure or
    // simply no output.
    co_return outcome && !outcome->cancelled && !outcome->timedOut ? outcome->standardOutput.head()
                                                                   : QString();
}

QCoro::Task<std::optional<QString>> GatedGitRunner::runChecked(QStringList arguments, QString folder,
                                                               CancellationToken cancellation) {
    QCoro::Task<std::optional<ChildOutcome>> starting =
        start(std::move(arguments), std::move(folder), false, {}, std::move(cancellation));
    const std::optional<ChildOutcome> outcome = co_await starting;
    // Unlike run(), this tells silence from failure: a git that exits with 0 and prints nothing
    // gives an empty string, not an empty optional.
    co_return succeeded(outcome) ? std::optional(outcome->standardOutput.head()) : std::nullopt;
}

QCoro::Task<std::optional<QString>> GatedGitRunner::runChanging(QStringList arguments, QString folder,
                                                                QStringList alsoWritable,
                                                                CancellationToken cancellation) {
    QCoro::Task<std::optional<ChildOutcome>> starting = start(
        std::move(arguments), std::move(folder), true, std::move(alsoWritable), std::move(cancellation));
    const std::optional<ChildOutcome> outcome = co_await starting;
    // No value does not prove that nothing changed: a git stopped by the timeout may already have
    // done part of its work.
    co_return succeeded(outcome) ? std::optional(outcome->standardOutput.head()) : std::nullopt;
}

} // namespace tolva
