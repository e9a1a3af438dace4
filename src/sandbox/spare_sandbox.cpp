#include "sandbox/spare_sandbox.h"

#include "os/background_scheduling.h"
#include "os/file_descriptor.h"
#include "sandbox/spare_run.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tolva {

namespace {

// A dropped sandbox ends at once: its first process dies with its maker.
constexpr int kEndBoundMs = 10000;

// What each path among `mounts` names now: every source and target of a
// mount, and what the sandbox puts its own folders over. A bind's target that
// is its source is looked at once.
QList<SpareSandbox::Place> placesOf(const QStringList& mounts) {
    QList<SpareSandbox::Place> places;
    const QString* previous = nullptr;
    for (const QString& option : mounts) {
        if (option.startsWith(u'/') && (previous == nullptr || option != *previous)) {
            places.append(FilePlace::of(option));
        }
        previous = &option;
    }
    return places;
}

bool onApplicationThread() {
    const QCoreApplication* const application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

// The channel of a sandbox that took its run, closed with the process that
// runs it: closed at once, it would contend with the sandbox's receiving the
// run, while the start waits. The sandbox tells the run's end on it.
class HeldChannel : public QObject {
public:
    HeldChannel(int channel, QObject* process) : QObject(process), channel_(channel) {}
    int descriptor() const { return channel_.get(); }

private:
    const FileDescriptor channel_;
};

bool sendAll(int channel, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(channel, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= std::size_t(sent);
    }
    return true;
}

} // namespace

std::unique_ptr<SpareSandbox> SpareSandbox::make(const ConfinementSandbox::Maker& maker,
                                                 const QStringList& mounts, ChildSetUp setUp) {
    if (maker.bwrap || mounts.isEmpty()) {
        return nullptr;
    }
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return nullptr;
    }
    std::unique_ptr<SpareSandbox> spare(new SpareSandbox);
    spare->channel_ = ends[0];
    spare->mounts_ = mounts;
    // Looked at before the helper takes what it mounts: a place swapped in
    // between is a change, and the spare goes unused.
    spare->places_ = placesOf(mounts);
    const int inherited = ends[1];
    const ConfinementSandbox::Start start =
        ConfinementSandbox::startIn(maker, mounts, {QStringLiteral("--await"), QString::number(inherited)});
    spare->process_ = std::make_unique<QProcess>();
    QProcess& process = *spare->process_;
    process.setProgram(start.program);
    process.setArguments(start.arguments);
    // The run brings its own folder and environment; the sandbox's first
    // process holds nothing of the application's until then.
    process.setWorkingDirectory(QStringLiteral("/"));
    QProcessEnvironment none;
    none.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    process.setProcessEnvironment(none);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([setUp, inherited] {
        setUp();
        // As a fresh start's child, but for the channel it keeps in place of
        // the report and the ruleset, which come with the run.
        if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0 ||
            ::syscall(SYS_fcntl, inherited, F_SETFD, 0) != 0) {
            ::_exit(127);
        }
        ::signal(SIGTERM, SIG_IGN);
    });
    process.start();
    ::close(inherited);
    // Known at once: the child is a vfork's, its exec done before this returns.
    if (!process.waitForStarted(kEndBoundMs)) {
        return nullptr;
    }
    return spare;
}

SpareSandbox::~SpareSandbox() {
    drop();
}

void SpareSandbox::drop() {
    if (channel_ >= 0) {
        ::close(channel_);
        channel_ = -1;
    }
    if (process_ && process_->state() != QProcess::NotRunning) {
        // It leads a session of its own, as every run's child does.
        ::kill(-pid_t(process_->processId()), SIGKILL);
        process_->waitForFinished(kEndBoundMs);
    }
    process_.reset();
}

void SpareSandbox::quietWhileMoved() {
    for (QSocketNotifier* const notifier : process_->findChildren<QSocketNotifier*>()) {
        if (notifier->isEnabled()) {
            notifier->setEnabled(false);
            quieted_.append(notifier);
        }
    }
}

