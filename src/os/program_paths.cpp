#include "os/program_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <memory>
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
        {QStringLiteral("ifconfig"),
         {QStringLiteral("/sbin/ifconfig"), QStringLiteral("/usr/sbin/ifconfig")}},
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

// PATH's folders, each cleaned and encoded with its separator, and each once:
// a folder named again finds nothing its first naming did not. None where a
// folder is not absolute.
std::optional<std::vector<QByteArray>> absoluteFolders(const QByteArray& path) {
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
        if (std::ranges::find(folders, encoded) == folders.end()) {
            folders.push_back(std::move(encoded));
        }
    }
    return folders;
}

// What QStandardPaths::findExecutable() answers for a bare name in `folders`,
// for half its system calls: a start looks its program up every time.
QString searchFolders(const std::vector<QByteArray>& folders, const QString& program) {
    const QByteArray name = QFile::encodeName(program);
    QByteArray candidate;
    for (const QByteArray& folder : folders) {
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

// None where the name or PATH is of a kind left to QStandardPaths to answer.
std::optional<QString> ProgramPaths::searchAbsolutePath(const QString& program) const {
    const QByteArray path = qgetenv("PATH");
    if (program.isEmpty() || program.contains(u'/') || path.isEmpty()) {
        return std::nullopt;
    }
    std::shared_ptr<const std::vector<QByteArray>> folders;
    {
        // Split once for each PATH (never empty here, so the first lookup
        // splits it): nearly every lookup sees the same one.
        QMutexLocker lock(&mutex_);
        if (path != searchPath_) {
            searchPath_ = path;
            std::optional<std::vector<QByteArray>> split = absoluteFolders(path);
            searchFolders_ =
                split ? std::make_shared<const std::vector<QByteArray>>(*std::move(split)) : nullptr;
        }
        folders = searchFolders_;
    }
    if (!folders) {
        return std::nullopt;
    }
    return searchFolders(*folders, program);
}

std::optional<QString> ProgramPaths::resolve(const QString& program) const {
    if (auto overridden = overrideFor(program)) {
        return overridden;
    }
    const std::optional<QString> searched = searchAbsolutePath(program);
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
