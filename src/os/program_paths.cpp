#include "os/program_paths.h"

#include <QMutexLocker>
#include <QStandardPaths>

namespace tolva {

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
    return path.isEmpty() ? std::nullopt : std::optional(path);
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
