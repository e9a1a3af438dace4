#include "os/program_paths.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QStringList>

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
    };
    return locations.value(program);
}

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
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
    const QString path = QStandardPaths::findExecutable(program);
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
