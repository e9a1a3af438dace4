/*
 * Resolves symbolic links in two ways: by asking the kernel for the name of an opened path and,
 * where that gives nothing, by walking the components one at a time. of() tries them in that
 * order, and ofItem() applies it to the parent folder so that the last name stays unfollowed.
 * liesBelowOrIs() compares text alone and touches no file.
 */
#include "os/real_path.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva::RealPath {

namespace {

constexpr int kMaxLinksFollowed = 40;

} // namespace

QString followed(const QString& path, QStringList* visited) {
    QStringList pending = path.split(u'/', Qt::SkipEmptyParts);
    // Empty while at the root.
    QString resolved;
    int links = 0;
    while (!pending.isEmpty()) {
        const QString component = pending.takeFirst();
        if (component == u'.') {
            continue;
        }
        if (component == QStringLiteral("..")) {
            // The links in `resolved` are already followed, so cutting its last component gives
            // the real parent: "/a/b" becomes "/a". At the root lastIndexOf() gives -1, which
            // max() turns into 0.
            resolved.truncate(std::max<qsizetype>(0, resolved.lastIndexOf(u'/')));
            continue;
        }
        const QString candidate = resolved + u'/' + component;
        if (visited) {
            visited->append(candidate);
        }
        struct stat status{};
        if (links < kMaxLinksFollowed && ::lstat(QFile::encodeName(candidate).constData(), &status) == 0 &&
            S_ISLNK(status.st_mode)) {
            std::array<char, PATH_MAX> buffer{};
            const ssize_t length =
                ::readlink(QFile::encodeName(candidate).constData(), buffer.data(), buffer.size());
            if (length > 0 && std::size_t(length) < buffer.size()) {
                ++links;
                const QString target = QFile::decodeName(QByteArray(buffer.data(), length));
                // The target's components are walked before the rest: a link /a/l to "x/y" with
                // "z" pending leaves x, y, z, read from /a because `resolved` has not taken in the
                // link.
                pending = target.split(u'/', Qt::SkipEmptyParts) + pending;
                if (target.startsWith(u'/')) {
                    resolved.clear();
                }
                continue;
            }
        }
        resolved = candidate;
    }
    return resolved.isEmpty() ? QStringLiteral("/") : resolved;
}

std::optional<QString> ofExisting(const QString& path) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::array<char, PATH_MAX> buffer{};
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(descriptor);
    const ssize_t length = ::readlink(self.constData(), buffer.data(), buffer.size());
    ::close(descriptor);
    // A length that fills the buffer may mean a name cut short, and descriptors such as pipes have
    // names that are not paths.
    if (length <= 0 || std::size_t(length) >= buffer.size() || buffer[0] != '/') {
        return std::nullopt;
    }
    return QFile::decodeName(QByteArray(buffer.data(), length));
}

QString of(const QString& path) {
    if (std::optional<QString> resolved = ofExisting(path)) {
        return *std::move(resolved);
    }
    return followed(path);
}

QString ofItem(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/')) {
        trimmed.chop(1);
    }
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    const QString name = trimmed.mid(slash + 1);
    if (slash < 0 || name.isEmpty() || name == u"." || name == u"..") {
        return of(trimmed);
    }
    const QString folder = of(slash == 0 ? QStringLiteral("/") : trimmed.left(slash));
    return folder == u"/" ? u'/' + name : folder + u'/' + name;
}

bool liesBelowOrIs(QStringView path, QStringView folder) {
    // The size test comes first, so at() never indexes past the end when both are equal.
    return folder == u"/" ||
           (path.startsWith(folder) && (path.size() == folder.size() || path.at(folder.size()) == u'/'));
}

} // namespace tolva::RealPath
