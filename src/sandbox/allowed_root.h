#pragma once

#include <QString>
#include <QStringList>

namespace tolva {

class FileSightings;

// The root of a confined run's sandbox, made of what the run is allowed and
// nothing else, in bubblewrap's options: the system's folders read-only
// (/usr, /etc, /opt, /lib*, /bin, /sbin, /sys and what of /var a build
// reads), the project and the other places the run may write read-write, a
// home that is an empty folder of the root's memory holding the toolchain
// folders read-only, an empty /tmp with the run's own temporary folder in it,
// its own runtime folder, /dev and /proc. Nothing of /run, /tmp, /home, /root,
// /media or /mnt is there otherwise, so no socket of the session's, other
// project or credential file is there to reach; a credential place that lies
// inside a folder shown is covered by an empty one.
namespace AllowedRoot {

// What a run's root is made of.
struct Places {
    // $HOME as named, and its real path.
    QString home;
    QString realHome;
    // Every home the toolchain folders are looked for in, by real paths
    // (ToolchainFolders::homes()): no folder shown holds one.
    QStringList homes;
    // Shown read-write, by real paths: the project, its caches and the other
    // places the run may write.
    QStringList writable;
    // The toolchain folders that are there, as named (ToolchainFolders).
    QStringList toolchain;
    // The credential places (CommandConfinement::hiddenPlaces), by real paths:
    // covered wherever a folder shown holds one, and no folder in one is shown.
    QStringList credentials;
    // Places of the session and of Tolva that no folder shown may hold or lie
    // in, by real paths: the folders of the system's and the session's sockets
    // and Tolva's own temporary folder (what other runs and Tolva keep there).
    QStringList closed;
    // The session's runtime folder (XDG_RUNTIME_DIR, real), which the run has
    // of its own, empty; none where unset.
    QString runtime;
    // The run's network (ConfinementSandbox::networkOptions()), which may
    // bind a resolver's configuration of its own over the system's.
    QStringList network;
};

struct Root {
    // The options that make it, in the order they are applied.
    QStringList mounts;
    // What it shows at its own place, read-only or not, by real paths.
    QStringList shown;
    // What of it is shown read-only outside the system's folders (toolchain
    // folders, a resolver's configuration): the rules the helper adds for
    // reading go by these paths, which the application's rules, made for the
    // folders above them outside, do not reach through the root's own folders.
    QStringList readOnly;
};

// `seen`, where given, records what the answer was worked out from.
Root make(const Places& places, FileSightings* seen = nullptr);

// What a folder shown beside the root may hold besides what nothing shown may.
struct Allowance {
    // A credential place, which the root covers in it.
    bool credentials = false;
    // What is shown already, which is shown again over it (showAgainBeneath()).
    bool shown = false;
};

// Whether the folder or file at `real` may be shown beside `shown`, what a
// root of `places` shows: it lies outside it, neither is nor holds nor lies in
// a closed place, is not the run's own temporary folder nor in it, holds
// neither /tmp, /dev nor a home and is not the root, and is no credential
// place nor in one. What else it may hold, `allowed` says.
bool mayShow(const QString& real, const Places& places, const QStringList& shown, Allowance allowed = {});

// `credentials` (real paths) with, for each that lies in `realHome`, the same
// place in each other of `homes`: the toolchain's folders of the account's
// own home, where $HOME names another, hold them as the home does.
QStringList inEveryHome(const QStringList& credentials, const QString& realHome, const QStringList& homes);

// The binds and links of `mounts` that make places beneath `folder`, in their
// order: made again after `folder` is bound over them.
QStringList showAgainBeneath(const QStringList& mounts, const QString& folder);

} // namespace AllowedRoot

} // namespace tolva
