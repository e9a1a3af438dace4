#include "tools/exec/text_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva::TextFile {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

QString systemDescription(int error) {
    return error != 0 ? qt_error_string(error) : QStringLiteral("the file could not be written");
}

QString tooLarge() {
    return QStringLiteral("the file is larger than %1 MB").arg(kMaxReadBytes / (1024 * 1024));
}

} // namespace

std::expected<QString, QString> read(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that opening a pipe does not wait for a writer.
    const Descriptor file(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        return std::unexpected(systemDescription(errno));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return std::unexpected(systemDescription(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        return std::unexpected(systemDescription(EISDIR));
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(QStringLiteral("not a regular file"));
    }
    if (status.st_size > kMaxReadBytes) {
        return std::unexpected(tooLarge());
    }
    // Some files (under /proc) report no size: read to the end, up to the bound.
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(status.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(systemDescription(errno));
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, n);
        if (bytes.size() > kMaxReadBytes) {
            return std::unexpected(tooLarge());
        }
    }
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::unexpected(QStringLiteral("the file is not valid UTF-8 text"));
    }
    return text;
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
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

QString numberedLine(qsizetype number, QStringView line) {
    return QString::number(number).rightJustified(4, u' ') + QStringLiteral(" | ") + line.toString();
}

} // namespace tolva::TextFile
