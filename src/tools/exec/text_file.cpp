#include "tools/exec/text_file.h"

#include "os/atomic_file.h"
#include "os/file_descriptor.h"
#include "tools/exec/file_stretch_scan.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/line_feeds.h"
#include "tools/exec/stretch_scan_memo.h"
#include "tools/exec/utf8_validator.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolva::TextFile {

namespace {

QString systemDescription(int error) {
    return error != 0 ? qt_error_string(error) : QStringLiteral("the file could not be written");
}

QString tooLarge(qint64 maxBytes) {
    return QStringLiteral("the file is larger than %1 MB").arg(maxBytes / (1024 * 1024));
}

QString notUtf8() {
    return QStringLiteral("the file is not valid UTF-8 text");
}

// A regular file open for reading, and its size when it was opened (zero for
// the files under /proc that report none).
struct OpenFile {
    FileDescriptor descriptor;
    qint64 size = 0;
};

// Non-blocking, so that opening a pipe does not wait for a writer.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

std::expected<FileDescriptor, int> openForReading(const QString& path) {
    const int opened = ::open(QFile::encodeName(path).constData(), kReadFlags);
    if (opened < 0) {
        return std::unexpected(errno);
    }
    return FileDescriptor(opened);
}

std::expected<FileDescriptor, int> openForReading(const OpenedPlace& place) {
    return JudgedPlaces::open(place, kReadFlags);
}

// The regular file at `where` opened for reading, refused when it is larger than
// `maxBytes` says.
template<typename Where>
std::expected<OpenFile, QString> openRegularFile(const Where& where, std::optional<qint64> maxBytes) {
    std::expected<FileDescriptor, int> opened = openForReading(where);
    if (!opened) {
        return std::unexpected(systemDescription(opened.error()));
    }
    FileDescriptor file = *std::move(opened);
    struct stat status{};
    if (::fstat(file.get(), &status) != 0) {
        return std::unexpected(systemDescription(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        return std::unexpected(systemDescription(EISDIR));
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(QStringLiteral("not a regular file"));
    }
    if (maxBytes && status.st_size > *maxBytes) {
        return std::unexpected(tooLarge(*maxBytes));
    }
    return OpenFile{std::move(file), qint64(status.st_size)};
}

// Reads the file to its end, or until `enough` says so, in pieces of one buffer,
// handing each to `take`; some files (under /proc) report no size, so the bound
// is checked as they are read.
// `read` counts the bytes read, from where the file's offset stands.
template<typename Take, typename Enough>
std::expected<void, QString> readPieces(const FileDescriptor& file, std::optional<qint64> maxBytes,
                                        qint64& read, Take take, Enough enough) {
    constexpr size_t kPiece = 256 * 1024;
    const std::unique_ptr<char[]> buffer(new char[kPiece]);
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer.get(), kPiece);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(systemDescription(errno));
        }
        if (n == 0) {
            return {};
        }
        read += n;
        if (maxBytes && read > *maxBytes) {
            return std::unexpected(tooLarge(*maxBytes));
        }
        if (const auto taken = take(QByteArrayView(buffer.get(), n)); !taken) {
            return taken;
        }
        if (enough()) {
            return {};
        }
    }
}

QString decoded(QByteArrayView bytes, bool& valid) {
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    valid = !decoder.hasError();
    return text;
}

// Follows the lines of a file piece by piece and keeps the bytes of those in
// [first, end), each with its line feed. Stopping at the window, it takes no
// byte past the window's last line feed and knows whether one follows.
class LineScan {
public:
    LineScan(qsizetype first, qsizetype end, Reach reach) : first_(first), end_(end), reach_(reach) {}

