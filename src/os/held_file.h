#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <expected>
#include <functional>
#include <memory>

struct stat;

namespace tolva {

// A file held open so that ranges of it can be read later, from any thread,
// while nothing of it is kept in memory. It keeps the file it opened: a file
// put in its place at the same path (an atomic save) leaves it readable. A
// change of that file in place is noticed at the next read, which then fails
// rather than hand out bytes that no longer belong where they were found.
//
//   auto file = HeldFile::open(path);
//   ... later, on a worker:
//   auto bytes = (*file)->read(offset, length);
//   (*file)->lend(offset, length, [&](QByteArrayView bytes) { ...decode... });
class HeldFile {
public:
    // No file at the path is an error like any other here.
    static std::expected<std::shared_ptr<const HeldFile>, QString> open(const QString& path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    const QString& path() const { return path_; }
    qint64 size() const { return size_; }
    // Whether its path still names this file, unchanged since it was opened.
    bool isStillAtItsPath() const;

    // The bytes from `offset` on; an error when the range is not in the file,
    // the file changed since it was opened or it cannot be read.
    std::expected<QByteArray, QString> read(qint64 offset, qint64 length) const;

    // Reads the bytes it is lent while it runs; they are gone once it returns.
    using Borrower = std::function<void(QByteArrayView bytes)>;
    // The range handed to `borrower` without a copy where the file can be mapped:
    // the bytes are then the file's own pages, and a file cut short under them
    // turns them to zeros (MappedRangeGuard) instead of ending the process.
    // Where it cannot be mapped, the bytes as read() reads them. An error when
    // read() would fail, or when the file changed while the borrower ran:
    // whatever it made of the bytes is then to be thrown away.
    std::expected<void, QString> lend(qint64 offset, qint64 length, const Borrower& borrower) const;

    // Takes one piece of the bytes; false refuses it.
    using PieceSink = std::function<bool(QByteArrayView piece)>;
    // The same range handed on in pieces of about a megabyte, so a long one never
    // sits in memory whole. False, with no error, when the sink refused a piece.
    std::expected<bool, QString> copy(qint64 offset, qint64 length, const PieceSink& sink) const;

    // Sequential reads from the start in pieces of about a megabyte, for one
    // pass over the whole file: the same checks as read().
    std::expected<void, QString> scan(const std::function<void(QByteArrayView piece)>& each) const;

private:
    // What tells the file opened from another, or from itself changed: which
    // file, how long, when last written.
    struct Identity {
        static Identity of(const struct stat& status);
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };

    HeldFile(int descriptor, QString path, Identity identity);
    // An error when the file is no longer the one opened.
    std::expected<void, QString> checkUnchanged() const;
    // That, and an error when the range is not in the file: what every read
    // checks before it reads.
    std::expected<void, QString> checkReadable(qint64 offset, qint64 length) const;
    QString changedInPlace() const;
    std::expected<void, QString> readInto(char* buffer, qint64 offset, qint64 length) const;

    int descriptor_;
    QString path_;
    Identity identity_;
    qint64 size_;
};

} // namespace tolva
