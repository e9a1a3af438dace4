// The first process of a confined run's own namespaces, started by the sandbox
// with the ruleset the application made. Its child confines itself (so the
// sandbox's own mounts were made before anything was confined) and becomes the
// program; this process, outside the program's ruleset and so out of its reach,
// waits for the program's end, and then ends too: the kernel then ends every
// process left in the run's namespaces, a daemon that left the program's
// session among them.
//
//   tolva-confine [--namespaces OPTION... --as-pid-1] REPORT RULESET [--placeholder FOLDER]
//   [RIGHTS PLACE]... -- PROGRAM [ARGUMENT...]
//   tolva-confine --probe [--namespaces OPTION... --as-pid-1]
//   tolva-confine --namespaces OPTION... --as-pid-1 --await CHANNEL
//
// With --namespaces it makes the sandbox itself (sandbox_namespaces.h), from
// bubblewrap's options; without, bubblewrap made it and started this program as
// the sandbox's first process.
// REPORT and RULESET are inherited descriptors: the pipe the records of
// confined_start_report.h go to, and the Landlock ruleset. Each RIGHTS
// (decimal) is what a rule beneath the PLACE after it grants: the places are
// the sandbox's own mounts (its /dev, its /proc), which exist only inside it, so
// their rules are added here. --placeholder mounts an empty memory folder,
// read-only, over FOLDER (a folder, no link), before anything is confined: the
// project's ".git" where it holds no repository, so that the program cannot
// make one. The program starts with descriptors 0, 1 and 2
// only. --probe only says that the sandbox could be made (and, with
// --namespaces, why not on its standard error). With --await, the run comes
// on CHANNEL (spare_run.h), which is kept through the run: once the program's
// end is in the report, a byte on it says so.
//
// System calls only (bare_system.h), without the C library: nothing here may
// depend on a library the sandbox could hide, and a start pays no library's
// start-up.

#include "bare_system.h"
#include "sandbox/confined_start_report.h"
#include "sandbox/spare_run.h"
#include "sandbox_namespaces.h"
#include "sandbox_network.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

