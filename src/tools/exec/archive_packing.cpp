/*
 * Builds a zip archive from held files and folders and puts it in place only when it is complete.
 * pack() streams the library's output into an AtomicFile::HeldWrite, adds the inputs, then copies
 * over the old archive's members whose names were not packed again, and commits last. itemInto()
 * and folderInto() call each other to walk a tree, with one descriptor held open for each level. A
 * Packing goes through all the steps and carries the writer, the items to leave out and the names
 * added so far, which keptMembers() needs complete before it runs.
 */
#include "tools/exec/archive_packing.h"

#include "os/atomic_file.h"
#include "os/file_descriptor.h"
#include "tools/exec/judged_places.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolva::ArchivePacking {

namespace {

using Archive = std::unique_ptr<archive, int (*)(archive*)>;
using Entry = std::unique_ptr<archive_entry, void (*)(archive_entry*)>;

// Falls back to the system's text for the error number when the library set no message.
QString libraryError(archive* handle) {
    const char* text = archive_error_string(handle);
    return text ? QString::fromLocal8Bit(text) : qt_error_string(archive_errno(handle));
}

// An inode number is unique only within its device, so both are compared. This serves both to
// leave out the archives themselves and to notice an item swapped during packing.
bool sameItem(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// One packing: the archive written and what must not go into it (the archive
// being made, and the one it replaces).
struct Packing {
    // Borrowed: pack() owns the writer and frees it.
    archive* writer = nullptr;
    std::vector<struct stat> passedOver;
    // A reference, so the caller's token must outlive the packing.
    const CancellationToken& cancellation;
    QStringList added;
    // The same names as `added`, as a set for the lookup in keptMembers().
    QSet<QString> names;

    bool passesOver(const struct stat& status) const {
        return std::ranges::any_of(passedOver,
                                   [&](const struct stat& item) { return sameItem(item, status); });
    }
};

using Packed = std::expected<void, QString>;

// Writes one member's header and records its name. `link` is the target and is used only when
// `status` is that of a symbolic link. For a regular file the size in `status` is a promise that
// fileInto() has to keep.
Packed headerFor(Packing& packing, const QString& name, const struct stat& status,
                 const QByteArray& link = {}) {
    const Entry entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
    archive_entry_set_perm(entry.get(), status.st_mode & 07777);
    archive_entry_set_mtime(entry.get(), status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    if (S_ISDIR(status.st_mode)) {
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
    } else if (S_ISLNK(status.st_mode)) {
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), link.constData());
    } else {
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), status.st_size);
    }
    // The library's codes fall as they get worse, with ARCHIVE_OK at 0 and warnings below it, so
    // this stops on failures and lets a warning pass.
    if (archive_write_header(packing.writer, entry.get()) < ARCHIVE_WARN) {
        return std::unexpected(
            QStringLiteral("Error: %1 could not be packed: %2").arg(name, libraryError(packing.writer)));
    }
    packing.added.append(name);
    packing.names.insert(name);
    return {};
}

// Packs a regular file from the descriptor's current offset, which must be the start of the file.
Packed fileInto(Packing& packing, int descriptor, const QString& name, const struct stat& status) {
    if (Packed header = headerFor(packing, name, status); !header) {
        return header;
    }
    // No more than the size the header gave: a file that grew is cut there.
    std::vector<char> buffer(64 * 1024);
    // For 100000 bytes the first read asks for 65536 and the next for at most the 34464 left.
    for (qint64 left = status.st_size; left > 0;) {
        const ssize_t got = ::read(descriptor, buffer.data(), std::min<qint64>(left, qint64(buffer.size())));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The end of the file before `left` reaches zero means that it shrank after its size was
        // taken. errno says nothing then, so it is reported as EIO.
        if (got <= 0) {
            return std::unexpected(QStringLiteral("Error: %1 could not be read: %2")
                                       .arg(name, qt_error_string(got < 0 ? errno : EIO)));
        }
        if (archive_write_data(packing.writer, buffer.data(), std::size_t(got)) != got) {
            return std::unexpected(
                QStringLiteral("Error: %1 could not be packed: %2").arg(name, libraryError(packing.writer)));
        }
        left -= got;
    }
    return {};
}

// Declared ahead because folderInto() calls it for every file and folder it finds, and it calls
// folderInto() in turn.
Packed itemInto(Packing& packing, int descriptor, const QString& name, const struct stat& status);

// The names in a folder, sorted, so that the archive does not depend on the
// order the file system lists them in.
std::expected<QList<QByteArray>, int> namesIn(int folder) {
    // closedir() closes the descriptor it was given, so it gets a duplicate and the caller's
    // folder stays open for openat(). The duplicate shares its offset with the original, hence the
    // rewind before reading.
    const int listing = ::dup(folder);
    if (listing < 0) {
        return std::unexpected(errno);
    }
    DIR* const directory = ::fdopendir(listing);
    if (!directory) {
        // Saved first, as close() may change errno. The stream did not take over the duplicate
        // when fdopendir() failed, so it is closed here.
        const int error = errno;
        ::close(listing);
        return std::unexpected(error);
    }
    ::rewinddir(directory);
    QList<QByteArray> names;
    while (const dirent* item = ::readdir(directory)) {
        const QByteArray itemName(item->d_name);
        // Either of these would lead the walk back into the same folder or out to its parent.
        if (itemName != "." && itemName != "..") {
            names.append(itemName);
        }
    }
    ::closedir(directory);
    std::ranges::sort(names);
    return names;
}

