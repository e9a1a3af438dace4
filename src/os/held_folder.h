#pragma once

#include "os/file_descriptor.h"

#include <QString>
#include <expected>
#include <sys/types.h>

namespace tolva {

// A folder held open, and what lies beneath it reached from it alone. Every path
// below it is opened with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS (one component at
// a time with O_NOFOLLOW where the kernel has no openat2), so neither a link, nor
// a "..", nor a folder replaced by a link after the folder was held leads
// anywhere else: such a path fails (ELOOP, EXDEV) instead. Failures are errno
// values. Move-only; the descriptor closes with it.
class HeldFolder {
public:
    // The folder at `path` (absolute), reached from the root without following a
    // link on the way: a path with a link in it fails with ELOOP.
    static std::expected<HeldFolder, int> open(const QString& path);

    int descriptor() const { return descriptor_.get(); }
    // Where the folder lay when it was reached; for messages and comparisons.
    const QString& path() const { return path_; }

    // `relative` beneath the folder, opened with `flags` (O_CLOEXEC is added) and,
    // for a file O_CREAT makes, `mode`. An empty path is the folder itself.
    std::expected<FileDescriptor, int> openBeneath(const QString& relative, int flags, mode_t mode = 0) const;

    // The folder at `relative` beneath, with its missing folders made (mode 0777
    // less the umask) when `make` says so. An empty path is the folder itself.
    std::expected<HeldFolder, int> folder(const QString& relative, bool make) const;

    // How far `relative`'s folders lead beneath this one: the deepest of them
    // that is there, and the rest of the path below it. The last component is
    // never entered: it is the item the path names.
    struct Reach;
    Reach reach(const QString& relative) const;

private:
    HeldFolder(FileDescriptor descriptor, QString path)
        : descriptor_(std::move(descriptor)), path_(std::move(path)) {}
    std::expected<HeldFolder, int> child(const QString& name, bool make) const;
    std::expected<HeldFolder, int> duplicate() const;

    FileDescriptor descriptor_;
    QString path_;
};

struct HeldFolder::Reach {
    HeldFolder folder;
    QString rest;
};

// `relative` beneath `dirfd`, opened as HeldFolder::openBeneath() opens it.
std::expected<FileDescriptor, int> openBeneath(int dirfd, const QByteArray& relative, int flags,
                                               mode_t mode = 0);

} // namespace tolva
