/*
 * Unpacks a zip or tar archive through libarchive into a folder held open by descriptor. extract()
 * opens the archive, runs check() over the headers when no judged list was given, then reads the
 * archive again from the start and makes the members one after another. Both passes put each
 * header through memberOf() and relativeMember(), so a name or type is accepted by the same rules
 * in both. The passes share one file descriptor and therefore its offset, which check() must set
 * back before the second reader opens. Failures travel up as finished "Error: ..." texts.
 */
#include "tools/exec/archive_extraction.h"

#include "os/held_items.h"
#include "tools/exec/judged_places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva::ArchiveExtraction {

namespace {

using Reader = std::unique_ptr<archive, int (*)(archive*)>;

// The library may have set only an error number and no message; the system's text for that number
// is used then.
QString archiveError(archive* reader) {
    const char* text = archive_error_string(reader);
    return text ? QString::fromLocal8Bit(text) : qt_error_string(archive_errno(reader));
}

// The formats tar and unzip read. Only the filters this library decodes itself:
// one it lacks it would hand to an external program the archive chose.
std::expected<Reader, QString> readerOf(int descriptor, Format format) {
    // The deleter frees the reader on every return, including the failed open below.
    Reader reader(archive_read_new(), archive_read_free);
    if (format == Format::zip) {
        archive_read_support_format_zip(reader.get());
    } else {
        archive_read_support_format_tar(reader.get());
        archive_read_support_filter_compress(reader.get());
        // The version calls return null when the library was built without that decoder, and the
        // filter is then not enabled. An archive needing it fails to open or read instead.
        if (archive_zlib_version()) {
            archive_read_support_filter_gzip(reader.get());
        }
        if (archive_bzlib_version()) {
            archive_read_support_filter_bzip2(reader.get());
        }
        if (archive_liblzma_version()) {
            archive_read_support_filter_xz(reader.get());
            archive_read_support_filter_lzma(reader.get());
            archive_read_support_filter_lzip(reader.get());
        }
        if (archive_libzstd_version()) {
            archive_read_support_filter_zstd(reader.get());
        }
        if (archive_liblz4_version()) {
            archive_read_support_filter_lz4(reader.get());
        }
    }
    // Reading starts at the descriptor's current offset, so the caller must have it at the start
    // of the archive. The library does not close the descriptor, which lets extract() use it for a
    // second reader.
    if (archive_read_open_fd(reader.get(), descriptor, 64 * 1024) != ARCHIVE_OK) {
        return std::unexpected(
            QStringLiteral("Error: the archive could not be read: %1").arg(archiveError(reader.get())));
    }
    return reader;
}

// A header or a block was read, perhaps with a warning (an unknown extension, say).
bool wasRead(int status) {
    return status == ARCHIVE_OK || status == ARCHIVE_WARN;
}

// The UTF-8 form comes first, since zip and tar may record their names in other encodings. Where
// no conversion is possible the raw bytes are decoded as a file name. An entry with no name gives
// an empty string, which relativeMember() turns into ".".
QString nameOf(archive_entry* entry) {
    if (const char* name = archive_entry_pathname_utf8(entry)) {
        return QString::fromUtf8(name);
    }
    const char* name = archive_entry_pathname(entry);
    return name ? QFile::decodeName(name) : QString();
}

// The member's place below the destination, or why it is not made.
std::expected<Member, QString> memberOf(archive_entry* entry) {
    const QString name = nameOf(entry);
    std::expected<QString, QString> relative = relativeMember(name);
    if (!relative) {
        return std::unexpected(relative.error());
    }
    const mode_t type = archive_entry_filetype(entry);
    // A hard link is asked for separately, because its entry may carry the type of a regular file.
    if (type == AE_IFLNK || archive_entry_hardlink(entry)) {
        return std::unexpected(refusal(name, QStringLiteral("is a link")));
    }
    if (type != AE_IFREG && type != AE_IFDIR) {
        return std::unexpected(refusal(name, QStringLiteral("is a device or a pipe")));
    }
    return Member{*std::move(relative), type == AE_IFDIR};
}

// For failures once members are being made; refusal() is the text that says nothing was extracted.
QString failed(const QString& member, int error) {
    return QStringLiteral("Error: '%1' could not be made: %2; the members before it were extracted.")
        .arg(member, qt_error_string(error));
}

// Copies the current member's data to `descriptor`, each block at the offset the archive gives it.
// Gaps between blocks are never written and stay holes, so a sparse file stays sparse.
std::expected<void, QString> writeData(archive* reader, int descriptor, const QString& member) {
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            return {};
        }
        if (!wasRead(status)) {
            return std::unexpected(QStringLiteral("Error: the archive could not be read at '%1': %2")
                                       .arg(member, archiveError(reader)));
        }
        // A short write continues where it stopped: for a block of 100 bytes at offset 4096 of
        // which 60 were written, the next call writes 40 bytes at 4156.
        for (size_t written = 0; written < size;) {
            const ssize_t n = ::pwrite(descriptor, static_cast<const char*>(block) + written, size - written,
                                       off_t(offset) + off_t(written));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A write of no bytes sets no errno and would repeat forever, so it is reported as a
            // full disk.
            if (n <= 0) {
                return std::unexpected(failed(member, n < 0 ? errno : ENOSPC));
            }
            written += size_t(n);
        }
    }
}

