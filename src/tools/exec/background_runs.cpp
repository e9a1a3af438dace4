/*
 * Keeps one entry per started program in a map guarded by a mutex, and ties each to a process
 * descriptor, a notifier and a stop registration. Ending and forgetting are separate steps: a
 * stop, keepOnly and the destructor send the kill signal, while an entry normally leaves the map
 * when its notifier reports that the process has ended. The callbacks find their entry by number
 * and hold the state weakly, so one that comes after the registry has gone does nothing.
 */
#include "tools/exec/background_runs.h"

#include "os/file_descriptor.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <csignal>
#include <map>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tolva {

struct BackgroundRuns::State {
    struct Run {
        // Declared before `ended`, so it is destroyed after it: members go in reverse order, and a
        // notifier must not outlive the descriptor it watches.
        FileDescriptor process;
        qint64 session = 0;
        std::shared_ptr<const void> held;
        std::optional<QUuid> conversation;
        CancellationRegistration stop;
        std::unique_ptr<QSocketNotifier> ended;
    };

    mutable QMutex mutex;
    std::map<quint64, Run> runs;
    quint64 next = 0;

    // Ends the session `run` leads while its leader still runs: once it has
    // ended, its id (and with it the session's) may be another program's.
    static void end(const Run& run) {
        pollfd leader{.fd = run.process.get(), .events = POLLIN, .revents = 0};
        // A process descriptor becomes readable when its process ends, so 0 from a poll that does
        // not wait means the leader still runs. The negated id addresses a process group: for
        // session 1234 that is group 1234.
        if (::poll(&leader, 1, 0) == 0) {
            ::kill(static_cast<pid_t>(-run.session), SIGKILL);
            ::syscall(SYS_pidfd_send_signal, run.process.get(), SIGKILL, nullptr, 0U);
        }
    }
};

BackgroundRuns::BackgroundRuns() : state_(std::make_shared<State>()) {}

BackgroundRuns::~BackgroundRuns() {
    // Declared before the lock, so the swapped-out entries are destroyed after the mutex is
    // released; a stop callback arriving meanwhile finds an empty map.
    std::map<quint64, State::Run> runs;
    {
        const QMutexLocker lock(&state_->mutex);
        runs.swap(state_->runs);
        for (const auto& [id, run] : runs) {
            State::end(run);
        }
    }
}

void BackgroundRuns::add(qint64 pid, std::shared_ptr<const void> held, std::optional<QUuid> conversation,
                         const CancellationToken& stop) {
    FileDescriptor process(int(::syscall(SYS_pidfd_open, pid_t(pid), 0U)));
    if (!process.isValid()) {
        return; // it has ended already
    }
    const std::weak_ptr<State> weak = state_;
    quint64 id = 0;
    {
        const QMutexLocker lock(&state_->mutex);
        // Numbers start at 1 and are not reused, so a late callback cannot hit a newer run.
        id = ++state_->next;
        State::Run& run = state_->runs[id];
        run.session = pid;
        run.held = std::move(held);
        run.conversation = conversation;
        // Reads the descriptor before it is moved from below. The notifier needs the event loop of
        // the thread that calls this.
        run.ended = std::make_unique<QSocketNotifier>(process.get(), QSocketNotifier::Read);
        run.process = std::move(process);
        QObject::connect(run.ended.get(), &QSocketNotifier::activated, run.ended.get(), [weak, id] {
            if (const std::shared_ptr<State> state = weak.lock()) {
                const QMutexLocker lock(&state->mutex);
                if (const auto found = state->runs.find(id); found != state->runs.end()) {
                    found->second.ended->setEnabled(false);
                    // Let go after the lock, and after this notifier's own signal.
                    found->second.ended.release()->deleteLater();
                    state->runs.erase(found);
                }
            }
        });
    }
    // Registered with the mutex free, because the callback locks it and would block itself if it
    // ran at once.
    CancellationRegistration registration = stop.onCancel([weak, id] {
        if (const std::shared_ptr<State> state = weak.lock()) {
            const QMutexLocker lock(&state->mutex);
            if (const auto found = state->runs.find(id); found != state->runs.end()) {
                State::end(found->second);
            }
        }
    });
    const QMutexLocker lock(&state_->mutex);
    // The run may be gone by now; the registration then stays in the local and is dropped after
    // the lock.
    if (const auto found = state_->runs.find(id); found != state_->runs.end()) {
        found->second.stop = std::move(registration);
    }
}

void BackgroundRuns::keepOnly(const QList<QUuid>& listed) {
    const QMutexLocker lock(&state_->mutex);
    for (const auto& [id, run] : state_->runs) {
        // A run started without a conversation is left alone here.
        if (run.conversation && !listed.contains(*run.conversation)) {
            State::end(run);
        }
    }
}

qsizetype BackgroundRuns::running() const {
    const QMutexLocker lock(&state_->mutex);
    // A run that was signalled still counts until its notifier has fired.
    return qsizetype(state_->runs.size());
}

} // namespace tolva
