#pragma once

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
};

// Which file a path named when something was worked out from it, by its device
// and inode, and for a file that is no folder its time of change too: a file's
// name given to another link of the same file (a link made, the name removed,
// the link renamed onto it) names the same inode, and changes it. A folder's
// is left out, which every entry made in it changes.
struct Place {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t changed = 0;
    bool there = false;
    bool operator==(const Place&) const = default;
};
Place placeOf(const QString& path);

// The paths an answer was worked out from, each with what it named then, and
// the folders whose entries it listed, each with its time of change: the
// answer holds while every one stands as it was. Each is looked at before it
// is used, so a change in between is a change. Times of change are kept in
// the file system's coarse clock: one that changed just before it was looked
// at may change again within the same tick unseen, and leaves the answer
// unsettled (used once, not kept).
class Sightings {
public:
    Sightings();
    // Records what `path` names now; a path seen already keeps its first sight.
    void saw(const QString& path);
    // Records `folder`'s time of change before its entries are listed.
    void listed(const QString& folder);
    // Whether each path still names what it named and each folder is unchanged.
    bool stand() const;
    // Whether nothing seen had changed just before it was looked at.
    bool settled() const { return settled_; }

private:
    void look(std::int64_t changed);
    std::int64_t at_;
    bool settled_ = true;
    // By their names as the system takes them: looked at again at each start.
    QList<std::pair<QByteArray, Place>> places_;
    QList<std::pair<QByteArray, std::int64_t>> listings_;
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
};
// `seen`, where given, records what the answer was worked out from.
Hidden hidden(Sightings* seen = nullptr);
// The folders the sandbox replaces with its own or hides (hidden().roots).
QStringList hiddenRoots();
// `path` with every link and relative step resolved, as QFileInfo's canonical
// path (none where nothing is there), for a fraction of its cost: the places
// of a run are resolved at each start.
QString realPath(const QString& path);
// The same, recording the path and its real one in `seen`, where given.
QString realPath(const QString& path, Sightings* seen);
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
QStringList guardingMounts(const Layout& layout, const Hidden& hidden, Sightings* seen = nullptr);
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

// What starts the helper with `helperArguments` in a sandbox of `mounts`.
struct Start {
    QString program;
    QStringList arguments;
};
Start startIn(const Maker& maker, const QStringList& mounts, const QStringList& helperArguments);

} // namespace ConfinementSandbox

} // namespace tolva
