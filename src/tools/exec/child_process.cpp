#include "tools/exec/child_process.h"

#include "tools/exec/child_process_streaming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <algorithm>
#include <chrono>
#include <coroutine>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolva {

namespace {

class RunningChild;

// What every run's child does between fork and exec. A session of its own: the
// child and everything it starts form one group that can be signalled at once,
// and none of them can read the user's terminal.
void setUpChild() noexcept {
    ::setsid();
    // Dispositions "ignore" survive exec: a child of an application started
    // with these ignored could not be interrupted, or would see EPIPE errors
    // where a pipeline expects a quiet end. The application ignores SIGXFSZ
    // itself; its children keep the usual end at the file-size limit.
    for (const int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) {
        ::signal(signal, SIG_DFL);
    }
    sigset_t unblocked;
    ::sigemptyset(&unblocked);
    for (const int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) {
        ::sigaddset(&unblocked, signal);
    }
    ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
}

// What posted callbacks reach the child through; cleared when the child goes, so
// a callback that arrives late finds nothing to do.
struct Link {
    RunningChild* child = nullptr;
    std::coroutine_handle<> waiting;
};

class RunningChild {
public:
    RunningChild(ChildCommand command, std::shared_ptr<const ChildConfinement> confinement, Clock& clock,
                 CancellationToken cancellation, StandardErrorPieces onStandardErrorText = {},
                 ChildOutputPieces pieces = {});
    ~RunningChild();
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    void start();
    void cancel() { stop(&ChildOutcome::cancelled); }
    std::expected<ChildOutcome, QString> takeOutcome();

    struct EndAwaiter {
        RunningChild& child;
        bool await_ready() const noexcept { return child.ended_; }
        void await_suspend(std::coroutine_handle<> handle) { child.link_->waiting = handle; }
        void await_resume() const noexcept {}
    };

private:
    void readStandardOutput();
    void readStandardError();
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void reportHeard();
    void failedToStart();
    void stop(bool ChildOutcome::* reason);
    void signalGroup(int signal) const;
    void end();

