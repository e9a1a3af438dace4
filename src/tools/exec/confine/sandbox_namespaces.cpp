/*
 * Moves the calling process into new mount, PID and IPC namespaces, laid out by bubblewrap-style
 * options in `argv` from `first` up to `end`. enter() forks: the maker stays behind only to wait
 * and pass on the exit status, while the child builds the mounts, gives up its capabilities and
 * returns to the caller. The order is fixed, since mounting needs the capabilities dropped last
 * and the identity map must precede the fork. Helpers report failure through errno together with a
 * shared step name, which enter() hands back as its return value and `failedStep`.
 */
#include "sandbox_namespaces.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <linux/capability.h>
#include <linux/mount.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace tolva::SandboxNamespaces {

namespace {

// Points at string literals, so it needs no copy. It stays empty until a helper fails, and enter()
// relies on that to tell a failed helper from a failed prctl.
const char* step = "";

// Gives false so that a caller can return it directly, and leaves errno alone because enter()
// still has to return it.
bool failed(const char* what) {
    step = what;
    return false;
}

bool same(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

// Opens without O_CREAT, as its targets are files of /proc. The text must go in one write, because
// the kernel takes an identity map only once; a short write counts as failure.
bool writeFile(const char* path, const char* text) {
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    const ssize_t length = ssize_t(std::strlen(text));
    const bool written = ::write(file, text, std::size_t(length)) == length;
    ::close(file);
    return written;
}

// Maps the caller's user and group onto themselves in its new user namespace.
bool mapIdentity(uid_t uid, gid_t gid) {
    char map[64];
    // Inside id, outside id, count: user 1000 gives "1000 1000 1", so files keep their owner and
    // no other user is mapped.
    std::snprintf(map, sizeof map, "%u %u 1\n", unsigned(uid), unsigned(uid));
    // An ordinary user may write gid_map only after setgroups is denied. A kernel without this
    // file has no such rule, hence ENOENT passes.
    if (!writeFile("/proc/self/setgroups", "deny") && errno != ENOENT) {
        return failed("denying setgroups");
    }
    if (!writeFile("/proc/self/uid_map", map)) {
        return failed("mapping the user");
    }
    std::snprintf(map, sizeof map, "%u %u 1\n", unsigned(gid), unsigned(gid));
    if (!writeFile("/proc/self/gid_map", map)) {
        return failed("mapping the group");
    }
    return true;
}

// Makes `path` and the folders above it that are missing: mount points the
// sandbox's own folders hold.
bool makeFolders(const char* path) {
    char partial[PATH_MAX];
    const std::size_t length = std::strlen(path);
    if (length >= sizeof partial) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(partial, path, length + 1);
    // Starts after the leading slash, so mkdir never gets an empty path. For "/run/a" it cuts the
    // string to "/run", makes that or finds it there, puts the slash back, then makes "/run/a".
    for (char* slash = partial + 1;; ++slash) {
        const bool last = *slash == '\0';
        if (*slash == '/' || last) {
            *slash = '\0';
            if (::mkdir(partial, 0755) != 0 && errno != EEXIST) {
                return false;
            }
            if (last) {
                return true;
            }
            *slash = '/';
        }
    }
}

// A mount point at `path` of the kind `folder` says, made where it is missing.
bool mountPoint(const char* path, bool folder) {
    struct stat status{};
    // An entry that is already there is used as it is; `folder` only decides what gets created.
    if (::lstat(path, &status) == 0) {
        return true;
    }
    if (folder) {
        return makeFolders(path);
    }
    char parent[PATH_MAX];
    std::snprintf(parent, sizeof parent, "%s", path);
    // For "/a/b/c" this makes "/a/b"; for "/c" the parent is the root, which needs no making. The
    // empty file made below exists only to be mounted over.
    if (char* slash = std::strrchr(parent, '/'); slash != nullptr && slash != parent) {
        *slash = '\0';
        if (!makeFolders(parent)) {
            return false;
        }
    }
    const int file = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) {
        return false;
    }
    ::close(file);
    return true;
}

// The flags a remount must keep: a mount made outside the user namespace
// locks them.
unsigned long lockedFlags(const char* path) {
    struct statvfs status{};
    if (::statvfs(path, &status) != 0) {
        return 0;
    }
    unsigned long flags = 0;
    // statvfs and mount number some of these flags differently, relatime for one, so each is
    // translated rather than copied.
    for (const auto& [has, keeps] :
         {std::pair{ST_NOSUID, MS_NOSUID}, std::pair{ST_NODEV, MS_NODEV}, std::pair{ST_NOEXEC, MS_NOEXEC},
          std::pair{ST_NOATIME, MS_NOATIME}, std::pair{ST_NODIRATIME, MS_NODIRATIME},
          std::pair{ST_RELATIME, MS_RELATIME}}) {
        if ((status.f_flag & has) != 0) {
            flags |= keeps;
        }
    }
    return flags;
}

// A copy of the mounts at `source`, taken before any mount of the sandbox
// hides it: bubblewrap takes its sources from the old root likewise.
int takeTree(const char* source) {
    return int(
        ::syscall(SYS_open_tree, AT_FDCWD, source, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE));
}

// Attaches a tree from takeTree() at `target` and closes its descriptor once attached; the mount
// itself stays. The tree's own root decides whether the mount point is a folder or a file.
bool place(int tree, const char* target, bool readOnly) {
    struct stat status{};
    if (::fstat(tree, &status) != 0 || !mountPoint(target, S_ISDIR(status.st_mode))) {
        return failed("making a mount point");
    }
    if (::syscall(SYS_move_mount, tree, "", AT_FDCWD, target, MOVE_MOUNT_F_EMPTY_PATH) != 0) {
        return failed("binding a folder");
    }
    ::close(tree);
    // Read-only needs a second step, as moving a tree sets no flags. The locked flags are read at
    // `target` after the move, so they are those of the new mount; leaving one out would make the
    // kernel refuse the remount.
    if (readOnly && ::mount(nullptr, target, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | lockedFlags(target),
                            nullptr) != 0) {
        return failed("making a folder read-only");
    }
    return true;
}

bool memoryFolder(const char* target, unsigned mode) {
    char options[32];
    std::snprintf(options, sizeof options, "mode=%04o", mode);
    if (!mountPoint(target, true)) {
        return failed("making a mount point");
    }
    if (::mount("tmpfs", target, "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
        return failed("mounting a memory folder");
    }
    return true;
}

// A /dev of the sandbox's own: the devices every program uses, bound from the
// system's, terminals of its own, shared memory of its own.
bool devices(const char* target) {
    static const char* const kNodes[] = {"null", "zero", "full", "random", "urandom", "tty"};
    constexpr int kCount = int(sizeof kNodes / sizeof kNodes[0]);
    int clones[kCount];
    char path[PATH_MAX];
    // Taken before the memory folder is mounted, which hides the system's devices when `target` is
    // /dev itself.
    for (int i = 0; i < kCount; ++i) {
        std::snprintf(path, sizeof path, "/dev/%s", kNodes[i]);
        clones[i] = takeTree(path);
        if (clones[i] < 0) {
            return failed("taking a device");
        }
    }
    if (!memoryFolder(target, 0755)) {
        return false;
    }
    for (int i = 0; i < kCount; ++i) {
        std::snprintf(path, sizeof path, "%s/%s", target, kNodes[i]);
        if (!mountPoint(path, false) ||
            ::syscall(SYS_move_mount, clones[i], "", AT_FDCWD, path, MOVE_MOUNT_F_EMPTY_PATH) != 0) {
            return failed("placing a device");
        }
        ::close(clones[i]);
    }
    std::snprintf(path, sizeof path, "%s/pts", target);
    if (::mkdir(path, 0755) != 0 ||
        ::mount("devpts", path, "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=620") != 0) {
        return failed("mounting terminals");
    }
    std::snprintf(path, sizeof path, "%s/shm", target);
    // mkdir's mode is cut by the umask (022 would leave 1755), so chmod sets the full mode again.
    if (::mkdir(path, 01777) != 0 || ::chmod(path, 01777) != 0) {
        return failed("making shared memory");
    }
    for (const auto& [name, link] :
         {std::pair{"ptmx", "pts/ptmx"}, std::pair{"fd", "/proc/self/fd"},
          std::pair{"stdin", "/proc/self/fd/0"}, std::pair{"stdout", "/proc/self/fd/1"},
          std::pair{"stderr", "/proc/self/fd/2"}}) {
        std::snprintf(path, sizeof path, "%s/%s", target, name);
        if (::symlink(link, path) != 0) {
            return failed("linking a device");
        }
    }
    return true;
}

// Every capability gone, in the user namespace and the bounding set.
bool dropCapabilities() {
    // Runs before capset, since dropping from the bounding set itself needs a capability. EINVAL
    // marks the first number the kernel does not know and ends the loop.
    for (int capability = 0; capability <= 63; ++capability) {
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno == EINVAL) {
            break;
        }
    }
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
    // Version 3 of the interface spreads 64 capability bits over two structures; all zero clears
    // the effective, permitted and inheritable sets.
    __user_cap_data_struct none[2]{};
    if (::syscall(SYS_capset, &header, none) != 0) {
        return failed("dropping capabilities");
    }
    return true;
}

bool mounts(char** argv, int first, int end) {
    // Every bind's source as the system shows it, before anything is hidden.
    constexpr int kMostBinds = 256;
    int trees[kMostBinds];
    int taken = 0;
    // This pass must recognise the same binds as the one below, which pairs the trees with them by
    // order alone. With `end` 5, a bind at 2 is complete: its source is at 3 and its target at 4.
    for (int at = first; at + 2 < end; ++at) {
        if (same(argv[at], "--bind") || same(argv[at], "--ro-bind")) {
            if (taken == kMostBinds) {
                errno = E2BIG;
                return failed("taking what to show");
            }
            trees[taken] = takeTree(argv[at + 1]);
            if (trees[taken++] < 0) {
                return failed("taking what to show");
            }
            at += 2;
        }
    }
    // Slave mounts still receive changes from the system but send none back; where mounts are
    // shared, the sandbox's would otherwise appear outside it.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) {
        return failed("keeping the mounts from the system");
    }
    unsigned mode = 0755;
    int bound = 0;
    // Options act in the order given, so a later mount covers an earlier one: "--tmpfs /home"
    // followed by a bind to /home/x shows only x in an empty /home.
    for (int at = first; at < end; ++at) {
        const char* option = argv[at];
        const bool hasOne = at + 1 < end;
        const bool hasTwo = at + 2 < end;
        if ((same(option, "--bind") || same(option, "--ro-bind")) && hasTwo) {
            if (!place(trees[bound++], argv[at + 2], same(option, "--ro-bind"))) {
                return false;
            }
            at += 2;
        } else if (same(option, "--tmpfs") && hasOne) {
            if (!memoryFolder(argv[++at], mode)) {
                return false;
            }
            mode = 0755;
        } else if (same(option, "--perms") && hasOne) {
            // Holds for the next --tmpfs only, then falls back to 0755. "--perms 0700" is read as
            // octal and reaches the mount as "mode=0700".
            mode = unsigned(std::strtoul(argv[++at], nullptr, 8));
        } else if (same(option, "--dev") && hasOne) {
            if (!devices(argv[++at])) {
                return false;
            }
        } else if (same(option, "--proc") && hasOne) {
            const char* target = argv[++at];
            // Shows the PID namespace of the process that mounts it, so this has to run after the
            // fork. No mount point is made here: `target` must already exist.
            if (::mount("proc", target, "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
                return failed("mounting /proc");
            }
        } else if (same(option, "--cap-drop") && hasOne) {
            ++at; // all of them are dropped in any case
        } else if (!same(option, "--unshare-pid") && !same(option, "--unshare-ipc") &&
                   !same(option, "--die-with-parent")) {
            // Also reached by an option whose value is missing. The three accepted without action
            // are dealt with in enter(), which makes the PID and IPC namespaces whether asked or
            // not.
            errno = EINVAL;
            return failed("reading the sandbox's options");
        }
    }
    return true;
}

} // namespace