bool SpareSandbox::serves(const QStringList& mounts) const {
    return process_ && process_->state() == QProcess::Running && mounts == mounts_ &&
           placesOf(mounts) == places_;
}

SpareSandbox::Environment SpareSandbox::Environment::of(const QProcessEnvironment& environment) {
    const QStringList variables = environment.toStringList();
    Environment encoded{.variables = std::uint32_t(variables.size())};
    for (const QString& variable : variables) {
        encoded.text.append(variable.toLocal8Bit());
        encoded.text.append('\0');
    }
    return encoded;
}

std::optional<SpareSandbox::Taken> SpareSandbox::hand(std::unique_ptr<SpareSandbox> spare, const Run& run) {
    qsizetype size = run.workingFolder.size() + 1 + run.environment.text.size();
    for (const QString& string : run.helperArguments) {
        size += string.size() + 1;
    }
    QByteArray text;
    // Room for the strings as they are most often: one byte a character.
    text.reserve(size);
    const auto add = [&text](const QString& string) {
        text.append(QFile::encodeName(string));
        text.append('\0');
    };
    add(run.workingFolder);
    for (const QString& argument : run.helperArguments) {
        add(argument);
    }
    text.append(run.environment.text);
    if (run.workingFolder.contains(QChar(0)) || std::size_t(text.size()) > SpareRun::kMostBytes) {
        return std::nullopt;
    }
    SpareRun::Message handed;
    handed.header = {.bytes = std::uint32_t(text.size()),
                     .arguments = std::uint32_t(run.helperArguments.size()),
                     .variables = run.environment.variables};
    const int descriptors[SpareRun::Message::kDescriptors] = {run.report, run.ruleset};
    cmsghdr* const passed = CMSG_FIRSTHDR(&handed.message);
    passed->cmsg_level = SOL_SOCKET;
    passed->cmsg_type = SCM_RIGHTS;
    passed->cmsg_len = CMSG_LEN(sizeof descriptors);
    std::memcpy(CMSG_DATA(passed), descriptors, sizeof descriptors);
    // The strings with the header in one message: the sandbox wakes once to
    // take the whole run, not again for what came after the header.
    iovec parts[2] = {handed.part, {.iov_base = text.data(), .iov_len = std::size_t(text.size())}};
    handed.message.msg_iov = parts;
    handed.message.msg_iovlen = 2;
    ssize_t sent = -1;
    do {
        sent = ::sendmsg(spare->channel_, &handed.message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    const auto whole = ssize_t(sizeof handed.header) + ssize_t(text.size());
    if (sent < ssize_t(sizeof handed.header) ||
        !sendAll(spare->channel_, text.constData() + (sent - ssize_t(sizeof handed.header)),
                 std::size_t(whole - sent))) {
        return std::nullopt;
    }
    for (const QPointer<QSocketNotifier>& notifier : std::as_const(spare->quieted_)) {
        if (notifier) {
            notifier->setEnabled(true);
        }
    }
    const auto* const held = new HeldChannel(std::exchange(spare->channel_, -1), spare->process_.get());
    return Taken{.process = std::move(spare->process_), .endWatch = held->descriptor()};
}

struct SpareSandboxes::Slot {
    // Two for the same mounts: a start waits for nothing the sandbox makes
    // ahead (its user-mode network among it) while a second start follows
    // the first within the time one takes to be made, as git_status's two
    // runs side by side do (BM_GitStatusConfinedBesideGit,
    // BM_StartTrueConfinedBesideUnconfined/network:0).
    static constexpr int kKept = 2;

    std::mutex mutex;
    std::vector<std::unique_ptr<SpareSandbox>> spares;
    // The mounts of the spares being made, and how many, while any is.
    std::optional<QStringList> making;
    int inMaking = 0;
    // The thread that makes the spares, which are its children, and what runs
    // there. A sandbox ends with the thread that started it: this one lives
    // as long as they may.
    std::unique_ptr<QThread> maker;
    std::unique_ptr<QObject> inMaker;
    bool followsQuit = false;

    void stop() {
        if (maker) {
            maker->quit();
            maker->wait();
            inMaker.reset();
            maker.reset();
        }
        std::vector<std::unique_ptr<SpareSandbox>> dropped;
        const std::lock_guard lock(mutex);
        dropped = std::move(spares);
        making.reset();
        inMaking = 0;
    }
};

SpareSandboxes::SpareSandboxes() : slot_(std::make_shared<Slot>()) {}

SpareSandboxes::~SpareSandboxes() {
    slot_->stop();
}

std::unique_ptr<SpareSandbox> SpareSandboxes::take(const QStringList& mounts) {
    if (!onApplicationThread()) {
        return nullptr;
    }
    std::unique_ptr<SpareSandbox> spare;
    std::vector<std::unique_ptr<SpareSandbox>> dropped;
    {
        const std::lock_guard lock(slot_->mutex);
        for (std::unique_ptr<SpareSandbox>& kept : slot_->spares) {
            if (!spare && kept->serves(mounts)) {
                spare = std::move(kept);
            } else if (kept && !kept->serves(mounts)) {
                dropped.push_back(std::move(kept));
            }
        }
        std::erase(slot_->spares, nullptr);
    }
    return spare;
}

SpareSandbox::Environment SpareSandboxes::encoded(const QProcessEnvironment& environment) {
    return SpareSandbox::Environment::of(environment);
}

void SpareSandboxes::prepare(const ConfinementSandbox::Maker& maker, const QStringList& mounts,
                             SpareSandbox::ChildSetUp setUp) {
    if (!onApplicationThread()) {
        return;
    }
    std::vector<std::unique_ptr<SpareSandbox>> dropped;
    int wanted = 0;
    {
        const std::lock_guard lock(slot_->mutex);
        if (slot_->making && *slot_->making != mounts) {
            return; // made for other mounts first, and taken or dropped then
        }
        for (std::unique_ptr<SpareSandbox>& kept : slot_->spares) {
            if (!kept->serves(mounts)) {
                dropped.push_back(std::move(kept));
            }
        }
        std::erase(slot_->spares, nullptr);
        wanted = Slot::kKept - int(slot_->spares.size()) - slot_->inMaking;
        if (wanted <= 0) {
            return;
        }
        slot_->making = mounts;
        slot_->inMaking += wanted;
    }
    dropped.clear();
    QCoreApplication* const application = QCoreApplication::instance();
    if (!slot_->maker) {
        slot_->maker = std::make_unique<QThread>();
        slot_->maker->setObjectName(QStringLiteral("Spare sandboxes"));
        slot_->inMaker = std::make_unique<QObject>();
        slot_->inMaker->moveToThread(slot_->maker.get());
        slot_->maker->start();
        QMetaObject::invokeMethod(
            slot_->inMaker.get(), [] { BackgroundScheduling::markThisThread(); }, Qt::QueuedConnection);
    }
    if (!slot_->followsQuit) {
        slot_->followsQuit = true;
        QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                         [weak = std::weak_ptr<Slot>(slot_)] {
                             if (const std::shared_ptr<Slot> slot = weak.lock()) {
                                 slot->stop();
                             }
                         });
    }
    // Off the application's thread: the start that asked for it is not slowed.
    for (int i = 0; i < wanted; ++i) {
        QMetaObject::invokeMethod(
            slot_->inMaker.get(),
            [slot = std::weak_ptr<Slot>(slot_), maker, mounts, setUp, home = application->thread()] {
                std::unique_ptr<SpareSandbox> made = SpareSandbox::make(maker, mounts, setUp);
                const std::shared_ptr<Slot> kept = slot.lock();
                if (!kept) {
                    return;
                }
                const std::lock_guard lock(kept->mutex);
                if (kept->making != mounts) {
                    return; // stopped meanwhile: dropped here, on the thread it is of
                }
                if (--kept->inMaking == 0) {
                    kept->making.reset();
                }
                if (made) {
                    made->quietWhileMoved();
                    made->process_->moveToThread(home);
                    kept->spares.push_back(std::move(made));
                }
            },
            Qt::QueuedConnection);
    }
}

} // namespace tolva
