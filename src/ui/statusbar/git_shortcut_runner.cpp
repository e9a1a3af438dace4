/*
 * Runs one git command at a time as a child process and reports its text through a signal. A call
 * to run() claims the runner and hands out a number, the event loop then starts the execute()
 * coroutine, and that ends by freeing the runner and emitting finished() with the same number. The
 * running flag is the gate between calls, so each path of execute() that still has a live runner
 * must clear it.
 */
#include "ui/statusbar/git_shortcut_runner.h"

#include "core/cancellation_token.h"
#include "os/program_paths.h"
#include "os/tolva_logger.h"
#include "tools/exec/child_process.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>

namespace tolva {

namespace GitShortcuts {

// The table is built on the first call and lives until the program exits, so callers may keep the
// reference. Commit All uses -a, which takes in changed and deleted tracked files but leaves
// untracked ones out.
const std::array<GitShortcut, 5>& all() {
    static const std::array<GitShortcut, 5> shortcuts{{
        {QStringLiteral("Status"), QStringLiteral("\u2318\u21E7G S"), {QStringLiteral("status")}},
        {QStringLiteral("Commit All"),
         QStringLiteral("\u2318\u21E7G C"),
         {QStringLiteral("commit"), QStringLiteral("-a"), QStringLiteral("-m"),
          QStringLiteral("auto-commit")}},
        {QStringLiteral("Push"), QStringLiteral("\u2318\u21E7G P"), {QStringLiteral("push")}},
        {QStringLiteral("Pull"), QStringLiteral("\u2318\u21E7G L"), {QStringLiteral("pull")}},
        {QStringLiteral("Log"),
         QStringLiteral("\u2318\u21E7G G"),
         {QStringLiteral("log"), QStringLiteral("--oneline"), QStringLiteral("-10")}},
    }};
    return shortcuts;
}

} // namespace GitShortcuts

namespace {

QString streamText(const CapturedOutput& output) {
    if (output.isComplete()) {
        return output.head();
    }
    // The middle of a long stream is missing here, so an ellipsis on its own line marks the gap
    // between head and tail.
    return output.head() + QStringLiteral("\n\u2026\n") + output.tail();
}

} // namespace

GitShortcutRunner::GitShortcutRunner(Clock& clock, std::optional<QString> git, QObject* parent)
    : QObject(parent), clock_(clock), git_(std::move(git)) {}

GitShortcutRunner::~GitShortcutRunner() = default;

std::optional<quint64> GitShortcutRunner::run(const QStringList& arguments, const QString& workingDirectory) {
    // A call during a run is refused, not queued.
    if (running_) {
        return std::nullopt;
    }
    const quint64 run = ++lastRun_;
    // Set before the timer fires, so a second call in the same pass of the event loop is already
    // refused.
    setRunning(true);
    // Started from the event loop, so the caller holds the run number before any
    // answer, even one that comes at once (git missing).
    QTimer::singleShot(0, this, [this, run, arguments, workingDirectory] {
        task_ = execute(run, arguments, workingDirectory);
    });
    return run;
}

QString GitShortcutRunner::outputOf(const ChildOutcome& outcome) {
    return (streamText(outcome.standardOutput) + streamText(outcome.standardError)).trimmed();
}

// The arguments are taken by value because the coroutine outlives the timer's lambda that passes
// them.
QCoro::Task<> GitShortcutRunner::execute(quint64 run, QStringList arguments, QString workingDirectory) {
    const QPointer<GitShortcutRunner> self(this);
    const std::optional<QString> git = git_ ? git_ : ProgramPaths::shared().resolve(QStringLiteral("git"));
    QString output;
    if (!git) {
        output = QStringLiteral("Error: git is not installed");
        qCCritical(TolvaLogger::general, "Git command failed: %s", qUtf8Printable(output));
    } else {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A remote that wants a password answers at once instead of waiting for one.
        environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
        ChildCommand command{
            .program = *git,
            .arguments = arguments,
            .workingDirectory = workingDirectory,
            .timeout = kTimeout,
            .gracePeriod = kGracePeriod,
            .environment = environment,
            .invalidUtf8 = InvalidUtf8::becomesReplacement,
        };
        QCoro::Task<std::expected<ChildOutcome, QString>> child =
            runChild(std::move(command), clock_, CancellationToken());
        const std::expected<ChildOutcome, QString> outcome = co_await child;
        // The runner may have been destroyed during the wait; from here on no member may be
        // touched without this check.
        if (!self) {
            co_return;
        }
        if (!outcome) {
            output = QStringLiteral("Error: ") + outcome.error();
            qCCritical(TolvaLogger::general, "Git command failed: %s", qUtf8Printable(outcome.error()));
        } else {
            output = outputOf(*outcome);
            if (outcome->timedOut) {
                // Output printed before the timeout is kept. With none, trimming drops the leading
                // line break and the text begins "Error: ". The number of seconds is written out,
                // so it must change together with kTimeout.
                output =
                    (output + QStringLiteral("\nError: git did not finish within 120 seconds")).trimmed();
            }
            qCInfo(TolvaLogger::general, "Git: %s -> %s", qUtf8Printable(arguments.join(u' ')),
                   qUtf8Printable(output.left(kLoggedOutputLength)));
        }
    }
    // Cleared before the signal, so a slot directly connected to finished() can start the next
    // run.
    setRunning(false);
    Q_EMIT finished(run, output);
}

void GitShortcutRunner::setRunning(bool running) {
    if (running_ != running) {
        running_ = running;
        Q_EMIT runningChanged(running);
    }
}

} // namespace tolva

#include "moc_git_shortcut_runner.cpp"
