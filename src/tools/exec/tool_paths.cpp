/*
 * Turns a path argument into the path a tool works on, and byte counts into short text.
 * resolvePath sorts a path by its first character: "/" returns it untouched, "~" goes through
 * expandTilde and, for a named user, homeOfUser, and the rest is joined to a base folder. That
 * base gets the same tilde treatment first. The work is on text alone: whether the target exists
 * is not checked.
 */
#include "tools/exec/tool_paths.h"

#include "os/paths.h"

#include <QDir>
#include <QFile>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tolva::ToolPaths {

namespace {

// The strings in entry point into buffer, so pw_dir is decoded before the buffer goes. If sysconf
// gives no size, 16384 bytes are used. A failed lookup and an unknown user both give nullopt.
std::optional<QString> homeOfUser(const QString& user) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    const QByteArray name = user.toLocal8Bit();
    if (::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir) {
        return std::nullopt;
    }
    return QFile::decodeName(found->pw_dir);
}

QString expandTilde(const QString& path) {
    const qsizetype slash = path.indexOf(u'/');
    // For "~bob/src" slash is 4, so user is "bob" and rest "/src"; "~" and "~/src" leave user
    // empty.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty()) {
        return Paths::home() + rest;
    }
    const std::optional<QString> home = homeOfUser(user);
    return home ? *home + rest : path;
}

} // namespace

QString resolvePath(const QString& path, const QString& workingDirectory) {
    if (path.startsWith(u'/')) {
        return path;
    }
    if (path.startsWith(u'~')) {
        return expandTilde(path);
    }
    QString base = workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory;
    if (base.startsWith(u'~')) {
        base = expandTilde(base);
    }
    // A relative project folder would make a relative result, which a program could
    // take for an option.
    if (!base.startsWith(u'/')) {
        base = QDir::currentPath() + u'/' + base;
    }
    // Only the view is shortened, so path stays intact: "src//" joins as "src", and an empty path
    // gives the base itself.
    QStringView relative = path;
    while (relative.endsWith(u'/')) {
        relative.chop(1);
    }
    if (relative.isEmpty()) {
        return base;
    }
    QString resolved;
    resolved.reserve(base.size() + 1 + relative.size());
    resolved.append(base);
    if (!base.endsWith(u'/')) {
        resolved.append(u'/');
    }
    resolved.append(relative);
    return resolved;
}

QString formatFileSize(quint64 bytes) {
    constexpr quint64 kKilo = 1024;
    constexpr quint64 kMega = 1024 * 1024;
    if (bytes < kKilo) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    // The division is between integers: 1536 gives "1 KB" and 1048575 gives "1023 KB".
    if (bytes < kMega) {
        return QString::number(bytes / kKilo) + QStringLiteral(" KB");
    }
    return QString::number(static_cast<double>(bytes) / kMega, 'f', 1) + QStringLiteral(" MB");
}

} // namespace tolva::ToolPaths
