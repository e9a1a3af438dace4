/*
 * Opens a file once and serves ranges of it from that descriptor, checking before each range is
 * read that the file is still the one opened. open() records device, inode, size and modification
 * time, and checkUnchanged() takes them again and compares. read() fills an array of its own,
 * lend() maps the range or falls back to read(), and copy() passes pieces through one reused
 * buffer, which scan() applies to the whole file. No field is written after construction, so calls
 * share nothing in the object that changes.
 */
#include "os/held_file.h"

#include "os/mapped_range_guard.h"
#include "os/positioned_read.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {

namespace {

constexpr qint64 kPieceBytes = 1 << 20;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A range of a file mapped for reading over whole pages, unmapped when it ends;
// nothing is mapped for an empty range or when the mapping fails. Its pages
// are mapped at once: the reader goes through all of them, and a fault for
// each stretch of them as it gets there costs more.
class ReadOnlyMapping {
public:
    // mmap takes only offsets on a page boundary, so the mapping starts at the page holding
    // `offset` and ends at a page end. With 4096-byte pages, offset 5000 and length 10000 give
    // first 4096 and size 12288, and bytes_ starts 904 bytes into the mapping.
    ReadOnlyMapping(int descriptor, qint64 offset, qint64 length) {
        if (length <= 0) {
            return;
        }
        static const qint64 page = ::sysconf(_SC_PAGESIZE);
        const qint64 first = offset - offset % page;
        const qint64 size = (offset + length - first + page - 1) / page * page;
        void* const start =
            ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, off_t(first));
        // mmap reports failure as MAP_FAILED, not null. pages_ then stays empty, which tells the
        // destructor that there is nothing to unmap.
        if (start == MAP_FAILED) {
            return;
        }
        pages_ = {static_cast<const std::byte*>(start), size_t(size)};
        bytes_ = QByteArrayView(static_cast<const char*>(start) + (offset - first), qsizetype(length));
    }
    ~ReadOnlyMapping() {
        if (!pages_.empty()) {
            ::munmap(const_cast<std::byte*>(pages_.data()), pages_.size());
        }
    }
    // A copy would unmap the same pages a second time.
    ReadOnlyMapping(const ReadOnlyMapping&) = delete;
    ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;

    std::span<const std::byte> pages() const { return pages_; }
    QByteArrayView bytes() const { return bytes_; }

private:
    std::span<const std::byte> pages_;
    QByteArrayView bytes_;
};

} // namespace

std::expected<std::shared_ptr<const HeldFile>, QString> HeldFile::open(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // O_CLOEXEC keeps the descriptor out of programs this process starts.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::unexpected(QStringLiteral("cannot open %1: %2").arg(path, systemError(errno)));
    }
    struct stat status{};
    if (::fstat(descriptor, &status) != 0) {
        // Kept before close(), which may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        return std::unexpected(QStringLiteral("cannot read %1: %2").arg(path, systemError(error)));
    }
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<const HeldFile>(new HeldFile(descriptor, path, Identity::of(status)));
}

HeldFile::Identity HeldFile::Identity::of(const struct stat& status) {
    return Identity{
        .device = quint64(status.st_dev),
        .inode = quint64(status.st_ino),
        .size = qint64(status.st_size),
        .modifiedNanoseconds = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
    };
}

// Takes over the descriptor, which the destructor closes. size_ stays the size at opening, and
// ranges are checked against it.
HeldFile::HeldFile(int descriptor, QString path, Identity identity)
    : descriptor_(descriptor), path_(std::move(path)), identity_(identity), size_(identity.size) {}

HeldFile::~HeldFile() {
    ::close(descriptor_);
}

// Asks the descriptor, not the path, so another file put at the path does not count as a change
// here.
std::expected<void, QString> HeldFile::checkUnchanged() const {
    struct stat status{};
    if (::fstat(descriptor_, &status) != 0) {
        return std::unexpected(QStringLiteral("cannot read %1: %2").arg(path_, systemError(errno)));
    }
    if (Identity::of(status) != identity_) {
        return std::unexpected(changedInPlace());
    }
    return {};
}

// Both halves are needed: the first finds a change of the held file, the second finds that the
// path is gone or names another file.
bool HeldFile::isStillAtItsPath() const {
    struct stat status{};
    return checkUnchanged() && ::stat(QFile::encodeName(path_).constData(), &status) == 0 &&
           Identity::of(status) == identity_;
}

