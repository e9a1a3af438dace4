#pragma once

#include "os/file_sightings.h"
#include "sandbox/allowed_root.h"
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

// The namespaces a confined program runs in, in bubblewrap's options: a root
// of the sandbox's own memory that holds what the run is allowed and nothing
// else (AllowedRoot), in a PID and an IPC namespace of its own, so it sees and
// signals only its own processes; an empty /tmp (it writes to its own
// temporary folder in it, as TMPDIR says), a /dev/shm, runtime folder and
// terminals of its own; the project's git hooks and configuration and its
// .tolva read-only, and a network of its own where one can be made.
namespace ConfinementSandbox {

// The run's own temporary folder inside the sandbox (TMPDIR), in memory and
// gone with it; like its /dev/shm and runtime folder, written by a rule the
// helper adds inside (ChildConfinement::Sandbox::insideWritable).
inline constexpr QStringView kTemporaryFolder = u"/tmp/run";

// What one run's sandbox shows, by real paths.
struct Layout {
    // None when empty.
    QString project;
    // What its root shows (AllowedRoot::Root::shown).
    QStringList shown;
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
};
// `seen`, where given, records what the answer was worked out from.
Hidden hidden(FileSightings* seen = nullptr);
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

// The places no folder shown to a run may hold or lie in (AllowedRoot::
// Places::closed): the folders of the sockets, the session's runtime folder,
// Tolva's own temporary folder and the display's socket folders under /tmp.
QStringList closedPlaces(const Hidden& hidden);
// The mounts that come last: the session's sockets that a folder shown holds
// covered, and the project's entries that decide what runs later made
// read-only. Makes the project's hooks folders and its .tolva where they are
// missing, so that the program cannot make them either.
QStringList guardingMounts(const Layout& layout, FileSightings* seen = nullptr);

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
    // The mounts that make the run's root (AllowedRoot).
    QStringList root;
    // The mounts that come last: sockets covered, the project's guards.
    QStringList guarding;
    // The sandbox's own mounts, which rules from outside cannot name: where
    // the run may write (its /dev, temporary and runtime folders) and where
    // it may read (its /proc, and what its root shows read-only outside the
    // system's folders, which the rules made outside do not reach).
    QStringList insideWritable;
    QStringList insideReadable;
    // What the root was made of, which a folder a start shows beside must fit
    // (AllowedRoot::mayShow), and what it shows.
    AllowedRoot::Places places;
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
    // Where the project holds no repository at a start, the run gets a
    // read-only empty placeholder at its ".git" (none where the user let the
    // call make one): mounted by the helper over the folder held for it.
    bool placeholder = false;
    std::shared_ptr<RepositoryPlaceholders> placeholders;
};

} // namespace tolva