    ChildCommand command_;
    // The confinement the child applies to itself before exec; none runs it
    // unconfined.
    std::shared_ptr<const ChildConfinement> confinement_;
    // What the run needs on the host until its end, once its confinement is let go.
    std::shared_ptr<const void> heldWhileRunning_;
    StandardErrorPieces onStandardErrorText_;
    ChildOutputPieces pieces_;
    Clock& clock_;
    CancellationToken cancellation_;
    std::unique_ptr<QProcess> process_ = std::make_unique<QProcess>();
    qint64 group_ = 0;
    ChildOutcome outcome_;
    std::optional<QString> launchFailure_;
    std::optional<ConfinementReport> confinementReport_;
    QStringDecoder standardErrorDecoder_{QStringDecoder::Utf8};
    // The sandbox's report, watched for the run's end; where the sandbox was
    // made ahead, its channel, which turns readable at the end alone.
    std::unique_ptr<QSocketNotifier> reportWatch_;
    bool watchesChannel_ = false;
    // What the run's end needs of its confinement, which a sandboxed run lets
    // go once the program has started.
    bool confined_ = false;
    bool isolated_ = false;
    std::unique_ptr<ClockTimer> deadline_;
    std::unique_ptr<ClockTimer> forcedKill_;
    CancellationRegistration registration_;
    bool stopping_ = false;
    bool ended_ = false;
    std::shared_ptr<Link> link_ = std::make_shared<Link>();
};

RunningChild::RunningChild(ChildCommand command, std::shared_ptr<const ChildConfinement> confinement,
                           Clock& clock, CancellationToken cancellation,
                           StandardErrorPieces onStandardErrorText, ChildOutputPieces pieces)
    : command_(std::move(command)), confinement_(std::move(confinement)),
      onStandardErrorText_(std::move(onStandardErrorText)), pieces_(std::move(pieces)), clock_(clock),
      cancellation_(std::move(cancellation)) {
    outcome_.standardOutput =
        CapturedOutput(command_.retainedUnits, command_.stdoutLineLimit, command_.invalidUtf8);
    outcome_.standardError = CapturedOutput(command_.retainedUnits, std::nullopt, command_.invalidUtf8);
    link_->child = this;
}

RunningChild::~RunningChild() {
    reportWatch_.reset();
    if (ended_ && confinementReport_ && confinementReport_->heard().endStatus &&
        process_->state() != QProcess::NotRunning) {
        // Ended on the sandbox's report: nothing of the run is left, and the
        // sandbox's maker is ending by itself. It is reaped once it has.
        process_->disconnect();
        QProcess* const ending = process_.release();
        QObject::connect(ending, &QProcess::finished, ending, &QObject::deleteLater);
        link_->child = nullptr;
        link_->waiting = {};
        return;
    }
    if (process_->state() != QProcess::NotRunning) {
        // The caller gave up on the run: nothing of it may outlive this object.
        signalGroup(SIGKILL);
        process_->waitForFinished(2000);
    }
    process_->disconnect();
    link_->child = nullptr;
    link_->waiting = {};
}

void RunningChild::start() {
    const ChildConfinement* const confinement = confinement_.get();
    confined_ = confinement != nullptr;
    isolated_ = confinement && confinement->isolated();
    bool adopted = false;
    // The working folder's real path, resolved once for both of its uses.
    QString realFolder;
    if (confinement) {
        const QString folder = command_.workingDirectory ? *command_.workingDirectory : QDir::currentPath();
        realFolder = sandboxRealPath(folder);
        if (std::optional<QString> hidden = confinement->hiddenWorkingFolder(folder, realFolder)) {
            launchFailure_ = std::move(hidden);
            end();
            return;
        }
    }
    const ConfinementReport* report = nullptr;
    std::optional<ChildConfinement::Start> confined;
    int endWatch = -1;
    if (confinement) {
        report = &confinementReport_.emplace();
        const QString searchPath = command_.environment ? command_.environment->value(QStringLiteral("PATH"))
                                                        : qEnvironmentVariable("PATH");
        confined = confinement->start(command_.program, command_.arguments, searchPath, realFolder,
                                      report->writingEnd(), false);
        // The sandbox made ahead for this start, where one serves it: what it
        // runs is the process from now on.
        if (std::optional<SandboxedProcess> spare = confinement->startInSpare(
                *confined, report->writingEnd(), realFolder,
                command_.environment ? *command_.environment : QProcessEnvironment::systemEnvironment())) {
            process_ = std::move(spare->process);
            endWatch = spare->endWatch;
            adopted = true;
        } else {
            process_->setProgram(confined->program);
            process_->setArguments(confined->arguments);
        }
    } else {
        process_->setProgram(command_.program);
        process_->setArguments(command_.arguments);
    }
    if (!adopted) {
        if (command_.workingDirectory) {
            process_->setWorkingDirectory(*command_.workingDirectory);
        }
        if (command_.environment) {
            process_->setProcessEnvironment(*command_.environment);
        }
        process_->setStandardInputFile(QProcess::nullDevice());
        // Only an unconfined child is handed descriptors; the vector is read,
        // never changed, between fork and exec.
        std::vector<int> handed = confinement ? std::vector<int>() : command_.handedDescriptors;
        process_->setChildProcessModifier([confinement, report, handed = std::move(handed)] {
            setUpChild();
            for (const int descriptor : handed) {
                ::fcntl(descriptor, F_SETFD, 0);
            }
            // Last, so nothing above is refused, and right before exec, so the program
            // never runs a moment unconfined.
            if (confinement) {
                report->applyInChild(*confinement, false);
            }
        });
    }

    QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, process_.get(),
                     [this] { readStandardOutput(); });
    QObject::connect(process_.get(), &QProcess::readyReadStandardError, process_.get(),
                     [this] { readStandardError(); });
    QObject::connect(
        process_.get(), &QProcess::finished, process_.get(),
        [this](int exitCode, QProcess::ExitStatus exitStatus) { finished(exitCode, exitStatus); });
    QObject::connect(process_.get(), &QProcess::errorOccurred, process_.get(),
                     [this](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             failedToStart();
                         }
                     });

    if (!adopted) {
        process_->start();
    }
    if (confinementReport_) {
        confinementReport_->closeWritingEnd();
    }
    if (ended_) {
        return;
    }
    if (isolated_ && confinementReport_->readingEnd() >= 0) {
        // The sandbox's first process tells the program's end once it has
        // ended and reaped every other process of the run: the run is over
        // then, one wake-up before its maker's own end would say so.
        watchesChannel_ = endWatch >= 0;
        reportWatch_ = std::make_unique<QSocketNotifier>(
            watchesChannel_ ? endWatch : confinementReport_->readingEnd(), QSocketNotifier::Read);
        QObject::connect(reportWatch_.get(), &QSocketNotifier::activated, reportWatch_.get(),
                         [this] { reportHeard(); });
    }
    group_ = process_->processId();
    if (pieces_.started) {
        pieces_.started(group_);
    }
    // Timers hold milliseconds in an int; a day is far beyond any tool's need.
    const Clock::Duration timeout = std::min<Clock::Duration>(command_.timeout, std::chrono::hours(24));
    deadline_ = clock_.schedule(timeout, [this] { stop(&ChildOutcome::timedOut); });
    // Cancelling may happen on any thread and deep inside other code: the stop is
    // posted to this thread's event loop instead of running there.
    const std::weak_ptr<Link> weak = link_;
    QObject* const loop = QCoreApplication::instance();
    registration_ = cancellation_.onCancel([weak, loop] {
        if (!loop) {
            return; // without an event loop nothing runs a child anyway
        }
        QMetaObject::invokeMethod(
            loop,
            [weak] {
                if (const auto link = weak.lock(); link && link->child) {
                    link->child->cancel();
                }
            },
            Qt::QueuedConnection);
    });
    if (confined) {
        // While this one runs: the next start of the same sandbox takes it.
        confinement->prepareSpare(*confined, &setUpChild);
    }
    // A sandbox's confinement is let go while the program runs, not while its
    // answer waits: it holds the run's ruleset, whose release takes the kernel
    // a while, and nothing the program uses (the sandbox mounts the run's own
    // folders). Without a sandbox it holds the run's folder, kept to the end.
    if (isolated_) {
        if (!adopted) {
            process_->setChildProcessModifier({});
        }
        heldWhileRunning_ = confinement_->heldWhileRunning();
        confinement_.reset();
    }
}