// A file member in its folder: what was there (not a folder) goes first, as tar
// and unzip replace it, so a hard link there never carries the data elsewhere.
std::expected<void, QString> makeFile(archive* reader, archive_entry* entry, const HeldFolder& destination,
                                      const QString& member) {
    // "a/b/c.txt" is split into the folder "a/b" and the name "c.txt". A name without a slash
    // gives an empty folder path, the destination itself.
    const qsizetype slash = member.lastIndexOf(u'/');
    const std::expected<HeldFolder, int> folder =
        destination.folder(slash < 0 ? QString() : member.left(slash), true);
    if (!folder) {
        return std::unexpected(failed(member, folder.error()));
    }
    const QString name = member.mid(slash + 1);
    if (const auto there = HeldItems::status(*folder, name); there) {
        // A folder is never replaced by a file; only other items are unlinked below.
        if (S_ISDIR(there->st_mode)) {
            return std::unexpected(failed(member, EISDIR));
        }
        if (::unlinkat(folder->descriptor(), QFile::encodeName(name).constData(), 0) != 0) {
            return std::unexpected(failed(member, errno));
        }
    }
    // Set-user-ID, set-group-ID and sticky bits are dropped: 04755 becomes 0755. An entry with no
    // permission bits at all is made with 0666, since it would otherwise be unreadable to its
    // owner.
    const mode_t permissions = archive_entry_perm(entry) & 0777;
    // O_EXCL makes the open fail if anything, a link included, took the name after the unlink
    // above.
    const std::expected<FileDescriptor, int> file =
        folder->openBeneath(name, O_WRONLY | O_CREAT | O_EXCL, permissions != 0 ? permissions : 0666);
    if (!file) {
        return std::unexpected(failed(member, file.error()));
    }
    if (const auto written = writeData(reader, file->get(), member); !written) {
        return written;
    }
    // A sparse end is a hole the blocks did not reach.
    if (archive_entry_size_is_set(entry) && ::ftruncate(file->get(), off_t(archive_entry_size(entry))) != 0) {
        return std::unexpected(failed(member, errno));
    }
    // Set after the last write and the truncation, which would each move the time again. The
    // access time is left alone, and the result of futimens is not looked at, so a time that
    // cannot be set does not fail the member.
    if (archive_entry_mtime_is_set(entry)) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
        ::futimens(file->get(), times);
    }
    return {};
}

// Every member's header, to see that each may be made before any is.
std::expected<void, QString> check(int descriptor, Format format) {
    {
        // The inner block frees this reader before the offset is set back.
        std::expected<Reader, QString> reader = readerOf(descriptor, format);
        if (!reader) {
            return std::unexpected(reader.error());
        }
        archive_entry* entry = nullptr;
        int status = ARCHIVE_OK;
        // Asking for the next header skips the data of the member before it, so no content is
        // written here. The loop ends at the end of the archive or at an error, told apart below.
        while (wasRead(status = archive_read_next_header(reader->get(), &entry))) {
            if (const auto member = memberOf(entry); !member) {
                return std::unexpected(member.error());
            }
        }
        if (status != ARCHIVE_EOF) {
            return std::unexpected(
                QStringLiteral("Error: the archive could not be read: %1").arg(archiveError(reader->get())));
        }
    }
    // The reader moved the shared offset; without this the second reader would start where the
    // first one stopped and not at the first header.
    if (::lseek(descriptor, 0, SEEK_SET) != 0) {
        return std::unexpected(
            QStringLiteral("Error: the archive could not be read: %1").arg(qt_error_string(errno)));
    }
    return {};
}

} // namespace

