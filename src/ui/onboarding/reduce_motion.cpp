/*
 * Asks gsettings in a child process whether animations are off, waiting up to 500 ms and treating
 * every failure as motion allowed.
 */
#include "ui/onboarding/reduce_motion.h"

#include "os/program_paths.h"

#include <QProcess>

namespace tolva {

bool systemPrefersReducedMotion() {
    const std::optional<QString> gsettings = ProgramPaths::shared().resolve(QStringLiteral("gsettings"));
    if (!gsettings) {
        return false;
    }
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(*gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                             QStringLiteral("enable-animations")});
    // A missing schema is an error exit; a slow desktop counts as motion allowed.
    if (!query.waitForFinished(500) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        query.kill();
        query.waitForFinished(100);
        return false;
    }
    // The output ends in a newline, hence the trim. The answer is inverted: animations "false"
    // means reduced motion is true.
    return query.readAllStandardOutput().trimmed() == "false";
}

} // namespace tolva