void RunningChild::readStandardOutput() {
    const QByteArray bytes = process_->readAllStandardOutput();
    if (bytes.isEmpty()) {
        return;
    }
    outcome_.standardOutput.append(bytes);
    if (pieces_.standardOutput) {
        pieces_.standardOutput(bytes);
    }
}

void RunningChild::readStandardError() {
    const QByteArray bytes = process_->readAllStandardError();
    if (bytes.isEmpty()) {
        return;
    }
    outcome_.standardError.append(bytes);
    if (pieces_.standardError) {
        pieces_.standardError(bytes);
    }
    if (onStandardErrorText_) {
        // The decoder keeps an incomplete character's bytes for the next read.
        const QString text = standardErrorDecoder_.decode(bytes);
        if (!text.isEmpty()) {
            onStandardErrorText_(text);
        }
    }
}

void RunningChild::finished(int exitCode, QProcess::ExitStatus exitStatus) {
    if (ended_) {
        return;
    }
    readStandardOutput();
    readStandardError();
    outcome_.standardOutput.finish();
    outcome_.standardError.finish();
    outcome_.status = exitCode;
    outcome_.signalled = exitStatus == QProcess::CrashExit;
    outcome_.confinement = confined_ ? RunConfinement::confined : RunConfinement::none;
    if (confinementReport_) {
        const ConfinementReport::Heard heard = confinementReport_->heard();
        if (heard.failure || heard.startFailed) {
            launchFailure_ = heard.failure ? *heard.failure : describeLaunchFailure(command_);
            end();
            return;
        }
        if (heard.endStatus) {
            // The program's own end, not the sandbox's.
            const int status = *heard.endStatus;
            outcome_.signalled = WIFSIGNALED(status);
            outcome_.status = outcome_.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
        } else if (isolated_ && !heard.started && !stopping_) {
            // The sandbox never started the program: what its maker said is why.
            const QString said = outcome_.standardError.head().trimmed().section(u'\n', 0, 0);
            launchFailure_ = CommandConfinement::kFailurePrefix.toString() +
                             (said.isEmpty() ? QStringLiteral("the sandbox did not start") : said);
            end();
            return;
        }
    }
    if (stopping_) {
        // Members of the group that ignored the termination request.
        signalGroup(SIGKILL);
    }
    end();
}

void RunningChild::reportHeard() {
    if (ended_) {
        return;
    }
    if (!confinementReport_->heard().endStatus) {
        // Nothing more comes: the maker's end says the rest. A channel says
        // nothing before the end but that the sandbox has gone.
        if (watchesChannel_ || confinementReport_->closed()) {
            reportWatch_->setEnabled(false);
        }
        return;
    }
    reportWatch_->setEnabled(false);
    if (process_->state() == QProcess::Starting) {
        // Qt learns of a start when every copy of its start pipe has closed,
        // and until then reads nothing for a wait: a child another thread
        // forked meanwhile holds a copy until its own exec. The run has ended
        // within, so the start is known soon; the pipes are taken then.
        QObject::connect(
            process_.get(), &QProcess::started, reportWatch_.get(), [this] { reportHeard(); },
            Qt::SingleShotConnection);
        return;
    }
    // What the run wrote is in the pipes now, its writers gone: taken before
    // the answer is made, without waiting for the pipes to close, which a
    // process outside the run could hold open. Such a process could also keep
    // writing: what it writes is not the run's, so the take is bounded (each
    // round reads all a pipe holds; a few take both pipes whole).
    constexpr int kRounds = 8;
    for (int round = 0;
         round < kRounds && process_->state() != QProcess::NotRunning && process_->waitForReadyRead(0);
         ++round) {
    }
    // Where the maker's end was heard meanwhile, the run has been answered.
    finished(0, QProcess::NormalExit);
}