int enter(char** argv, int first, int end, const char*& failedStep) {
    bool dieWithParent = false;
    for (int at = first; at < end; ++at) {
        dieWithParent = dieWithParent || same(argv[at], "--die-with-parent");
    }
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder) == nullptr) {
        failedStep = "finding the current folder";
        return errno;
    }
    // Read before unshare: in a new user namespace without a map, both would come back as the
    // overflow id.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // A user namespace gives an ordinary user the right to mount; root has it.
    const int flags = CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWIPC | (uid != 0 ? CLONE_NEWUSER : 0);
    if (::unshare(flags) != 0) {
        failedStep = "making namespaces";
        return errno;
    }
    if (uid != 0 && !mapIdentity(uid, gid)) {
        failedStep = step;
        return errno;
    }
    // Ends the sandbox with the application, should it end first.
    if (dieWithParent && ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        failedStep = "following the application";
        return errno;
    }
    // unshare puts only later children in the new PID namespace, so it takes a fork to enter it.
    const pid_t firstProcess = ::fork();
    if (firstProcess < 0) {
        failedStep = "starting the sandbox";
        return errno;
    }
    // The maker never returns to the caller. It exits with the child's own code, or 128 plus the
    // signal: a child ended by SIGKILL (9) gives 137.
    if (firstProcess > 0) {
        int status = 0;
        while (::waitpid(firstProcess, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    // The first process of the new PID namespace: it ends with the one that made it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || !mounts(argv, first, end) || !dropCapabilities()) {
        // From here on a failure is returned in the child, while the maker still waits for it to
        // exit.
        failedStep = step[0] != '\0' ? step : "following the sandbox's maker";
        return errno;
    }
    // By path again: the folder held from before may lie under one now hidden.
    if (::chdir(folder) != 0) {
        failedStep = "entering the current folder";
        return errno;
    }
    // Only the child gets here, as process 1 of its namespace, with the mounts in place and its
    // capabilities gone.
    return 0;
}

} // namespace tolva::SandboxNamespaces