// Packs a folder and, depth first, what is in it. The folder's own member comes before its
// contents and ends in "/", so "a" holding "b.txt" gives "a/" and then "a/b.txt".
Packed folderInto(Packing& packing, int folder, const QString& name, const struct stat& status) {
    if (Packed header = headerFor(packing, name + u'/', status); !header) {
        return header;
    }
    const std::expected<QList<QByteArray>, int> names = namesIn(folder);
    if (!names) {
        return std::unexpected(
            QStringLiteral("Error: %1 could not be read: %2").arg(name, qt_error_string(names.error())));
    }
    for (const QByteArray& itemName : *names) {
        if (packing.cancellation.isCancelled()) {
            return std::unexpected(QStringLiteral("Error: cancelled"));
        }
        // The decoded name is only for the archive and messages; the system calls get the raw
        // bytes, so a name that does not decode cleanly is still found.
        const QString member = name + u'/' + QFile::decodeName(itemName);
        struct stat item{};
        if (::fstatat(folder, itemName.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::unexpected(
                QStringLiteral("Error: %1 could not be read: %2").arg(member, qt_error_string(errno)));
        }
        if (S_ISLNK(item.st_mode)) {
            // readlinkat() does not terminate the target, so its length is passed on and
            // QByteArray makes a terminated copy for the library.
            std::vector<char> target(std::size_t(PATH_MAX) + 1);
            const ssize_t length =
                ::readlinkat(folder, itemName.constData(), target.data(), target.size() - 1);
            if (length < 0) {
                return std::unexpected(
                    QStringLiteral("Error: %1 could not be read: %2").arg(member, qt_error_string(errno)));
            }
            if (Packed link = headerFor(packing, member, item, QByteArray(target.data(), length)); !link) {
                return link;
            }
            continue;
        }
        // Left out without an error, unlike an input of pack() itself, which is refused when it is
        // neither a file nor a folder.
        if (!S_ISDIR(item.st_mode) && !S_ISREG(item.st_mode)) {
            continue;
        }
        // Opened as what was just seen: a name turned into a link meanwhile fails.
        const FileDescriptor opened(::openat(folder, itemName.constData(),
                                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                                                 (S_ISDIR(item.st_mode) ? O_DIRECTORY : 0)));
        if (!opened.isValid()) {
            return std::unexpected(
                QStringLiteral("Error: %1 could not be read: %2").arg(member, qt_error_string(errno)));
        }
        struct stat now{};
        // O_NOFOLLOW catches a link, but not another file or folder moved to this name between
        // fstatat() and openat(). A different device or inode shows that.
        if (::fstat(opened.get(), &now) != 0 || !sameItem(now, item)) {
            return std::unexpected(QStringLiteral("Error: %1 changed while it was packed").arg(member));
        }
        // The status from the open descriptor is handed on, so the size in the header is as recent
        // as possible.
        if (Packed packed = itemInto(packing, opened.get(), member, now); !packed) {
            return packed;
        }
    }
    return {};
}

// Packs an open item by its type, for pack()'s inputs and for what folderInto() finds alike. An
// item to be left out counts as success and adds no name: packing a folder "p" into "p/out.zip"
// leaves out both the old and the new archive.
Packed itemInto(Packing& packing, int descriptor, const QString& name, const struct stat& status) {
    if (packing.passesOver(status)) {
        return {};
    }
    if (S_ISDIR(status.st_mode)) {
        return folderInto(packing, descriptor, name, status);
    }
    return fileInto(packing, descriptor, name, status);
}

// The members of the archive that was there and is not packed again, copied
// as they are.
Packed keptMembers(Packing& packing, int old) {
    // Has to run after all inputs are packed, since `names` decides what is kept. With "a/x"
    // packed again, an old archive of "a/x" and "a/y" contributes only "a/y", which then follows
    // the new members.
    const Archive reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_fd(reader.get(), old, 64 * 1024) != ARCHIVE_OK) {
        return std::unexpected(
            QStringLiteral("Error: the archive there could not be read: %1").arg(libraryError(reader.get())));
    }
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK ||
           status == ARCHIVE_WARN) {
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const QString name =
            utf8 ? QString::fromUtf8(utf8) : QFile::decodeName(archive_entry_pathname(entry));
        // The next header call skips this member's data.
        if (packing.names.contains(name)) {
            continue;
        }
        if (archive_write_header(packing.writer, entry) < ARCHIVE_WARN) {
            return std::unexpected(
                QStringLiteral("Error: %1 could not be kept: %2").arg(name, libraryError(packing.writer)));
        }
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        // Ends at anything but ARCHIVE_OK, warnings included; only the end of the member's data is
        // accepted below, so a member that reads badly fails the packing instead of being kept
        // damaged.
        while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data(packing.writer, block, size) != la_ssize_t(size)) {
                return std::unexpected(QStringLiteral("Error: %1 could not be kept: %2")
                                           .arg(name, libraryError(packing.writer)));
            }
        }
        if (read != ARCHIVE_EOF) {
            return std::unexpected(QStringLiteral("Error: the archive there could not be read: %1")
                                       .arg(libraryError(reader.get())));
        }
    }
    if (status != ARCHIVE_EOF) {
        return std::unexpected(
            QStringLiteral("Error: the archive there could not be read: %1").arg(libraryError(reader.get())));
    }
    return {};
}