void RunningChild::failedToStart() {
    if (ended_) {
        return;
    }
    launchFailure_ = describeLaunchFailure(command_);
    end();
}

void RunningChild::stop(bool ChildOutcome::* reason) {
    if (ended_ || stopping_) {
        return;
    }
    stopping_ = true;
    outcome_.*reason = true;
    signalGroup(SIGTERM);
    forcedKill_ = clock_.schedule(command_.gracePeriod, [this] { signalGroup(SIGKILL); });
}

void RunningChild::signalGroup(int signal) const {
    if (group_ > 0) {
        ::kill(static_cast<pid_t>(-group_), signal);
    }
}

void RunningChild::end() {
    ended_ = true;
    deadline_.reset();
    forcedKill_.reset();
    registration_.reset();
    // Resumed from the event loop, never from inside a signal of the process that
    // the resumed coroutine is about to destroy.
    const std::weak_ptr<Link> weak = link_;
    auto wake = [weak] {
        if (const auto link = weak.lock()) {
            if (auto handle = std::exchange(link->waiting, {})) {
                handle.resume();
            }
        }
    };
    if (QCoreApplication* const loop = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(loop, wake, Qt::QueuedConnection);
    }
}

std::expected<ChildOutcome, QString> RunningChild::takeOutcome() {
    if (launchFailure_) {
        return std::unexpected(*launchFailure_);
    }
    return std::move(outcome_);
}

} // namespace

QString describeLaunchFailure(const ChildCommand& command) {
    if (command.workingDirectory && !QFileInfo(*command.workingDirectory).isDir()) {
        return QStringLiteral("the working folder '%1' does not exist").arg(*command.workingDirectory);
    }
    const QFileInfo program(command.program);
    if (!program.exists()) {
        return QStringLiteral("there is no program at '%1'").arg(command.program);
    }
    if (program.isDir() || ::access(QFile::encodeName(command.program).constData(), X_OK) != 0) {
        return QStringLiteral("'%1' is not an executable program").arg(command.program);
    }
    return QStringLiteral("'%1' could not be started").arg(command.program);
}

QCoro::Task<std::expected<ChildOutcome, QString>> runChild(ChildCommand command, Clock& clock,
                                                           CancellationToken cancellation) {
    return runChild(std::move(command), clock, std::move(cancellation), StandardErrorPieces());
}

namespace {

QCoro::Task<std::expected<ChildOutcome, QString>> runStreamingChild(ChildCommand command, Clock& clock,
                                                                    CancellationToken cancellation,
                                                                    StandardErrorPieces onStandardErrorText,
                                                                    ChildOutputPieces pieces) {
    if (cancellation.isCancelled()) {
        co_return std::unexpected(
            QStringLiteral("the run was cancelled before '%1' started").arg(command.program));
    }
    std::shared_ptr<const ChildConfinement> confinement;
    if (command.confinedTo && !command.confinedTo->unconfinedOnce) {
        // What grows with the project is looked at off this thread.
        QCoro::Task<> readying = CommandConfinement::shared().ready(*command.confinedTo);
        co_await readying;
        std::expected<std::shared_ptr<const ChildConfinement>, QString> made =
            CommandConfinement::shared().prepare(*command.confinedTo);
        if (!made) {
            co_return std::unexpected(CommandConfinement::kFailurePrefix.toString() + made.error());
        }
        confinement = *std::move(made);
        if (confinement) {
            // Confined: no address of the desktop, folders and caches of its own.
            if (!command.environment) {
                command.environment = QProcessEnvironment::systemEnvironment();
            }
            confinement->adjust(*command.environment);
        }
    }
    auto child = std::make_unique<RunningChild>(std::move(command), std::move(confinement), clock,
                                                std::move(cancellation), std::move(onStandardErrorText),
                                                std::move(pieces));
    child->start();
    RunningChild::EndAwaiter awaiter{*child};
    co_await awaiter;
    co_return child->takeOutcome();
}

} // namespace

QCoro::Task<std::expected<ChildOutcome, QString>> runChild(ChildCommand command, Clock& clock,
                                                           CancellationToken cancellation,
                                                           StandardErrorPieces onStandardErrorText) {
    return runStreamingChild(std::move(command), clock, std::move(cancellation),
                             std::move(onStandardErrorText), {});
}

QCoro::Task<std::expected<ChildOutcome, QString>>
runChild(ChildCommand command, Clock& clock, CancellationToken cancellation, ChildOutputPieces pieces) {
    return runStreamingChild(std::move(command), clock, std::move(cancellation), {}, std::move(pieces));
}

} // namespace tolva
