#pragma once

#include <QString>
#include <QStringList>
#include <expected>

namespace tolva {

// The namespaces a confined program runs in, as bubblewrap's arguments: the
// file system as it is (Landlock bounds the writes) but for what keeps the
// program from the desktop and from what decides what runs later. A PID and an
// IPC namespace of its own, so it sees and signals only its own processes; an
// empty /tmp (it writes to its own temporary folder, as TMPDIR says), a
// /dev/shm, runtime folder and terminals of its own; the user's runtime
// folders, the system bus and the sockets the session's variables name hidden;
// the project's git hooks and configuration and its .tolva read-only. The
// network is left as it is.
namespace ConfinementSandbox {

// What one run's sandbox shows, by real paths.
struct Layout {
    // Holds the run's tmp, shm and runtime folders, by real path.
    QString runFolder;
    // None when empty.
    QString project;
    // Folders the program must see though they lie where the sandbox puts
    // folders of its own (a home folder under /tmp, say).
    QStringList shown;
};

// The folders the sandbox replaces with its own or hides.
QStringList hiddenRoots();
// Whether `real` lies beneath one of `roots`, or is one.
bool isBeneath(const QString& real, const QStringList& roots);

// The sandbox's arguments, in the order bubblewrap applies them: the mounts
// that make its own folders and hide the desktop's, then `layout.shown` again.
QStringList hidingMounts(const Layout& layout);
// The mounts that come last: the session's sockets that would still be seen
// hidden, and the project's entries that decide what runs later made
// read-only. Makes the project's hooks folders and its .tolva where they are
// missing, so that the program cannot make them either.
QStringList guardingMounts(const Layout& layout);

// Whether a sandbox can be made on this system around `helper` (started with
// --probe), or why not.
std::expected<void, QString> probe(const QString& bwrap, const QString& helper);

} // namespace ConfinementSandbox

} // namespace tolva
