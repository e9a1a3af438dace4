/*
 * Prepares git child processes that cannot stop at a terminal prompt, and strips user information
 * from URLs in text.
 */
#include "ui/onboarding/git_command.h"

#include "os/program_paths.h"

#include <QRegularExpression>

namespace tolva {

std::optional<ChildCommand> gitCommand(QStringList arguments, Clock::Duration timeout) {
    const std::optional<QString> git = ProgramPaths::shared().resolve(QStringLiteral("git"));
    if (!git) {
        return std::nullopt;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With 0, git fails instead of waiting for input nobody can give; the other variables are
    // inherited.
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    return ChildCommand{.program = *git,
                        .arguments = std::move(arguments),
                        .workingDirectory = std::nullopt,
                        .timeout = timeout,
                        .gracePeriod = std::chrono::seconds(2),
                        .environment = std::move(environment)};
}

QString withoutCredentials(const QString& text) {
    static const QRegularExpression credentials(QStringLiteral("(://)[^/@\\s'\"]+@"));
    QString cleaned = text;
    cleaned.replace(credentials, QStringLiteral("\\1"));
    return cleaned;
}

} // namespace tolva
