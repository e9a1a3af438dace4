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
// System calls only (bare_system.h), without the C library: nothing here may
// depend on a library the sandbox could hide, and a start pays no library's
// start-up.

#include "bare_system.h"
#include "sandbox_namespaces.h"
#include "tools/exec/confined_start_report.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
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
    std::uint64_t reportFd = 0;
    std::uint64_t rulesetFd = 0;
    if (!probe &&
        (at + 3 >= argc || !Bare::number(argv[at], reportFd) || !Bare::number(argv[at + 1], rulesetFd))) {
        return 127;
    }
    report = int(reportFd);
    const int ruleset = int(rulesetFd);
    if (end > first) {
        const char* failedStep = "";
        if (const int error = tolva::SandboxNamespaces::enter(argv, first, end, failedStep); error != 0) {
            if (probe) {
                sayWhy(failedStep, error);
                return 1;
            }
            fail(Kind::confinementFailed, error);
        }
    }
    if (probe) {
        return 0;
    }
    for (at += 2; at + 1 < argc && !same(argv[at], "--"); at += 2) {
        std::uint64_t rights = 0;
        if (!Bare::number(argv[at], rights)) {
            fail(Kind::confinementFailed, EINVAL);
        }
        allowBeneath(ruleset, argv[at + 1], rights);
    }
    if (at + 1 >= argc || !same(argv[at], "--")) {
        fail(Kind::confinementFailed, EINVAL);
    }
    char** const program = argv + at + 1;

    // The sandbox ends with the process that made it, whoever ends that one.
    if (Bare::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || Bare::prctl(PR_SET_NO_NEW_PRIVS, 1) != 0 ||
        Bare::call(SYS_landlock_restrict_self, ruleset, 0) != 0) {
        fail(Kind::confinementFailed, Bare::error);
    }
    Bare::close(ruleset);
    // A report nobody reads any more is no reason to end.
    Bare::setDisposition(SIGPIPE, true);

    int started[2] = {-1, -1};
    if (Bare::pipe2(started, O_CLOEXEC) != 0) {
        fail(Kind::startFailed, Bare::error);
    }
    const int child = Bare::fork();
    if (child < 0) {
        fail(Kind::startFailed, Bare::error);
    }
    if (child == 0) {
        // The program gets the dispositions and the mask a program starts with:
        // this process ignores SIGTERM (so that a stop request reaches the
        // program, not the run's end) and SIGPIPE.
        Bare::setDisposition(SIGTERM, false);
        Bare::setDisposition(SIGPIPE, false);
        Bare::unblockAll();
        Bare::close(started[0]);
        if (Bare::call(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            const int error = Bare::error;
            [[maybe_unused]] const long written = Bare::write(started[1], &error, sizeof error);
            Bare::exit(127);
        }
        Bare::execve(program[0], program, Bare::environment());
        const int error = Bare::error;
        [[maybe_unused]] const long written = Bare::write(started[1], &error, sizeof error);
        Bare::exit(127);
    }
    Bare::close(started[1]);
    int error = 0;
    long heard = -1;
    do {
        heard = Bare::read(started[0], &error, sizeof error);
    } while (heard < 0 && Bare::error == EINTR);
    Bare::close(started[0]);
    if (heard == long(sizeof error)) {
        int status = 0;
        Bare::wait(child, &status);
        fail(Kind::startFailed, error);
    }
    tell(Kind::started, 0);

    // The first process of a namespace inherits every orphan of it: each is
    // reaped, and the program's own end is the run's.
    while (true) {
        int status = 0;
        const int ended = Bare::wait(-1, &status);
        if (ended == child) {
            tell(Kind::ended, status);
            Bare::exit(exitCode(status));
        }
        if (ended < 0 && Bare::error != EINTR) {
            Bare::exit(127);
        }
    }
}
