#pragma once

#include "os/file_sightings.h"
#include "sandbox/sandbox.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <expected>
#include <optional>
#include <sys/types.h>
#include <utility>

namespace tolva {

// The namespaces a confined program runs in, in bubblewrap's options: the
// file system as it is (Landlock bounds the writes) but for what keeps the
// program from the desktop and from what decides what runs later. A PID and an
// IPC namespace of its own, so it sees and signals only its own processes; an
// empty /tmp (it writes to its own temporary folder in it, as TMPDIR says), a
// /dev/shm, runtime folder and terminals of its own; the user's runtime
// folders, the system bus and the sockets the session's variables name hidden;
// the project's git hooks and configuration and its .tolva read-only. The
// network is left as it is.
namespace ConfinementSandbox {

// The run's own temporary folder inside the sandbox (TMPDIR), in memory and
// gone with it; like its /dev/shm and runtime folder, written by a rule the
// helper adds inside (ChildConfinement::Sandbox::insideWritable).
inline constexpr QStringView kTemporaryFolder = u"/tmp/run";

// What one run's sandbox shows, by real paths.
struct Layout {
    // None when empty.
    QString project;
    // Folders the program must see though they lie where the sandbox puts
    // folders of its own (a home folder under /tmp, say).
    QStringList shown;
    // The run's network (networkOptions()); none leaves the system's.
    QStringList network;
    // The work trees of the repositories inside the project, by real paths:
    // their git folders are guarded as the project's own.
    QStringList inside;
};

// What the sandbox replaces with folders of its own or hides, as the system
// shows it at the time: found once for each start.
struct Hidden {
    // The folders the session's and the system's sockets are kept in.
    QStringList socketFolders;
    // Tolva's own temporary folder where it lies outside /tmp; none else.
    QString temporary;
    // The session's runtime folder (XDG_RUNTIME_DIR); none when unset.
    QString runtime;
    // All of them, /tmp and /dev/shm among them.
    QStringList roots;
    // The system's resolver configuration, by its real path, where it lies in
    // a socket folder (a local resolver's stub under /run); none else.
    QString systemResolver;
};
// `seen`, where given, records what the answer was worked out from.
Hidden hidden(FileSightings* seen = nullptr);
// The folders the sandbox replaces with its own or hides (hidden().roots).
QStringList hiddenRoots();
// `path` with every link and relative step resolved, as QFileInfo's canonical
// path (none where nothing is there), for a fraction of its cost: the places
// of a run are resolved at each start.
QString realPath(const QString& path);
// The same, recording the path and its real one in `seen`, where given.
QString realPath(const QString& path, FileSightings* seen);
// Whether `real` lies beneath one of `roots`, or is one.
bool isBeneath(const QString& real, const QStringList& roots);

// Which file a path names now, by its device and inode; none when it names none.
using FileIdentity = std::pair<dev_t, ino_t>;
std::optional<FileIdentity> identity(const QString& path);

// The sandbox's options, in the order they are applied: the mounts
// that make its own folders and hide the desktop's, then `layout.shown` again.
QStringList hidingMounts(const Layout& layout, const Hidden& hidden);
QStringList hidingMounts(const Layout& layout);
// The mounts that come last: the session's sockets that would still be seen
// hidden, and the project's entries that decide what runs later made
// read-only. Makes the project's hooks folders and its .tolva where they are
// missing, so that the program cannot make them either.
QStringList guardingMounts(const Layout& layout, const Hidden& hidden, FileSightings* seen = nullptr);
QStringList guardingMounts(const Layout& layout);

// Who makes a run's sandbox: the helper itself (sandbox_namespaces.h), or
// bubblewrap around it where the system grants namespaces to bubblewrap alone.
struct Maker {
    QString helper;
    std::optional<QString> bwrap;
};
// The maker this system allows, found once per process; why none can be, else
// ("user namespaces are disabled ...").
const std::expected<Maker, QString>& maker();
// Whether `maker` makes a sandbox here, wherever the application was started;
// why not, else.
std::expected<void, QString> probe(const Maker& maker);

// The network a run is given (ConfinedNetwork): a namespace of its own with
// its own loopback alone, or with the internet besides, reached through a
// user-mode network (slirp4netns) that closes the host's loopback; each
// address of this computer is made unreachable in it at every start
// (hostAddresses()).
// Whether `maker` makes a sandbox with a network namespace of its own and, for
// the internet, the user-mode network `userNetwork` (slirp4netns's path) runs
// it; why not, else.
std::expected<void, QString> probeNetwork(const Maker& maker, ConfinedNetwork network,
                                          const QString& userNetwork);
// The sandbox's options for `network`, made by `maker`; `userNetwork` as above.
// A run on the internet gets a resolver's configuration of its own, which
// names the user-mode network's, in place of the system's.
QStringList networkOptions(const Maker& maker, ConfinedNetwork network, const QString& userNetwork,
                           FileSightings* seen = nullptr);
// The addresses of this computer's own interfaces but its loopback, each as
// the helper's --unreachable takes it (hex digits of its bytes).
QStringList hostAddresses();

// What starts the helper with `helperArguments` in a sandbox of `mounts`.
struct Start {
    QString program;
    QStringList arguments;
};
Start startIn(const Maker& maker, const QStringList& mounts, const QStringList& helperArguments);

} // namespace ConfinementSandbox

// The sandbox around the program: its mounts (ConfinementSandbox), made by
// the helper that is the sandbox's first process, or by bubblewrap.
struct ChildConfinement::Sandbox {
    ConfinementSandbox::Maker maker;
    // The mounts that make the run's own folders and hide the desktop's.
    QStringList hiding;
    // The mounts that come last: sockets hidden, the project's guards.
    QStringList guarding;
    // The sandbox's own mounts, which rules from outside cannot name: where
    // the run may write (its /dev, temporary and runtime folders) and where
    // it may read (its /proc).
    QStringList insideWritable;
    QStringList insideReadable;
    // What the run may not read (CommandConfinement::hiddenPlaces), by real paths.
    QStringList unreadable;
    // The folders `hiding` replaces or hides, and those of them shown again.
    QStringList hiddenRoots;
    QStringList shown;
    // Whether the run reaches the internet through a user-mode network, which
    // the addresses of this computer are made unreachable in at each start.
    bool userNetwork = false;
    // Where the programs a start names really lie, kept between starts.
    std::shared_ptr<ProgramFolders> programFolders;
    // The sandbox made ahead for the next start, kept between starts.
    std::shared_ptr<SpareSandboxes> spares;
    // The repositories found inside projects, walked again after each start,
    // and the project's real path (none without one).
    std::shared_ptr<ProjectRepositories> repositories;
    QString project;
};

} // namespace tolva
