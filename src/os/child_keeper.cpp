#include "os/child_keeper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tolva::ChildKeeper {

namespace {

// How long what a program left behind has to end after its end is told.
constexpr int kGraceMs = 2000;

int pidfdOf(pid_t process) {
    return int(::syscall(SYS_pidfd_open, process, 0U));
}

// The keeper's life: it holds nothing of the application's but the two
// handles it watches, so no pipe of the program's stays open for it, takes no
// signal but the kernel's kill, and waits for the first end. The
// application's takes the whole group at once; the program's own end (or its
// exec failing) asks what it left to end, and kills it after the grace, the
// keeper with it.
[[noreturn]] void keep(int application, int program, pid_t group) noexcept {
    ::prctl(PR_SET_NAME, "tolva-keeper", 0, 0, 0);
    const unsigned low = unsigned(std::min(application, program));
    const unsigned high = unsigned(std::max(application, program));
    if (low > 0) {
        ::syscall(SYS_close_range, 0U, low - 1, 0U);
    }
    if (high > low + 1) {
        ::syscall(SYS_close_range, low + 1, high - 1, 0U);
    }
    ::syscall(SYS_close_range, high + 1, ~0U, 0U);
    pollfd ends[2] = {{.fd = application, .events = POLLIN, .revents = 0},
                      {.fd = program, .events = POLLIN, .revents = 0}};
    while (::poll(ends, 2, -1) < 0 && errno == EINTR) {
    }
    if (ends[0].revents == 0) {
        ::kill(-group, SIGTERM);
        while (::poll(ends, 1, kGraceMs) < 0 && errno == EINTR) {
        }
    }
    ::kill(-group, SIGKILL);
    ::_exit(0);
}

} // namespace

Application current() {
    return {.pid = ::getpid()};
}

void splitInChild(Application application) noexcept {
    ::setsid();
    const pid_t group = ::getpid();
    // The application waits for this process to exec, so it is there to be
    // opened; the handles close on exec.
    const int watched = pidfdOf(application.pid);
    const int self = pidfdOf(group);
    if (watched < 0 || self < 0 || ::getppid() != application.pid) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        return;
    }
    sigset_t all;
    sigset_t came;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &came);
    // No fork handlers: locks another thread of the application held at the
    // first fork may be held for ever in this copy.
    const pid_t keeper = ::_Fork();
    if (keeper == 0) {
        keep(watched, self, group);
    }
    if (keeper < 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    }
    ::close(watched);
    ::close(self);
    ::sigprocmask(SIG_SETMASK, &came, nullptr);
}

} // namespace tolva::ChildKeeper
