#include "os/program_paths.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

namespace tolva {

namespace {

// Where a program lives when the search path does not lead to it (a desktop
// session's PATH may lack the sbin folders, and a toolchain has its own place).
// One line per program.
std::optional<QString> fixedPath(const QString& program) {
    static const QHash<QString, QString> paths{
        {QStringLiteral("xcodebuild"), QStringLiteral("/usr/bin/xcodebuild")},
        {QStringLiteral("xcrun"), QStringLiteral("/usr/bin/xcrun")},
        {QStringLiteral("swift"), QStringLiteral("/usr/bin/swift")},
    };
    const auto found = paths.constFind(program);
    if (found == paths.constEnd()) {
        return std::nullopt;
    }
    const QFileInfo file(*found);
    return file.isFile() && file.isExecutable() ? std::optional(*found) : std::nullopt;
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
    return path.isEmpty() ? fixedPath(program) : std::optional(path);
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
