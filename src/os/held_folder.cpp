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

constexpr int kFolderFlags = O_PATH | O_DIRECTORY;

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
    QList<QByteArray> components = relative.split('/');
    components.removeIf([](const QByteArray& component) { return component.isEmpty() || component == "."; });
    if (components.isEmpty()) {
        components.append(".");
    }
    FileDescriptor current;
    int at = dirfd;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QByteArray& component = components.at(i);
        if (component == "..") {
            return std::unexpected(EXDEV);
        }
        const bool last = i + 1 == components.size();
        const int stepFlags = last ? flags | O_NOFOLLOW | O_CLOEXEC : kFolderFlags | O_NOFOLLOW | O_CLOEXEC;
        const int opened =
            retried([&] { return ::openat(at, component.constData(), stepFlags, last ? mode : 0); });
        if (opened < 0) {
            return std::unexpected(errno);
        }
        current = FileDescriptor(opened);
        at = current.get();
    }
    return current;
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

std::expected<FileDescriptor, int> openBeneath(int dirfd, const QByteArray& relative, int flags,
                                               mode_t mode) {
    open_how how{};
    how.flags = std::uint64_t(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const QByteArray path = relative.isEmpty() ? QByteArray(".") : relative;
    for (;;) {
        const long opened = ::syscall(SYS_openat2, dirfd, path.constData(), &how, sizeof how);
        if (opened >= 0) {
            return FileDescriptor(int(opened));
        }
        // EAGAIN: a rename raced the walk; the kernel asks for another try.
        if (errno == EINTR || errno == EAGAIN) {
            continue;
        }
        if (errno == ENOSYS) {
            return walkBeneath(dirfd, path, flags, mode);
        }
        return std::unexpected(errno);
    }
}

std::expected<HeldFolder, int> HeldFolder::open(const QString& path) {
    if (!path.startsWith(u'/')) {
        return std::unexpected(EINVAL);
    }
    const int root = retried([] { return ::open("/", kFolderFlags | O_CLOEXEC); });
    if (root < 0) {
        return std::unexpected(errno);
    }
    const FileDescriptor rootDescriptor(root);
    std::expected<FileDescriptor, int> opened =
        tolva::openBeneath(root, QFile::encodeName(path.mid(1)), kFolderFlags);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    return HeldFolder(*std::move(opened), path.size() > 1 && path.endsWith(u'/') ? path.chopped(1) : path);
}

std::expected<FileDescriptor, int> HeldFolder::openBeneath(const QString& relative, int flags,
                                                           mode_t mode) const {
    return tolva::openBeneath(descriptor(), QFile::encodeName(relative), flags, mode);
}

std::expected<HeldFolder, int> HeldFolder::child(const QString& name, bool make) const {
    const QByteArray native = QFile::encodeName(name);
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
    std::expected<HeldFolder, int> current = duplicate();
    for (const QString& component : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (!current) {
            break;
        }
        if (component != u'.') {
            current = current->child(component, make);
        }
    }
    return current;
}

HeldFolder::Reach HeldFolder::reach(const QString& relative) const {
    QStringList components = relative.split(u'/', Qt::SkipEmptyParts);
    std::expected<HeldFolder, int> current = duplicate();
    if (!current) {
        // Out of descriptors: what is done with the reach fails with EBADF.
        return {HeldFolder(FileDescriptor(), path_), components.join(u'/')};
    }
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