// Only the last suffix counts: "a.ZIP" is a zip, "a.tar.gz" has the suffix "gz" and is read as
// tar.
Format formatOf(const QString& archive) {
    return QFileInfo(archive).suffix().toLower() == u"zip" ? Format::zip : Format::tar;
}

QString refusal(const QString& member, const QString& why) {
    // Both texts go into one arg() call, so a member name that itself contains "%2" is not filled
    // in.
    return QStringLiteral("Error: the archive's member \"%1\" %2; nothing was extracted.").arg(member, why);
}

// Names are judged by whole steps, before any cleaning. "a/../b" is refused although it would stay
// inside, while "a..b" is an ordinary name.
std::expected<QString, QString> relativeMember(const QString& name) {
    if (name.startsWith(u'/')) {
        return std::unexpected(refusal(name, QStringLiteral("is named by an absolute path")));
    }
    const QStringList steps = name.split(u'/', Qt::SkipEmptyParts);
    if (steps.contains(QStringLiteral(".."))) {
        return std::unexpected(refusal(name, QStringLiteral("climbs out with \"..\"")));
    }
    // "./a//b/" becomes "a/b"; "" and "./" both become ".".
    return steps.isEmpty() ? QStringLiteral(".") : QDir::cleanPath(name);
}

std::expected<QList<Member>, QString> extract(const OpenedPlace& archive, const OpenedPlace& destination,
                                              Format format, const std::optional<QStringList>& judged,
                                              const CancellationToken& cancellation) {
    // Non-blocking: a pipe in the archive's place gives nothing instead of waiting.
    const std::expected<FileDescriptor, int> file = JudgedPlaces::open(archive, O_RDONLY | O_NONBLOCK);
    if (!file) {
        return std::unexpected(
            QStringLiteral("Error: the archive could not be opened: %1").arg(qt_error_string(file.error())));
    }
    struct stat status{};
    // Asked of the open descriptor, so the answer is about the very file that is read afterwards.
    if (::fstat(file->get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::unexpected(QStringLiteral("Error: the archive is not a regular file"));
    }
    const std::expected<HeldFolder, int> folder =
        destination.folder->folder(destination.rest, format == Format::zip);
    if (!folder) {
        return std::unexpected(QStringLiteral("Error: the destination '%1' could not be opened: %2")
                                   .arg(destination.path, qt_error_string(folder.error())));
    }
    // A missing list and an empty one differ: without a list the headers are checked first, with
    // an empty one the first member other than "." stops the extraction.
    if (!judged) {
        if (const auto checked = check(file->get(), format); !checked) {
            return std::unexpected(checked.error());
        }
    }
    const QSet<QString> listed = judged ? QSet<QString>(judged->cbegin(), judged->cend()) : QSet<QString>();
    std::expected<Reader, QString> reader = readerOf(file->get(), format);
    if (!reader) {
        return std::unexpected(reader.error());
    }
    QList<Member> made;
    archive_entry* entry = nullptr;
    int next = ARCHIVE_OK;
    while (wasRead(next = archive_read_next_header(reader->get(), &entry))) {
        // Looked at once per member, so a large file already being written is finished first.
        if (cancellation.isCancelled()) {
            return std::unexpected(
                QStringLiteral("Error: the extraction was stopped; the members before it were extracted."));
        }
        std::expected<Member, QString> member = memberOf(entry);
        if (!member) {
            return std::unexpected(member.error());
        }
        // The destination is already open and needs no making; it is neither compared with the
        // list nor reported.
        if (member->name == u'.') {
            continue;
        }
        // The comparison uses the cleaned name, so the list must hold names in the form
        // relativeMember() gives: "a/b", not "./a/b/".
        if (judged && !listed.contains(member->name)) {
            return std::unexpected(
                QStringLiteral("Error: the archive's member \"%1\" was not in its listing when "
                               "the call was judged: the archive changed since; the members "
                               "before it were extracted.")
                    .arg(member->name));
        }
        // Missing parent folders are made along with it. The permissions and times the archive
        // records for a folder are not applied.
        if (member->folder) {
            if (const auto inner = folder->folder(member->name, true); !inner) {
                return std::unexpected(failed(member->name, inner.error()));
            }
        } else if (const auto written = makeFile(reader->get(), entry, *folder, member->name); !written) {
            return std::unexpected(written.error());
        }
        made.append(*std::move(member));
    }
    if (next != ARCHIVE_EOF) {
        return std::unexpected(
            QStringLiteral("Error: the archive could not be read: %1; the members before it "
                           "were extracted.")
                .arg(archiveError(reader->get())));
    }
    return made;
}

} // namespace tolva::ArchiveExtraction
