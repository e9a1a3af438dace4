// The first process of a confined run's own namespaces, started by the sandbox
// with the ruleset the application made. It confines itself (so the sandbox's
// own mounts were made before anything was confined), starts the program, and
// when the program ends, ends too: the kernel then ends every process left in
// the run's namespaces, a daemon that left the program's session among them.
//
//   tolva-confine [--namespaces OPTION... --as-pid-1] REPORT RULESET [RIGHTS PLACE]... -- PROGRAM
//   [ARGUMENT...] tolva-confine --probe [--namespaces OPTION... --as-pid-1]
//
// With --namespaces it makes the sandbox itself (sandbox_namespaces.h), from
// bubblewrap's options; without, bubblewrap made it and started this program as
// the sandbox's first process.
// REPORT and RULESET are inherited descriptors: the pipe the records of
// confined_start_report.h go to, and the Landlock ruleset. Each RIGHTS
// (decimal) is what a rule beneath the PLACE after it grants: the places are
// the sandbox's own mounts (its /dev, its /proc), which exist only inside it, so
// their rules are added here. The program starts with descriptors 0, 1 and 2
// only. --probe only says that the sandbox could be made (and, with
// --namespaces, why not on its standard error).
//
// System calls and the C library's string reading only: nothing here may
// depend on a library the sandbox could hide.

#include "sandbox_namespaces.h"
#include "tools/exec/confined_start_report.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

void tell(Kind kind, int value) {
    const Record record{kind, value};
    [[maybe_unused]] const ssize_t written = ::write(report, &record, sizeof record);
}

[[noreturn]] void fail(Kind kind, int error) {
    tell(kind, error);
    ::_exit(127);
}

bool number(const char* text, std::uint64_t& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0';
}

void allowBeneath(int ruleset, const char* place, std::uint64_t rights) {
    const int opened = ::open(place, O_PATH | O_CLOEXEC);
    if (opened < 0) {
        if (errno == ENOENT) {
            return; // nothing there to reach
        }
        fail(Kind::confinementFailed, errno);
    }
    struct stat status{};
    if (::fstat(opened, &status) != 0) {
        fail(Kind::confinementFailed, errno);
    }
    const PathBeneathAttributes rule{.allowedAccess = S_ISDIR(status.st_mode) ? rights : rights & kFileRights,
                                     .parentFd = opened};
    if (::syscall(SYS_landlock_add_rule, ruleset, kRuleTypePathBeneath, &rule, 0U) != 0) {
        fail(Kind::confinementFailed, errno);
    }
    ::close(opened);
}

// What a shell reports for a status: the exit code, or 128 and the signal.
int exitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char* argv[]) {
    int at = 1;
    const bool probe = at < argc && std::strcmp(argv[at], "--probe") == 0;
    if (probe) {
        ++at;
    }
    // The sandbox's own options, when no bubblewrap made it.
    int first = 0;
    int end = 0;
    if (at < argc && std::strcmp(argv[at], "--namespaces") == 0) {
        first = ++at;
        while (at < argc && std::strcmp(argv[at], "--as-pid-1") != 0) {
            ++at;
        }
        if (at >= argc) {
            return 127;
        }
        end = at++;
    }
    std::uint64_t reportFd = 0;
    std::uint64_t rulesetFd = 0;
    if (!probe && (at + 3 >= argc || !number(argv[at], reportFd) || !number(argv[at + 1], rulesetFd))) {
        return 127;
    }
    report = int(reportFd);
    const int ruleset = int(rulesetFd);
    if (end > first) {
        const char* failedStep = "";
        if (const int error = tolva::SandboxNamespaces::enter(argv, first, end, failedStep); error != 0) {
            if (probe) {
                std::fprintf(stderr, "tolva-confine: %s: %s\n", failedStep, std::strerror(error));
                return 1;
            }
            fail(Kind::confinementFailed, error);
        }
    }
    if (probe) {
        return 0;
    }
    for (at += 2; at + 1 < argc && std::strcmp(argv[at], "--") != 0; at += 2) {
        std::uint64_t rights = 0;
        if (!number(argv[at], rights)) {
            fail(Kind::confinementFailed, EINVAL);
        }
        allowBeneath(ruleset, argv[at + 1], rights);
    }
    if (at + 1 >= argc || std::strcmp(argv[at], "--") != 0) {
        fail(Kind::confinementFailed, EINVAL);
    }
    char** const program = argv + at + 1;

    // The sandbox ends with the process that made it, whoever ends that one.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_landlock_restrict_self, ruleset, 0U) != 0) {
        fail(Kind::confinementFailed, errno);
    }
    ::close(ruleset);
    // A report nobody reads any more is no reason to end.
    ::signal(SIGPIPE, SIG_IGN);

    int started[2] = {-1, -1};
    if (::pipe2(started, O_CLOEXEC) != 0) {
        fail(Kind::startFailed, errno);
    }
    const pid_t child = ::fork();
    if (child < 0) {
        fail(Kind::startFailed, errno);
    }
    if (child == 0) {
        // The program gets the dispositions and the mask a program starts with:
        // this process ignores SIGTERM (so that a stop request reaches the
        // program, not the run's end) and SIGPIPE.
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::close(started[0]);
        if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            const int error = errno;
            [[maybe_unused]] const ssize_t written = ::write(started[1], &error, sizeof error);
            ::_exit(127);
        }
        ::execv(program[0], program);
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(started[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(started[1]);
    int error = 0;
    ssize_t heard = -1;
    do {
        heard = ::read(started[0], &error, sizeof error);
    } while (heard < 0 && errno == EINTR);
    ::close(started[0]);
    if (heard == ssize_t(sizeof error)) {
        int status = 0;
        ::waitpid(child, &status, 0);
        fail(Kind::startFailed, error);
    }
    tell(Kind::started, 0);

    // The first process of a namespace inherits every orphan of it: each is
    // reaped, and the program's own end is the run's.
    while (true) {
        int status = 0;
        const pid_t ended = ::wait(&status);
        if (ended == child) {
            tell(Kind::ended, status);
            ::_exit(exitCode(status));
        }
        if (ended < 0 && errno != EINTR) {
            ::_exit(127);
        }
    }
}