namespace {

using tolva::Bare::same;
using tolva::ConfinedStartReport::Kind;
using tolva::ConfinedStartReport::Record;

constexpr int kRuleTypePathBeneath = 1;
// What of a folder's rights a rule for a single file may hold: running,
// writing, reading and truncating it (and device control, from version 5).
constexpr std::uint64_t kFileRights = (1ULL << 0) | (1ULL << 1) | (1ULL << 2) | (1ULL << 14) | (1ULL << 15);

struct PathBeneathAttributes {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
} __attribute__((packed));

int report = -1;
// Where the application waits for the run's end, in a sandbox made ahead.
int endWatch = -1;

void tell(Kind kind, int value) {
    const Record record{kind, value};
    [[maybe_unused]] const long written = tolva::Bare::write(report, &record, sizeof record);
}

[[noreturn]] void fail(Kind kind, int error) {
    tell(kind, error);
    tolva::Bare::exit(127);
}

void allowBeneath(int ruleset, const char* place, std::uint64_t rights) {
    const int opened = tolva::Bare::open(place, O_PATH | O_CLOEXEC);
    if (opened < 0) {
        if (tolva::Bare::error == ENOENT) {
            return; // nothing there to reach
        }
        fail(Kind::confinementFailed, tolva::Bare::error);
    }
    const int kind = tolva::Bare::kindOf("", opened);
    if (kind < 0) {
        fail(Kind::confinementFailed, tolva::Bare::error);
    }
    const PathBeneathAttributes rule{
        .allowedAccess = tolva::Bare::isFolder(kind) ? rights : rights & kFileRights, .parentFd = opened};
    if (tolva::Bare::call(SYS_landlock_add_rule, ruleset, kRuleTypePathBeneath, long(&rule), 0) != 0) {
        fail(Kind::confinementFailed, tolva::Bare::error);
    }
    tolva::Bare::close(opened);
}

// Ends every other process of the run's PID namespace and reaps each: what the
// kernel would do once this process has ended, done before, so that the run's
// end can be told while this process is still ending. A process forked while
// the signal went out is met by the next round. Every process of the
// namespace descends from this one through processes that still run (an
// orphan is this one's child): with no child left, none is left.
void endTheRest() {
    // Anywhere but as the first process of a namespace of its own, a signal to
    // every process would reach the user's whole session.
    if (tolva::Bare::getpid() != 1) {
        return;
    }
    int status = 0;
    if (tolva::Bare::call(SYS_wait4, -1, long(&status), WNOHANG | __WALL, 0) < 0 &&
        tolva::Bare::error == ECHILD) {
        return;
    }
    while (true) {
        tolva::Bare::call(SYS_kill, -1, SIGKILL);
        const long reaped = tolva::Bare::call(SYS_wait4, -1, long(&status), __WALL, 0);
        if (reaped < 0 && tolva::Bare::error != EINTR) {
            return; // no process of the run is left
        }
    }
}

// What a shell reports for a status: the exit code, or 128 and the signal.
int exitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A line on the standard error: the step the probe failed at and why.
void sayWhy(const char* failedStep, int error) {
    char line[256];
    const tolva::Bare::Text said = tolva::Bare::Text(line, sizeof line)
                                       .add("tolva-confine: ")
                                       .add(failedStep)
                                       .add(": ")
                                       .add(tolva::Bare::describe(error))
                                       .add("\n");
    [[maybe_unused]] const long written = tolva::Bare::write(2, said.text(), said.size());
}

// The run a sandbox made ahead is handed (spare_run.h).
struct HandedRun {
    int report = -1;
    int ruleset = -1;
    const char* folder = nullptr;
    // From the first RIGHTS on, ended by a null.
    char** arguments = nullptr;
    char** environment = nullptr;
};

// Memory of the helper's own, which lives as long as it does.
void* memory(std::uint64_t size) {
    const long mapped = tolva::Bare::call(SYS_mmap, 0, long(size), PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped < 0 && mapped > -4096 ? nullptr : reinterpret_cast<void*>(mapped);
}

// Points `vector`'s `count` entries at the strings from `at` on, each ended by a
// null within `end`; the entry after them is a null. Where the next one starts,
// or none.
char* strings(char* at, const char* end, std::uint32_t count, char** vector) {
    for (std::uint32_t i = 0; i < count; ++i) {
        vector[i] = at;
        while (at < end && *at != '\0') {
            ++at;
        }
        if (at == end) {
            return nullptr;
        }
        ++at;
    }
    vector[count] = nullptr;
    return at;
}

// Room for a run as nearly every one is, in the helper's own memory: such a
// run comes whole in the call that takes its header.
alignas(16) char handedRoom[64 * 1024];

// Waits for the run on `channel`. False when the application let the sandbox
// go (the channel closed) or sent no whole run.
bool receive(int channel, HandedRun& run) {
    namespace Bare = tolva::Bare;
    tolva::SpareRun::Message received;
    const tolva::SpareRun::Header& header = received.header;
    // The application sends the header and the strings in one message: the
    // header comes whole, with as much of the strings as the room takes.
    iovec parts[2] = {received.part, {.iov_base = handedRoom, .iov_len = sizeof handedRoom}};
    received.message.msg_iov = parts;
    received.message.msg_iovlen = 2;
    long got = -1;
    do {
        got = Bare::call(SYS_recvmsg, channel, long(&received.message), MSG_CMSG_CLOEXEC);
    } while (got < 0 && Bare::error == EINTR);
    const cmsghdr* const descriptors = CMSG_FIRSTHDR(&received.message);
    if (got < long(sizeof header) || descriptors == nullptr || descriptors->cmsg_level != SOL_SOCKET ||
        descriptors->cmsg_type != SCM_RIGHTS ||
        descriptors->cmsg_len != CMSG_LEN(tolva::SpareRun::Message::kDescriptors * sizeof(int)) ||
        header.bytes == 0 || header.bytes > tolva::SpareRun::kMostBytes || header.arguments > header.bytes ||
        header.variables > header.bytes) {
        return false;
    }
    const int* const fds = reinterpret_cast<const int*>(CMSG_DATA(descriptors));
    run.report = fds[0];
    run.ruleset = fds[1];
    const std::uint64_t arrived = std::uint64_t(got) - sizeof header;
    if (arrived > header.bytes) {
        return false; // nothing follows a run on its channel
    }
    const std::uint64_t vectors = (std::uint64_t(header.arguments) + header.variables + 2) * sizeof(char*);
    const std::uint64_t needed = header.bytes + 8 + vectors;
    char* text = handedRoom;
    if (needed > sizeof handedRoom) {
        text = static_cast<char*>(memory(needed));
        if (text == nullptr) {
            return false;
        }
        for (std::uint64_t at = 0; at < arrived; ++at) {
            text[at] = handedRoom[at];
        }
    }
    for (std::uint32_t read = std::uint32_t(arrived); read < header.bytes;) {
        const long more = Bare::read(channel, text + read, header.bytes - read);
        if (more <= 0 && !(more < 0 && Bare::error == EINTR)) {
            return false;
        }
        read += more > 0 ? std::uint32_t(more) : 0;
    }
    const char* const end = text + header.bytes;
    // The vectors lie past the text, aligned for pointers.
    char** const arguments = reinterpret_cast<char**>(text + ((header.bytes + 7) & ~std::uint64_t(7)));
    char** const environment = arguments + header.arguments + 1;
    char* at = text;
    run.folder = at;
    while (at < end && *at != '\0') {
        ++at;
    }
    if (at == end) {
        return false;
    }
    at = strings(at + 1, end, header.arguments, arguments);
    at = at != nullptr ? strings(at, end, header.variables, environment) : nullptr;
    if (at != end) {
        return false;
    }
    run.arguments = arguments;
    run.environment = environment;
    return true;
}

// The program's start, made by a child that shares this process's memory and
// its descriptors until its exec (Bare::startSharing), while this process waits.
// In a sandbox made ahead the child is made before the run comes and takes it
// itself: what a run waits for once it is handed is the program's exec alone,
// not the making of a process too. The child confines itself, so this
// process, which only waits for the program's end, stays as it was made.
struct ProgramStart {
    // Where the run comes, in a sandbox made ahead; none otherwise.
    int channel = -1;
    // Why the sandbox could not be made, where it could not.
    int setUp = 0;
    // Where the user-mode network says it carries the run's connections, or -1.
    int networkReady = -1;
    // RIGHTS PLACE... -- PROGRAM [ARGUMENT...], as given or as handed.
    char** rules = nullptr;
    char* const* environment = nullptr;
    int ruleset = -1;
    // Told back by the child: how far it came, and why its exec failed.
    enum class Reached { noRun, run, exec };
    Reached reached = Reached::run;
    int error = 0;
};

// The child's stack, used by it alone until its exec.
alignas(16) char programStack[32 * 1024];

// An empty memory folder, read-only, over the folder at `place`, reached
// without following a link. Zero, or the errno of the step that failed.
int mountPlaceholder(const char* place) {
    namespace Bare = tolva::Bare;
    const int folder = Bare::open(place, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return Bare::error;
    }
    char path[64];
    const tolva::Bare::Text named =
        tolva::Bare::Text(path, sizeof path).add("/proc/self/fd/").add(std::uint64_t(folder));
    const int mounted = Bare::mount("tmpfs", named.text(), "tmpfs",
                                    MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0555");
    const int error = mounted != 0 ? Bare::error : 0;
    Bare::close(folder);
    return error;
}

[[noreturn]] void startProgram(void* given) {
    namespace Bare = tolva::Bare;
    ProgramStart& start = *static_cast<ProgramStart*>(given);
    if (start.channel >= 0) {
        HandedRun run;
        if (!receive(start.channel, run)) {
            Bare::exit(127);
        }
        start.reached = ProgramStart::Reached::run;
        report = run.report;
        start.ruleset = run.ruleset;
        start.rules = run.arguments;
        start.environment = run.environment;
        // Where a fresh sandbox's maker enters the folder it was started in.
        if (start.setUp == 0 && Bare::chdir(run.folder) != 0) {
            start.setUp = Bare::error;
        }
    }
    if (start.setUp != 0) {
        fail(Kind::confinementFailed, start.setUp);
    }
    if (const int down = tolva::SandboxNetwork::awaitReady(start.networkReady); down != 0) {
        fail(Kind::confinementFailed, down);
    }
    char** rules = start.rules;
    if (rules[0] != nullptr && rules[1] != nullptr && same(rules[0], "--placeholder")) {
        if (const int error = mountPlaceholder(rules[1]); error != 0) {
            fail(Kind::confinementFailed, error);
        }
        rules += 2;
    }
    // Mounting was the last step that needed them.
    if (const int error = tolva::SandboxNamespaces::dropAllCapabilities(); error != 0) {
        fail(Kind::confinementFailed, error);
    }
    for (; rules[0] != nullptr && rules[1] != nullptr && !same(rules[0], "--"); rules += 2) {
        std::uint64_t rights = 0;
        if (!Bare::number(rules[0], rights)) {
            fail(Kind::confinementFailed, EINVAL);
        }
        allowBeneath(start.ruleset, rules[1], rights);
    }
    if (rules[0] == nullptr || rules[1] == nullptr || !same(rules[0], "--")) {
        fail(Kind::confinementFailed, EINVAL);
    }
    char** const program = rules + 1;
    if (Bare::prctl(PR_SET_NO_NEW_PRIVS, 1) != 0 ||
        Bare::call(SYS_landlock_restrict_self, start.ruleset, 0) != 0) {
        fail(Kind::confinementFailed, Bare::error);
    }
    // The descriptors are still this process's too: the ruleset goes from both.
    Bare::close(start.ruleset);
    // The program gets the dispositions and the mask a program starts with:
    // this process ignores SIGTERM (so that a stop request reaches the
    // program, not the run's end) and SIGPIPE.
    Bare::setDisposition(SIGTERM, false);
    Bare::setDisposition(SIGPIPE, false);
    Bare::unblockAll();
    start.reached = ProgramStart::Reached::exec;
    if (Bare::call(SYS_close_range, 3, ~0U, CLOSE_RANGE_UNSHARE | CLOSE_RANGE_CLOEXEC) == 0) {
        Bare::execve(program[0], program, start.environment);
    }
    start.error = Bare::error;
    Bare::exit(127);
}

} // namespace

int main(int argc, char* argv[]) {
    namespace Bare = tolva::Bare;
    int at = 1;
    const bool probe = at < argc && same(argv[at], "--probe");
    if (probe) {
        ++at;
    }
    // The sandbox's own options, when no bubblewrap made it.
    int first = 0;
    int end = 0;
    if (at < argc && same(argv[at], "--namespaces")) {
        first = ++at;
        while (at < argc && !same(argv[at], "--as-pid-1")) {
            ++at;
        }
        if (at >= argc) {
            return 127;
        }
        end = at++;
    }
    // A sandbox made ahead: its run comes once it is made.
    std::uint64_t channel = 0;
    const bool awaits = !probe && end > first && at + 1 < argc && same(argv[at], "--await");
    if (awaits && (at + 2 != argc || !Bare::number(argv[at + 1], channel))) {
        return 127;
    }
    std::uint64_t reportFd = 0;
    std::uint64_t rulesetFd = 0;
    if (!probe && !awaits &&
        (at + 3 >= argc || !Bare::number(argv[at], reportFd) || !Bare::number(argv[at + 1], rulesetFd))) {
        return 127;
    }
    report = int(reportFd);
    int setUp = 0;
    // Where the sandbox's maker hears the program's end, where this process
    // made the sandbox itself.
    int maker = -1;
    int networkReady = -1;
    if (end > first) {
        const char* failedStep = "";
        setUp = tolva::SandboxNamespaces::enter(argv, first, end, failedStep, maker, networkReady);
        if (setUp != 0 && probe) {
            sayWhy(failedStep, setUp);
            return 1;
        }
    }
    if (probe) {
        if (const int down = tolva::SandboxNetwork::awaitReady(networkReady); down != 0) {
            sayWhy("starting the user-mode network", down);
            return 1;
        }
        return 0;
    }
    ProgramStart start{.setUp = setUp,
                       .networkReady = networkReady,
                       .rules = argv + at + 2,
                       .environment = Bare::environment(),
                       .ruleset = int(rulesetFd)};
    if (awaits) {
        // Made by a thread that works in the background, this process waits
        // at its policy: the run it is handed starts at the usual one.
        const sched_param usual{};
        Bare::call(SYS_sched_setscheduler, 0, SCHED_OTHER, long(&usual));
        start.channel = int(channel);
        start.reached = ProgramStart::Reached::noRun;
    }
    // The sandbox ends with the process that made it, whoever ends that one.
    if (Bare::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        fail(Kind::confinementFailed, Bare::error);
    }
    // A report nobody reads any more is no reason to end.
    Bare::setDisposition(SIGPIPE, true);
    const int child = Bare::startSharing(programStack + sizeof programStack, &startProgram, &start);
    if (child < 0) {
        fail(Kind::startFailed, Bare::error);
    }
    // This process needs none of them to wait for the program's end.
    if (const int error = tolva::SandboxNamespaces::dropAllCapabilities();
        error != 0 && start.reached == ProgramStart::Reached::exec && start.error == 0) {
        // Its end takes the program down with the rest of the run.
        fail(Kind::confinementFailed, error);
    }
    // The child has made its exec, or ended: with no run come, having told
    // why it stopped, or with its exec failed.
    if (start.reached != ProgramStart::Reached::exec || start.error != 0) {
        int status = 0;
        Bare::wait(child, &status);
        if (start.reached == ProgramStart::Reached::exec) {
            fail(Kind::startFailed, start.error);
        }
        Bare::exit(start.reached == ProgramStart::Reached::noRun && setUp == 0 ? 0 : 127);
    }
    if (awaits) {
        endWatch = int(channel);
    }
    tell(Kind::started, 0);

    // The first process of a namespace inherits every orphan of it: each is
    // reaped, and the program's own end is the run's.
    while (true) {
        int status = 0;
        const int ended = Bare::wait(-1, &status);
        if (ended == child) {
            endTheRest();
            // Whatever the program left is gone now: the run has ended, and the
            // sandbox's maker, which the application waits for, may end before
            // this process has finished ending.
            tell(Kind::ended, status);
            if (endWatch >= 0) {
                const char told = 0;
                [[maybe_unused]] const long written = Bare::write(endWatch, &told, sizeof told);
            }
            if (maker >= 0) {
                [[maybe_unused]] const long written = Bare::write(maker, &status, sizeof status);
            }
            // Those told were woken onto this processor, where this process's
            // end, which takes the whole sandbox down, would keep them waiting
            // a good part of a millisecond: they go first.
            Bare::call(SYS_sched_yield);
            Bare::exit(exitCode(status));
        }
        if (ended < 0 && Bare::error != EINTR) {
            Bare::exit(127);
        }
    }
}
