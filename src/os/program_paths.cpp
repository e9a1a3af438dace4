#include "os/program_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolva {

namespace {

// Where the system programs that tools name by a fixed path live on Debian and
// its kind, tried in order when PATH does not lead to them.
QStringList standardLocations(const QString& program) {
    static const QHash<QString, QStringList> locations{
        {QStringLiteral("ps"), {QStringLiteral("/bin/ps"), QStringLiteral("/usr/bin/ps")}},
        {QStringLiteral("df"), {QStringLiteral("/bin/df"), QStringLiteral("/usr/bin/df")}},
        {QStringLiteral("kill"), {QStringLiteral("/bin/kill"), QStringLiteral("/usr/bin/kill")}},
        {QStringLiteral("which"), {QStringLiteral("/usr/bin/which"), QStringLiteral("/bin/which")}},
        {QStringLiteral("ifconfig"), {QStringLiteral("/sbin/ifconfig"), QStringLiteral("/usr/sbin/ifconfig")}},
        {QStringLiteral("xcodebuild"), {QStringLiteral("/usr/bin/xcodebuild")}},
        {QStringLiteral("xcrun"), {QStringLiteral("/usr/bin/xcrun")}},
        {QStringLiteral("swift"), {QStringLiteral("/usr/bin/swift")}},
    };
    return locations.value(program);
}

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The search path's folders as searchAbsoluteFolders() tries them, each
// cleaned and encoded with its separator, for the PATH they were split from:
// a start looks its program up every time, nearly always on the same PATH.
class SearchFolders {
public:
    // None where a folder is not absolute.
    std::optional<std::vector<QByteArray>> of(const QByteArray& path) {
        const QMutexLocker lock(&mutex_);
        if (path != path_ || !folders_) {
            path_ = path;
            folders_ = split(path);
        }
        return *folders_;
    }

private:
    static std::optional<std::vector<QByteArray>> split(const QByteArray& path) {
        const QStringList named = QString::fromLocal8Bit(path).split(u':', Qt::SkipEmptyParts);
        std::vector<QByteArray> folders;
        folders.reserve(std::size_t(named.size()));
        for (const QString& folder : named) {
            if (!folder.startsWith(u'/')) {
                return std::nullopt;
            }
            QByteArray encoded = QFile::encodeName(QDir::cleanPath(folder));
            if (!encoded.endsWith('/')) {
                encoded.append('/');
            }
            folders.push_back(std::move(encoded));
        }
        return folders;
    }

    QMutex mutex_;
    QByteArray path_;
    std::optional<std::optional<std::vector<QByteArray>>> folders_;
};

// What QStandardPaths::findExecutable() answers for a bare name on a search
// path of absolute folders, for half its system calls: a start looks its
// program up every time. None where the name or the path is of another kind,
// which it is left to answer.
std::optional<QString> searchAbsoluteFolders(const QString& program) {
    const QByteArray path = qgetenv("PATH");
    if (program.isEmpty() || program.contains(u'/') || path.isEmpty()) {
        return std::nullopt;
    }
    static SearchFolders searched;
    const std::optional<std::vector<QByteArray>> folders = searched.of(path);
    if (!folders) {
        return std::nullopt;
    }
    const QByteArray name = QFile::encodeName(program);
    QByteArray candidate;
    for (const QByteArray& folder : *folders) {
        candidate = folder + name;
        struct stat found{};
        if (::stat(candidate.constData(), &found) == 0 && S_ISREG(found.st_mode) &&
            ::access(candidate.constData(), X_OK) == 0) {
            return QFile::decodeName(candidate);
        }
    }
    return QString();
}

} // namespace

ProgramPaths& ProgramPaths::shared() {
    static ProgramPaths paths;
    return paths;
}

std::optional<QString> ProgramPaths::overrideFor(const QString& program) const {
    QMutexLocker lock(&mutex_);
    const auto found = overrides_.constFind(program);
    return found == overrides_.constEnd() ? std::nullopt : std::optional(*found);
}

std::optional<QString> ProgramPaths::resolve(const QString& program) const {
    if (auto overridden = overrideFor(program)) {
        return overridden;
    }
    const std::optional<QString> searched = searchAbsoluteFolders(program);
    const QString path = searched ? *searched : QStandardPaths::findExecutable(program);
    if (!path.isEmpty()) {
        return path;
    }
    for (const QString& location : standardLocations(program)) {
        if (isExecutableFile(location)) {
            return location;
        }
    }
    return std::nullopt;
}

void ProgramPaths::setOverride(const QString& program, const QString& absolutePath) {
    QMutexLocker lock(&mutex_);
    overrides_.insert(program, absolutePath);
}

void ProgramPaths::removeOverride(const QString& program) {
    QMutexLocker lock(&mutex_);
    overrides_.remove(program);
}

} // namespace tolva
