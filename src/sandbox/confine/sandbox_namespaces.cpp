#include "sandbox_namespaces.h"

#include "bare_system.h"
#include "sandbox_network.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <linux/capability.h>
#include <linux/limits.h>
#include <linux/mount.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <utility>

namespace tolva::SandboxNamespaces {

namespace {

using Bare::same;
using Bare::Text;

const char* step = "";

bool failed(const char* what) {
    step = what;
    return false;
}

bool writeFile(const char* path, const char* text) {
    const int file = Bare::open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    const long length = long(Bare::length(text));
    const bool written = Bare::write(file, text, std::size_t(length)) == length;
    Bare::close(file);
    return written;
}

// Maps the caller's user and group onto themselves in its new user namespace.
bool mapIdentity(unsigned uid, unsigned gid) {
    char map[64];
    if (!writeFile("/proc/self/setgroups", "deny") && Bare::error != ENOENT) {
        return failed("denying setgroups");
    }
    if (!writeFile("/proc/self/uid_map",
                   Text(map, sizeof map).add(uid).add(" ").add(uid).add(" 1\n").text())) {
        return failed("mapping the user");
    }
    if (!writeFile("/proc/self/gid_map",
                   Text(map, sizeof map).add(gid).add(" ").add(gid).add(" 1\n").text())) {
        return failed("mapping the group");
    }
    return true;
}

// Makes `path` and the folders above it that are missing: mount points the
// sandbox's own folders hold.
bool makeFolders(const char* path) {
    char partial[PATH_MAX];
    if (!Text(partial, sizeof partial).add(path).fits()) {
        Bare::error = ENAMETOOLONG;
        return false;
    }
    for (char* slash = partial + 1;; ++slash) {
        const bool last = *slash == '\0';
        if (*slash == '/' || last) {
            *slash = '\0';
            if (Bare::mkdir(partial, 0755) != 0 && Bare::error != EEXIST) {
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
    if (Bare::exists(path)) {
        return true;
    }
    if (folder) {
        return makeFolders(path);
    }
    char parent[PATH_MAX];
    if (!Text(parent, sizeof parent).add(path).fits()) {
        Bare::error = ENAMETOOLONG;
        return false;
    }
    if (char* slash = Bare::lastOf(parent, '/'); slash != nullptr && slash != parent) {
        *slash = '\0';
        if (!makeFolders(parent)) {
            return false;
        }
    }
    const int file = Bare::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) {
        return false;
    }
    Bare::close(file);
    return true;
}

// The flags a remount must keep: a mount made outside the user namespace
// locks them.
unsigned long lockedFlags(const char* path) {
    const long flags = Bare::mountFlags(path);
    if (flags < 0) {
        return 0;
    }
    // statfs() gives them in their MS_ values.
    constexpr unsigned long kKept =
        MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_NOATIME | MS_NODIRATIME | MS_RELATIME;
    return static_cast<unsigned long>(flags) & kKept;
}

// A copy of the mounts at `source`, taken before any mount of the sandbox
// hides it: bubblewrap takes its sources from the old root likewise.
int takeTree(const char* source) {
    return int(Bare::call(SYS_open_tree, AT_FDCWD, long(source),
                          OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE));
}

bool moveTree(int tree, const char* target) {
    return Bare::call(SYS_move_mount, tree, long(""), AT_FDCWD, long(target), MOVE_MOUNT_F_EMPTY_PATH) == 0;
}

// A tree made read-only as a whole, its mounts beneath included, before it is
// placed: a remount after would reach its top mount alone.
bool makeReadOnly(int tree) {
    mount_attr attributes{.attr_set = MOUNT_ATTR_RDONLY, .attr_clr = 0, .propagation = 0, .userns_fd = 0};
    return Bare::call(SYS_mount_setattr, tree, long(""), AT_EMPTY_PATH | AT_RECURSIVE, long(&attributes),
                      sizeof attributes) == 0;
}

bool bindTree(int tree, const char* target, bool readOnly) {
    const int kind = Bare::kindOf("", tree);
    if (kind < 0 || !mountPoint(target, Bare::isFolder(kind))) {
        return failed("making a mount point");
    }
    // A kernel older than 5.12 has no such call: its top mount is remounted.
    const bool wholeReadOnly = readOnly && makeReadOnly(tree);
    if (!moveTree(tree, target)) {
        return failed("binding a folder");
    }
    Bare::close(tree);
    if (readOnly && !wholeReadOnly &&
        Bare::mount(nullptr, target, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | lockedFlags(target),
                    nullptr) != 0) {
        return failed("making a folder read-only");
    }
    return true;
}

bool memoryFolder(const char* target, unsigned mode) {
    char options[32];
    if (!mountPoint(target, true)) {
        return failed("making a mount point");
    }
    if (Bare::mount("tmpfs", target, "tmpfs", MS_NOSUID | MS_NODEV,
                    Text(options, sizeof options).add("mode=").add(mode, 8, 4).text()) != 0) {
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
    for (int i = 0; i < kCount; ++i) {
        clones[i] = takeTree(Text(path, sizeof path).add("/dev/").add(kNodes[i]).text());
        if (clones[i] < 0) {
            return failed("taking a device");
        }
    }
    if (!memoryFolder(target, 0755)) {
        return false;
    }
    for (int i = 0; i < kCount; ++i) {
        // The folder is new and empty: each device's mount point is made at once.
        Text(path, sizeof path).add(target).add("/").add(kNodes[i]);
        const int point = Bare::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (point < 0 || Bare::close(point) != 0 || !moveTree(clones[i], path)) {
            return failed("placing a device");
        }
        Bare::close(clones[i]);
    }
    if (Bare::mkdir(Text(path, sizeof path).add(target).add("/pts").text(), 0755) != 0 ||
        Bare::mount("devpts", path, "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=620") !=
            0) {
        return failed("mounting terminals");
    }
    if (Bare::mkdir(Text(path, sizeof path).add(target).add("/shm").text(), 01777) != 0 ||
        Bare::chmod(path, 01777) != 0) {
        return failed("making shared memory");
    }
    for (const auto& [name, link] :
         {std::pair{"ptmx", "pts/ptmx"}, std::pair{"fd", "/proc/self/fd"},
          std::pair{"stdin", "/proc/self/fd/0"}, std::pair{"stdout", "/proc/self/fd/1"},
          std::pair{"stderr", "/proc/self/fd/2"}}) {
        if (Bare::symlink(link, Text(path, sizeof path).add(target).add("/").add(name).text()) != 0) {
            return failed("linking a device");
        }
    }
    return true;
}

// Every capability gone, in the user namespace and the bounding set.
bool dropCapabilities() {
    for (int capability = 0; capability <= 63; ++capability) {
        if (Bare::prctl(PR_CAPBSET_DROP, unsigned(capability)) != 0 && Bare::error == EINVAL) {
            break;
        }
    }
    Bare::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL);
    __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
    __user_cap_data_struct none[2]{};
    if (Bare::call(SYS_capset, long(&header), long(none)) != 0) {
        return failed("dropping capabilities");
    }
    return true;
}

// Where the run's root is made before it becomes the root: every target the
// options name lies beneath it until then. /tmp is there on every system, and
// what it held is gone from the run's view once the root is made (the binds'
// sources were taken before).
constexpr const char* kRootBeingMade = "/tmp";

// `target` as it lies in the root being made, in `buffer`.
const char* inNewRoot(char (&buffer)[PATH_MAX], const char* target) {
    Text made(buffer, sizeof buffer);
    made.add(kRootBeingMade);
    if (!same(target, "/")) {
        made.add(target);
    }
    return made.fits() ? made.text() : nullptr;
}

// The memory folder that is to be the run's root: nothing of the system is
// in it but what the options bind there.
bool beginRoot() {
    if (Bare::mount("tmpfs", kRootBeingMade, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        return failed("making the run's root");
    }
    return true;
}

// The root made becomes the run's, and the system's goes from its view.
bool enterRoot() {
    if (Bare::chdir(kRootBeingMade) != 0 || Bare::pivotRoot(".", ".") != 0 ||
        Bare::unmount(".", MNT_DETACH) != 0 || Bare::chdir("/") != 0) {
        return failed("entering the run's root");
    }
    return true;
}

bool mounts(char** argv, int first, int end) {
    // Every bind's source as the system shows it, before anything is hidden.
    constexpr int kMostBinds = 256;
    int trees[kMostBinds];
    int taken = 0;
    for (int at = first; at + 2 < end; ++at) {
        if (same(argv[at], "--bind") || same(argv[at], "--ro-bind")) {
            if (taken == kMostBinds) {
                Bare::error = E2BIG;
                return failed("taking what to show");
            }
            trees[taken] = takeTree(argv[at + 1]);
            if (trees[taken++] < 0) {
                return failed("taking what to show");
            }
            at += 2;
        } else if (same(argv[at], "--symlink")) {
            at += 2;
        }
    }
    if (Bare::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) {
        return failed("keeping the mounts from the system");
    }
    if (!beginRoot()) {
        return false;
    }
    unsigned mode = 0755;
    int bound = 0;
    char target[PATH_MAX];
    for (int at = first; at < end; ++at) {
        const char* option = argv[at];
        const bool hasOne = at + 1 < end;
        const bool hasTwo = at + 2 < end;
        // The place the option makes (its last word), in the root being made.
        const bool twoWords =
            same(option, "--bind") || same(option, "--ro-bind") || same(option, "--symlink");
        const bool makes = twoWords || same(option, "--tmpfs") || same(option, "--dir") ||
                           same(option, "--dev") || same(option, "--proc");
        const char* const where = makes && (twoWords ? hasTwo : hasOne)
                                      ? inNewRoot(target, argv[at + (twoWords ? 2 : 1)])
                                      : nullptr;
        if (makes && (twoWords ? hasTwo : hasOne) && where == nullptr) {
            Bare::error = ENAMETOOLONG;
            return failed("reading the sandbox's options");
        }
        if ((same(option, "--bind") || same(option, "--ro-bind")) && hasTwo) {
            if (!bindTree(trees[bound++], where, same(option, "--ro-bind"))) {
                return false;
            }
            at += 2;
        } else if (same(option, "--symlink") && hasTwo) {
            char parent[PATH_MAX];
            Text(parent, sizeof parent).add(where);
            if (char* slash = Bare::lastOf(parent, '/'); slash != nullptr && slash != parent) {
                *slash = '\0';
            }
            if (!makeFolders(parent) || Bare::symlink(argv[at + 1], where) != 0) {
                return failed("linking a folder");
            }
            at += 2;
        } else if (same(option, "--tmpfs") && hasOne) {
            if (!memoryFolder(where, mode)) {
                return false;
            }
            mode = 0755;
            ++at;
        } else if (same(option, "--dir") && hasOne) {
            if (!makeFolders(where) || Bare::chmod(where, mode) != 0) {
                return failed("making a folder");
            }
            mode = 0755;
            ++at;
        } else if (same(option, "--perms") && hasOne) {
            std::uint64_t given = 0;
            if (!Bare::number(argv[++at], given, 8)) {
                Bare::error = EINVAL;
                return failed("reading the sandbox's options");
            }
            mode = unsigned(given);
        } else if (same(option, "--dev") && hasOne) {
            if (!devices(where)) {
                return false;
            }
            ++at;
        } else if (same(option, "--proc") && hasOne) {
            if (!mountPoint(where, true) ||
                Bare::mount("proc", where, "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
                return failed("mounting /proc");
            }
            ++at;
        } else if (same(option, "--cap-drop") && hasOne) {
            ++at; // all of them are dropped in any case
        } else if (const int words = SandboxNetwork::wordsOf(argv, at, end); words > 0) {
            at += words - 1; // made with the namespaces and in configure()
        } else if (!same(option, "--unshare-pid") && !same(option, "--unshare-ipc") &&
                   !same(option, "--die-with-parent")) {
            Bare::error = EINVAL;
            return failed("reading the sandbox's options");
        }
    }
    return enterRoot();
}

// The last process to leave a mount namespace takes its mounts down, and
// waits for the kernel to let go of them before its parent hears that it
// ended. A process of the namespace's own that outlives this one (ended by the
// kernel once this one has) takes them down instead, after the application has
// heard: a run's end waits for no unmounting. It is outside the run's PID
// namespace, so nothing the run starts can see or signal it. `argv`: this
// process's own, ended by a null.
bool holdMounts(char** argv) {
    const int parent = Bare::getpid();
    const int holder = Bare::fork();
    if (holder < 0) {
        return false;
    }
    if (holder == 0) {
        // It keeps no pipe of the run open, nor a folder of the system's root
        // once the run's is made, and ends with the process that made it.
        Bare::call(SYS_close_range, 0, ~0U, 0);
        Bare::chdir("/");
        if (Bare::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || Bare::getppid() != parent) {
            Bare::exit(0);
        }
        // It may outlive the run by the time its unmounting takes: its command
        // line names the helper alone, not the run's command, so that whoever
        // looks for the run's processes does not take it for one of them.
        for (char** argument = argv + 1; *argument != nullptr; ++argument) {
            for (char* at = *argument; *at != '\0'; ++at) {
                *at = '\0';
            }
        }
        Bare::waitForever();
    }
    return true;
}

} // namespace

int enter(char** argv, int first, int end, const char*& failedStep, int& maker, int& networkReady) {
    bool dieWithParent = false;
    for (int at = first; at < end; ++at) {
        dieWithParent = dieWithParent || same(argv[at], "--die-with-parent");
    }
    char folder[PATH_MAX];
    if (!Bare::currentFolder(folder, sizeof folder)) {
        failedStep = "finding the current folder";
        return Bare::error;
    }
    const unsigned uid = Bare::getuid();
    const unsigned gid = Bare::getgid();
    const SandboxNetwork::Plan network = SandboxNetwork::planOf(argv, first, end);
    // Started while this process is still in the system's namespaces.
    SandboxNetwork::UserNetwork userNetwork;
    if (const int failure = SandboxNetwork::start(network, userNetwork); failure != 0) {
        failedStep = "starting the user-mode network";
        return failure;
    }
    // A user namespace gives an ordinary user the right to mount; root has it.
    const int flags =
        CLONE_NEWNS | CLONE_NEWIPC | (uid != 0 ? CLONE_NEWUSER : 0) | (network.own ? CLONE_NEWNET : 0);
    if (Bare::unshare(flags) != 0) {
        failedStep = "making namespaces";
        return Bare::error;
    }
    if (uid != 0 && !mapIdentity(uid, gid)) {
        failedStep = step;
        return Bare::error;
    }
    SandboxNetwork::tell(userNetwork);
    // Ends the sandbox with the application, should it end first.
    if (dieWithParent && Bare::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        failedStep = "following the application";
        return Bare::error;
    }
    if (!holdMounts(argv)) {
        failedStep = "starting the sandbox";
        return Bare::error;
    }
    if (Bare::unshare(CLONE_NEWPID) != 0) {
        failedStep = "making namespaces";
        return Bare::error;
    }
    // Made after the holder, which keeps no pipe of the run.
    int ended[2] = {-1, -1};
    if (Bare::pipe2(ended, O_CLOEXEC) != 0) {
        failedStep = "starting the sandbox";
        return Bare::error;
    }
    const int firstProcess = Bare::fork();
    if (firstProcess < 0) {
        failedStep = "starting the sandbox";
        return Bare::error;
    }
    if (firstProcess > 0) {
        Bare::close(ended[1]);
        // The user-mode network ends with this process, which holds its end.
        if (userNetwork.ready >= 0) {
            Bare::close(userNetwork.ready);
        }
        // The program's end, told once nothing of the run is left: the
        // application hears of it without waiting for the first process's
        // own end. Told nothing (the sandbox was not made, or its first
        // process was killed), this one waits for that end.
        int status = 0;
        long heard = -1;
        do {
            heard = Bare::read(ended[0], &status, sizeof status);
        } while (heard < 0 && Bare::error == EINTR);
        if (heard != long(sizeof status)) {
            while (Bare::wait(firstProcess, &status) < 0 && Bare::error == EINTR) {
            }
        }
        Bare::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    Bare::close(ended[0]);
    maker = ended[1];
    if (userNetwork.exitWrite >= 0) {
        Bare::close(userNetwork.exitWrite);
    }
    networkReady = userNetwork.ready;
    // The first process of the new PID namespace: it ends with the one that made it.
    if (Bare::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || !mounts(argv, first, end)) {
        failedStep = step[0] != '\0' ? step : "following the sandbox's maker";
        return Bare::error;
    }
    if (const int failure = SandboxNetwork::configure(argv, first, end); failure != 0) {
        failedStep = "making the network";
        return failure;
    }
    // By path again: the folder held from before may lie under one now hidden.
    if (Bare::chdir(folder) != 0) {
        failedStep = "entering the current folder";
        return Bare::error;
    }
    return 0;
}

int dropAllCapabilities() {
    return dropCapabilities() ? 0 : Bare::error;
}

} // namespace tolva::SandboxNamespaces