QString HeldFile::changedInPlace() const {
    return QStringLiteral("%1 was changed in place since it was read").arg(path_);
}

std::expected<void, QString> HeldFile::checkReadable(qint64 offset, qint64 length) const {
    // The sum offset + length could overflow, so the comparison subtracts instead. With size 100
    // and length 30, offset 70 passes and 71 fails; a length above the size makes the right side
    // negative and refuses every offset.
    if (offset < 0 || length < 0 || offset > size_ - length) {
        return std::unexpected(
            QStringLiteral("%1 holds no bytes %2 to %3").arg(path_).arg(offset).arg(offset + length));
    }
    return checkUnchanged();
}

std::expected<void, QString> HeldFile::readInto(char* buffer, qint64 offset, qint64 length) const {
    // An error of 0 stands for a file that ended before `length` bytes were read, so there is no
    // system message to add.
    if (const auto read = readExactlyAt(descriptor_, buffer, offset, length); !read) {
        return std::unexpected(
            read.error() != 0 ? QStringLiteral("cannot read %1: %2").arg(path_, systemError(read.error()))
                              : QStringLiteral("%1 ended early").arg(path_));
    }
    return {};
}

std::expected<QByteArray, QString> HeldFile::read(qint64 offset, qint64 length) const {
    if (auto checked = checkReadable(offset, length); !checked) {
        return std::unexpected(checked.error());
    }
    // Left unfilled because readInto() either writes all of it or fails, and then the array is
    // dropped.
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    if (auto read = readInto(bytes.data(), offset, length); !read) {
        return std::unexpected(read.error());
    }
    return bytes;
}

std::expected<void, QString> HeldFile::lend(qint64 offset, qint64 length, const Borrower& borrower) const {
    if (auto checked = checkReadable(offset, length); !checked) {
        return std::unexpected(checked.error());
    }
    const ReadOnlyMapping mapping(descriptor_, offset, length);
    // Declared after the mapping so that it is destroyed first, while the pages are still mapped.
    const MappedRangeGuard guard(mapping.pages());
    if (guard.isGuarding()) {
        borrower(mapping.bytes());
        // Asked only after the borrower has run, since a fault happens while it touches the pages.
        // The borrower may have seen zeros by then, so its result must not be used.
        if (guard.faulted()) {
            return std::unexpected(changedInPlace());
        }
    } else {
        // This path holds the whole range in memory, and the borrower is not called at all when
        // the read fails.
        const auto bytes = read(offset, length);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        borrower(*bytes);
    }
    // Changed while the borrower read: bytes written in place under the mapping,
    // or the file no longer the one the copy came from.
    return checkUnchanged();
}

// A range of 2.5 MiB reaches the sink as pieces of 1, 1 and 0.5 MiB; an empty range never calls it
// and returns true. An error can come after pieces were handed on, so the caller has to discard
// what it made of them.
std::expected<bool, QString> HeldFile::copy(qint64 offset, qint64 length, const PieceSink& sink) const {
    if (auto checked = checkReadable(offset, length); !checked) {
        return std::unexpected(checked.error());
    }
    QByteArray buffer(qsizetype(std::min(length, kPieceBytes)), Qt::Uninitialized);
    while (length > 0) {
        const qint64 piece = std::min(length, kPieceBytes);
        if (auto read = readInto(buffer.data(), offset, piece); !read) {
            return std::unexpected(read.error());
        }
        // The view points into the buffer that the next piece overwrites, so a sink must copy what
        // it wants to keep.
        if (!sink(QByteArrayView(buffer.constData(), qsizetype(piece)))) {
            return false;
        }
        offset += piece;
        length -= piece;
    }
    // A change in place while the pieces were read could have mixed old and new bytes.
    if (auto unchanged = checkUnchanged(); !unchanged) {
        return std::unexpected(unchanged.error());
    }
    return true;
}

std::expected<void, QString> HeldFile::scan(const std::function<void(QByteArrayView piece)>& each) const {
    // The sink accepts every piece, so copy() cannot return false here and only its error matters.
    const auto copied = copy(0, size_, [&each](QByteArrayView piece) {
        each(piece);
        return true;
    });
    if (!copied) {
        return std::unexpected(copied.error());
    }
    return {};
}

} // namespace tolva