    // How many bytes of the piece it took: all of them unless it stops at the
    // window.
    qsizetype take(QByteArrayView piece) {
        const char* const start = piece.data();
        const char* at = start;
        const char* const stop = at + piece.size();
        // Pieces before the window are only counted, once each: counting the
        // rest of the piece again at each line before the window made a range
        // cost its start line times the piece.
        if (line_ < first_) {
            const qsizetype feeds = countLineFeeds(QByteArrayView(at, stop));
            if (line_ + feeds < first_) {
                line_ += feeds;
                return piece.size();
            }
        }
        while (at < stop) {
            if (line_ >= end_) {
                if (reach_ == Reach::window) {
                    continues_ = true;
                    return at - start;
                }
                line_ += countLineFeeds(QByteArrayView(at, stop));
                return piece.size();
            }
            const auto* feed = static_cast<const char*>(std::memchr(at, '\n', size_t(stop - at)));
            const char* const next = feed ? feed + 1 : stop;
            if (line_ >= first_) {
                window_.append(at, next - at);
            }
            if (!feed) {
                return piece.size();
            }
            ++line_;
            at = next;
        }
        return piece.size();
    }

    bool continues() const { return continues_; }
    // Every line of the window seen: the rest of the file is only counted.
    bool isPastWindow() const { return line_ >= end_; }
    void addLineFeeds(qsizetype feeds) { line_ += feeds; }
    // The piece after the last line feed is a line too, empty or not.
    qsizetype total() const { return line_ + 1; }
    // The kept lines, decoded: those of [first, end) the file has.
    std::optional<QStringList> lines() const {
        const qsizetype shown = std::min(end_, total()) - first_;
        if (shown <= 0) {
            return QStringList();
        }
        bool valid = false;
        const QString text = decoded(window_, valid);
        if (!valid) {
            return std::nullopt;
        }
        return text.split(u'\n').first(shown);
    }

private:
    const qsizetype first_;
    const qsizetype end_;
    const Reach reach_;
    qsizetype line_ = 0;
    bool continues_ = false;
    QByteArray window_;
};

template<typename Where> std::expected<QString, QString> readWhole(const Where& where) {
    const auto file = openRegularFile(where, kMaxReadBytes);
    if (!file) {
        return std::unexpected(file.error());
    }
    QByteArray bytes;
    qint64 read = 0;
    const auto whole = readPieces(
        file->descriptor, kMaxReadBytes, read,
        [&](QByteArrayView piece) -> std::expected<void, QString> {
            bytes.append(piece);
            return {};
        },
        [] { return false; });
    if (!whole) {
        return std::unexpected(whole.error());
    }
    bool valid = false;
    QString text = decoded(bytes, valid);
    if (!valid) {
        return std::unexpected(notUtf8());
    }
    return text;
}

template<typename Where>
std::expected<LineWindow, QString> readWindow(const Where& where, qsizetype first, qsizetype end,
                                              std::optional<qint64> maxBytes, Reach reach,
                                              StretchScanMemo* memo) {
    const auto file = openRegularFile(where, maxBytes);
    if (!file) {
        return std::unexpected(file.error());
    }
    Utf8Validator validator;
    LineScan scan(std::max<qsizetype>(first, 0), std::max<qsizetype>(end, 0), reach);
    const auto take = [&](QByteArrayView piece) -> std::expected<void, QString> {
        validator.feed(piece.first(scan.take(piece)));
        if (!validator.isValid()) {
            return std::unexpected(notUtf8());
        }
        return {};
    };
    // Past the window a whole-file read only counts and checks: a long rest
    // of the file is shared among the free threads instead.
    const qint64 size = file->size;
    qint64 read = 0;
    const auto restIsLong = [&] {
        return reach == Reach::wholeFile && scan.isPastWindow() && size - read >= 2 * kFileStretchPieceBytes;
    };
    if (auto window = readPieces(file->descriptor, maxBytes, read, take,
                                 [&] { return scan.continues() || restIsLong(); });
        !window) {
        return std::unexpected(window.error());
    }
    if (restIsLong()) {
        struct stat status{};
        struct timespec now{};
        const bool known = memo && ::fstat(file->descriptor.get(), &status) == 0 &&
                           ::clock_gettime(CLOCK_REALTIME, &now) == 0;
        std::optional<FileStretchScan> kept = known ? memo->find(status, read, size) : std::nullopt;
        std::expected<FileStretchScan, QString> rest =
            kept ? *std::move(kept) : scanFileStretch(file->descriptor.get(), read, size, validator);
        if (!rest) {
            return std::unexpected(rest.error());
        }
        if (known && !kept) {
            memo->keep(status, read, size, *rest, now);
        }
        if (!rest->utf8) {
            return std::unexpected(notUtf8());
        }
        scan.addLineFeeds(rest->lineFeeds);
        validator = rest->tail;
        read = size;
        // What a file still being written holds past its size when it was opened.
        if (::lseek(file->descriptor.get(), off_t(size), SEEK_SET) < 0) {
            return std::unexpected(systemDescription(errno));
        }
        if (auto after = readPieces(file->descriptor, maxBytes, read, take, [] { return false; }); !after) {
            return std::unexpected(after.error());
        }
    }
    validator.finish();
    std::optional<QStringList> lines = scan.lines();
    if (!validator.isValid() || !lines) {
        return std::unexpected(notUtf8());
    }
    return LineWindow{scan.total(), scan.continues(), std::move(*lines)};
}

} // namespace