// The library's write callback; `sink` is the HeldWrite that pack() registered. Returning -1 tells
// the library that the write failed, and its own call then fails in turn.
la_ssize_t written(archive*, void* sink, const void* bytes, std::size_t size) {
    const std::expected<void, int> done = static_cast<AtomicFile::HeldWrite*>(sink)->write(
        QByteArrayView(static_cast<const char*>(bytes), qsizetype(size)));
    return done ? la_ssize_t(size) : -1;
}

} // namespace

std::expected<QStringList, QString> pack(const QList<Input>& inputs, const OpenedPlace& output,
                                         const CancellationToken& cancellation) {
    const std::expected<JudgedPlaces::Parent, int> parent = JudgedPlaces::parent(output, false);
    if (!parent) {
        return std::unexpected(QStringLiteral("Error: %1 could not be written: %2")
                                   .arg(output.path, qt_error_string(parent.error())));
    }
    std::expected<AtomicFile::HeldWrite, int> file =
        AtomicFile::HeldWrite::begin(parent->folder, parent->name);
    // Joins two failures, of beginning the file and of asking its status, so that one test handles
    // both.
    const std::expected<struct stat, int> made = file ? file->status() : std::unexpected(file.error());
    if (!made) {
        return std::unexpected(QStringLiteral("Error: %1 could not be written: %2")
                                   .arg(output.path, qt_error_string(made.error())));
    }
    Packing packing{.cancellation = cancellation};
    // The new archive may lie inside a folder being packed; without this entry it would be read
    // into itself while it grows.
    packing.passedOver.push_back(*made);
    // Failing to open is no error here: there may be no archive yet. A link at this name is not
    // followed, so its target's members are not taken over.
    FileDescriptor old(::openat(parent->folder.descriptor(), QFile::encodeName(parent->name).constData(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat oldStatus{};
    if (old.isValid() && ::fstat(old.get(), &oldStatus) == 0 && S_ISREG(oldStatus.st_mode)) {
        packing.passedOver.push_back(oldStatus);
    } else {
        // Closes whatever else was opened; the invalid descriptor tells the later step that there
        // are no members to keep.
        old = FileDescriptor();
    }

    // Declared after `file` so that it is freed first. Freeing a writer that was not closed may
    // still call written(), which needs the HeldWrite alive.
    const Archive writer(archive_write_new(), archive_write_free);
    packing.writer = writer.get();
    archive_write_set_format_zip(writer.get());
    archive_write_zip_set_compression_deflate(writer.get());
    // Without this the library pads the end of the archive to a full block.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    // No open, close or free callback is given: the HeldWrite is already open, and ending it is
    // left to commit() and its owner.
    if (archive_write_open2(writer.get(), &*file, nullptr, written, nullptr, nullptr) != ARCHIVE_OK) {
        return std::unexpected(QStringLiteral("Error: %1 could not be written: %2")
                                   .arg(output.path, libraryError(writer.get())));
    }
    for (const Input& input : inputs) {
        const std::expected<FileDescriptor, int> opened =
            JudgedPlaces::open(input.place, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat status{};
        if (!opened || ::fstat(opened->get(), &status) != 0) {
            return std::unexpected(
                QStringLiteral("Error: %1 could not be read: %2")
                    .arg(input.place.path, qt_error_string(opened ? errno : opened.error())));
        }
        if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) {
            return std::unexpected(
                QStringLiteral("Error: %1 is neither a file nor a folder").arg(input.place.path));
        }
        if (Packed packed = itemInto(packing, opened->get(), input.name, status); !packed) {
            return std::unexpected(packed.error());
        }
    }
    // After the inputs, so that `names` is complete and a member packed again wins over its old
    // version.
    if (old.isValid()) {
        if (Packed kept = keptMembers(packing, old.get()); !kept) {
            return std::unexpected(kept.error());
        }
    }
    // Closing writes the zip's central directory and flushes what is buffered, so it must succeed
    // before the commit.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return std::unexpected(QStringLiteral("Error: %1 could not be written: %2")
                                   .arg(output.path, libraryError(writer.get())));
    }
    // The only step that puts the archive in place; every earlier return leaves without it.
    if (const std::expected<void, int> committed = file->commit(); !committed) {
        return std::unexpected(QStringLiteral("Error: %1 could not be written: %2")
                                   .arg(output.path, qt_error_string(committed.error())));
    }
    // Lists only what was packed now, not the members kept from the old archive.
    return packing.added;
}

} // namespace tolva::ArchivePacking
