/*
 * Opens files and folders beneath a held descriptor without following links, so that a path cannot
 * lead out of the folder. Opening goes through openResolved(), which asks openat2 and turns to
 * walkBeneath() only where the kernel lacks that call. On top of it, HeldFolder::folder() finds or
 * makes a chain of folders and reach() finds how deep a path already exists, both stepping through
 * child(). Every HeldFolder handed out owns a descriptor of its own, so it does not depend on the
 * one it came from.
 */
#include "os/held_folder.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tolva {

namespace {

// O_PATH gives a descriptor that only marks the place, so the folder need not be readable.
// O_DIRECTORY refuses anything that is not a folder.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY;

// `call` must return a negative value and set errno when it fails.
int retried(const auto& call) {
    int result = -1;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// A kernel before 5.6 has no openat2: the same walk, one component at a time,
// none of them a link and none of them "..".
std::expected<FileDescriptor, int> walkBeneath(int dirfd, const QByteArray& relative, int flags,
                                               mode_t mode) {
    // Empty and "." components are dropped: "a//./b" becomes a, b. When nothing is left, a single
    // "." opens `dirfd` itself.
    QList<QByteArray> components = relative.split('/');
    components.removeIf([](const QByteArray& component) { return component.isEmpty() || component == "."; });
    if (components.isEmpty()) {
        components.append(".");
    }
    FileDescriptor current;
    int at = dirfd;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QByteArray& component = components.at(i);
        // Refused wherever it stands, even in "a/../b", which would end beneath the folder.
        if (component == "..") {
            return std::unexpected(EXDEV);
        }
        const bool last = i + 1 == components.size();
        // The folders on the way are only passed through; the caller's flags and mode apply to the
        // last component alone.
        const int stepFlags = last ? flags | O_NOFOLLOW | O_CLOEXEC : kFolderFlags | O_NOFOLLOW | O_CLOEXEC;
        const int opened =
            retried([&] { return ::openat(at, component.constData(), stepFlags, last ? mode : 0); });
        if (opened < 0) {
            return std::unexpected(errno);
        }
        // `current` keeps the folder open that the next openat starts from, and `at` is only its
        // number, so both move on together. `dirfd` is never put in it and stays the caller's.
        current = FileDescriptor(opened);
        at = current.get();
    }
    return current;
}

// The root already ends in a slash: "/" and "srv" give "/srv", not "//srv".
QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// openat2 as it is asked, with a walk of one component at a time in its place
// where the kernel has none; `dirfd` is the root for an absolute path.
std::expected<FileDescriptor, int> openResolved(int dirfd, const QByteArray& path, int flags, mode_t mode,
                                                std::uint64_t resolve) {
    open_how how{};
    how.flags = std::uint64_t(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    // Links are refused whatever the caller passes, so open() gets that rule with a `resolve` of
    // 0.
    how.resolve = resolve | RESOLVE_NO_SYMLINKS;
    for (;;) {
        const long opened = ::syscall(SYS_openat2, dirfd, path.constData(), &how, sizeof how);
        if (opened >= 0) {
            return FileDescriptor(int(opened));
        }
        // EAGAIN: a rename raced the walk; the kernel asks for another try.
        if (errno == EINTR || errno == EAGAIN) {
            continue;
        }
        // Only a missing system call leads to the walk. Any other error is the answer for this
        // path.
        if (errno != ENOSYS) {
            return std::unexpected(errno);
        }
        if (!path.startsWith('/')) {
            return walkBeneath(dirfd, path, flags, mode);
        }
        // An absolute path is walked from the root with its first slash cut off: "/srv/data"
        // becomes "srv/data", and "/" becomes the empty path, which opens the root itself.
        const int root = retried([] { return ::open("/", kFolderFlags | O_CLOEXEC); });
        if (root < 0) {
            return std::unexpected(errno);
        }
        // Owns the root descriptor until the walk has returned its own.
        const FileDescriptor rootDescriptor(root);
        return walkBeneath(root, path.mid(1), flags, mode);
    }
}

} // namespace

std::expected<FileDescriptor, int> openBeneath(int dirfd, const QByteArray& relative, int flags,
                                               mode_t mode) {
    // An absolute path would leave the folder.
    if (relative.startsWith('/')) {
        return std::unexpected(EXDEV);
    }
    // The kernel refuses an empty path with ENOENT, so "." stands for the folder itself.
    return openResolved(dirfd, relative.isEmpty() ? QByteArray(".") : relative, flags, mode, RESOLVE_BENEATH);
}

std::expected<HeldFolder, int> HeldFolder::open(const QString& path) {
    if (!path.startsWith(u'/')) {
        return std::unexpected(EINVAL);
    }
    // From the root nothing lies above, so no link on the way is all there is to hold.
    std::expected<FileDescriptor, int> opened =
        openResolved(AT_FDCWD, QFile::encodeName(path), kFolderFlags, 0, 0);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    // One trailing slash is dropped from the kept path: "/srv/data/" is held as "/srv/data", while
    // "/" stays.
    return HeldFolder(*std::move(opened), path.size() > 1 && path.endsWith(u'/') ? path.chopped(1) : path);
}

std::expected<FileDescriptor, int> HeldFolder::openBeneath(const QString& relative, int flags,
                                                           mode_t mode) const {
    // Qualified because the member of the same name hides the free function.
    return tolva::openBeneath(descriptor(), QFile::encodeName(relative), flags, mode);
}

std::expected<HeldFolder, int> HeldFolder::child(const QString& name, bool make) const {
    const QByteArray native = QFile::encodeName(name);
    // EEXIST is no failure: the folder may have been there or been made by someone else just now.
    // The open below decides whether it really is a folder and not a link.
    if (make && retried([&] { return ::mkdirat(descriptor(), native.constData(), 0777); }) != 0 &&
        errno != EEXIST) {
        return std::unexpected(errno);
    }
    std::expected<FileDescriptor, int> opened = tolva::openBeneath(descriptor(), native, kFolderFlags);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    return HeldFolder(*std::move(opened), joined(path_, name));
}

std::expected<HeldFolder, int> HeldFolder::duplicate() const {
    const int copy = ::fcntl(descriptor(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return std::unexpected(errno);
    }
    return HeldFolder(FileDescriptor(copy), path_);
}

std::expected<HeldFolder, int> HeldFolder::folder(const QString& relative, bool make) const {
    if (relative.isEmpty()) {
        return duplicate();
    }
    // Most folders asked for are there: one walk of the kernel's.
    if (std::expected<FileDescriptor, int> whole = openBeneath(relative, kFolderFlags); whole) {
        return HeldFolder(*std::move(whole), joined(path_, relative));
    } else if (!make || whole.error() != ENOENT) {
        return std::unexpected(whole.error());
    }
    // Reached only when something is missing and may be made. The walk starts from a duplicate, so
    // `current` can be replaced at each step while this folder stays held.
    std::expected<HeldFolder, int> current = duplicate();
    for (const QString& component : relative.split(u'/', Qt::SkipEmptyParts)) {
        // A failed step ends the loop with its error still in `current`, which is returned.
        // Folders made before it stay.
        if (!current) {
            break;
        }
        if (component != u'.') {
            current = current->child(component, make);
        }
    }
    return current;
}

// With only "a" present, "a/b/c/file" gives the folder "a" and the rest "b/c/file". The parent
// "a/b/c" is tried in one go first, and the step-by-step walk follows when that fails.
HeldFolder::Reach HeldFolder::reach(const QString& relative) const {
    QStringList components = relative.split(u'/', Qt::SkipEmptyParts);
    if (components.size() > 1) {
        const QString name = components.takeLast();
        if (std::expected<HeldFolder, int> whole = folder(components.join(u'/'), false)) {
            return {*std::move(whole), name};
        }
        components.append(name);
    }
    std::expected<HeldFolder, int> current = duplicate();
    if (!current) {
        // Out of descriptors: what is done with the reach fails with EBADF.
        return {HeldFolder(FileDescriptor(), path_), components.join(u'/')};
    }
    // Stops with one component left, so the item itself is not opened. Any failure of a step ends
    // the walk, not just a missing folder, and the failed component stays in the rest.
    while (components.size() > 1) {
        std::expected<HeldFolder, int> next = current->child(components.first(), false);
        if (!next) {
            break;
        }
        current = std::move(next);
        components.removeFirst();
    }
    return {*std::move(current), components.join(u'/')};
}

} // namespace tolva
