/*
 * Drives one goal from a prepared checkout, through a chat run, to the release of that checkout.
 * run() suspends while git works and while the chat runs, so what the user does meanwhile must be
 * looked at again afterwards. awaitRunEnd() turns the host's callback and a clock timer into one
 * awaitable result through a shared RunWait. Once the chat has been switched to the checkout, both
 * the sent and the refused case pass through the same closing steps.
 */
#include "brain/daemon_runner.h"

#include "os/tolva_logger.h"

#include <coroutine>
#include <memory>
#include <utility>

namespace tolva {

namespace {

// The end of a daemon run as it is waited for: the host's word or the time
// limit, whichever comes first; the other finds it settled.
struct RunWait {
    struct Awaiter {
        std::shared_ptr<RunWait> wait;

        bool await_ready() const noexcept { return wait->settled; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { wait->continuation = handle; }
        void await_resume() const noexcept {}
    };

    bool settled = false;
    bool timedOut = false;
    DaemonHost::RunEnd end = DaemonHost::RunEnd::cancelled;
    std::coroutine_handle<> continuation;
    std::unique_ptr<ClockTimer> timer;

    void settle(DaemonHost::RunEnd how, bool byTimeLimit) {
        // The first caller wins; a late timer or host callback changes nothing.
        if (std::exchange(settled, true)) {
            return;
        }
        end = how;
        timedOut = byTimeLimit;
        // The result is stored before this point because resume() runs the waiting coroutine
        // inside this call, and it reads end and timedOut. With no coroutine waiting yet,
        // await_ready() finds settled true and does not suspend.
        if (auto waiting = std::exchange(continuation, {})) {
            waiting.resume();
        }
    }
};

} // namespace

QString DaemonRunner::goalPrompt(const Goal& goal) {
    return QStringLiteral("You are running autonomously on git branch ") + branchName(goal) +
           QStringLiteral(
               ". Work this goal, run the tests before committing, commit your work to this branch, and "
               "NEVER push or touch main:\n\n") +
           goal.title + u'\n' + goal.body;
}

QCoro::Task<DaemonHost::RunEnd> DaemonRunner::awaitRunEnd(DaemonHost& host, bool& timedOut) {
    auto wait = std::make_shared<RunWait>();
    // The callbacks hold the wait weakly: it owns the timer, so a strong reference in the timer's
    // callback would keep both alive in a circle.
    const std::weak_ptr<RunWait> weak = wait;
    host.whenRunEnds([weak](DaemonHost::RunEnd end) {
        if (const auto held = weak.lock()) {
            held->settle(end, false);
        }
    });
    // The host may have called back at once, and then no timer is needed.
    if (!wait->settled) {
        wait->timer = clock_.schedule(kTimeLimit, [weak] {
            if (const auto held = weak.lock()) {
                held->settle(DaemonHost::RunEnd::cancelled, true);
            }
        });
    }
    RunWait::Awaiter awaiter{wait};
    co_await awaiter;
    wait->timer.reset();
    host.whenRunEnds({});
    timedOut = wait->timedOut;
    co_return wait->end;
}

QCoro::Task<DaemonRunner::Result> DaemonRunner::run(Goal goal, DaemonHost& host) {
    Result result;
    const QString project = host.workingDirectory();
    if (project.isEmpty()) {
        co_return result;
    }
    QCoro::Task<std::expected<DaemonWorkspace::Checkout, QString>> preparing =
        workspace_.prepare(project, goal);
    const std::expected<DaemonWorkspace::Checkout, QString> checkout = co_await preparing;
    if (!checkout) {
        qCWarning(TolvaLogger::brain, "Daemon could not start goal %s: %s", qUtf8Printable(goal.id),
                  qUtf8Printable(checkout.error()));
        co_return result;
    }
    // The user may have moved the chat during prepare(). From here to send() nothing suspends, so
    // the answer still holds when the conversation starts.
    if (host.workingDirectory() != project) {
        QCoro::Task<> releasing = workspace_.release(*checkout);
        co_await releasing;
        result.outcome = Outcome::skipped;
        co_return result;
    }

    // Set before send(), so the approval rule already covers the run's first tool call.
    host.setDaemonRunActive(true);
    result.conversationId = host.startConversation(checkout->folder);
    if (host.send(goalPrompt(goal))) {
        bool timedOut = false;
        QCoro::Task<DaemonHost::RunEnd> waiting = awaitRunEnd(host, timedOut);
        const DaemonHost::RunEnd end = co_await waiting;
        if (timedOut) {
            host.stopRun();
            qCWarning(TolvaLogger::brain, "Daemon stopped goal %s at its time limit",
                      qUtf8Printable(goal.id));
        }
        result.outcome = !timedOut && end == DaemonHost::RunEnd::finished ? Outcome::done : Outcome::failed;
    } else {
        qCWarning(TolvaLogger::brain, "Daemon goal %s: the chat refused to start the run",
                  qUtf8Printable(goal.id));
    }
    host.setDaemonRunActive(false);
    // The chat leaves the checkout before release() may delete that folder.
    host.returnToProject(project);
    QCoro::Task<> releasing = workspace_.release(*checkout);
    co_await releasing;
    co_return result;
}

} // namespace tolva