std::expected<QString, QString> read(const QString& path) {
    return readWhole(path);
}

std::expected<QString, QString> read(const OpenedPlace& place) {
    return readWhole(place);
}

std::expected<LineWindow, QString> readLines(const QString& path, qsizetype first, qsizetype end,
                                             std::optional<qint64> maxBytes, Reach reach) {
    return readWindow(path, first, end, maxBytes, reach, nullptr);
}

std::expected<LineWindow, QString> readLines(const OpenedPlace& place, qsizetype first, qsizetype end,
                                             std::optional<qint64> maxBytes, Reach reach,
                                             StretchScanMemo* memo) {
    return readWindow(place, first, end, maxBytes, reach, memo);
}

std::expected<void, QString> write(const OpenedPlace& place, const QString& text) {
    const std::expected<JudgedPlaces::Parent, int> parent = JudgedPlaces::parent(place, true);
    if (!parent) {
        if (parent.error() == EISDIR) {
            return std::unexpected(systemDescription(EISDIR));
        }
        return std::unexpected(
            QStringLiteral("cannot create the folder '%1'").arg(QFileInfo(place.path).absolutePath()));
    }
    const QByteArray bytes = text.toUtf8();
    const std::expected<void, int> written =
        AtomicFile::writeIn(parent->folder, parent->name, [&bytes](const auto& sink) { return sink(bytes); });
    if (!written) {
        return std::unexpected(systemDescription(written.error()));
    }
    return {};
}

std::expected<void, QString> makeFolder(const OpenedPlace& place) {
    if (!place.folder->folder(place.rest, true)) {
        return std::unexpected(QStringLiteral("cannot create the folder '%1'").arg(place.path));
    }
    return {};
}

std::expected<void, QString> write(const QString& path, const QString& text) {
    if (QFileInfo(path).isDir()) {
        return std::unexpected(systemDescription(EISDIR));
    }
    const QByteArray bytes = text.toUtf8();
    QSaveFile file(path);
    // Unbuffered, so a failing write shows here: a buffered one fails only inside
    // commit(), which then replaces the target with a cut-off file all the same.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return std::unexpected(systemDescription(errno));
    }
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const int error = errno;
        file.cancelWriting();
        return std::unexpected(systemDescription(error));
    }
    errno = 0;
    if (!file.commit()) {
        return std::unexpected(systemDescription(errno));
    }
    return {};
}

std::expected<void, QString> makeFolder(const QString& folder) {
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder)) {
        return {};
    }
    return std::unexpected(QStringLiteral("cannot create the folder '%1'").arg(folder));
}

qsizetype lineCount(QStringView text) {
    return text.count(u'\n') + 1;
}

qsizetype occurrences(const QString& haystack, const QString& needle) {
    if (needle.isEmpty()) {
        return 0;
    }
    qsizetype count = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0;
         at = haystack.indexOf(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

QString numberedLine(qsizetype number, QStringView line) {
    return QString::number(number).rightJustified(4, u' ') + QStringLiteral(" | ") + line.toString();
}

} // namespace tolva::TextFile
