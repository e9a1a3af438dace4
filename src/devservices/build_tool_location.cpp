/*
 * Asks the program-path table for the tool and spawns a child process only when the table has no
 * answer. A missing xcrun, a failed or cancelled question and an unusable answer all come back as
 * nullopt, so a caller cannot tell them apart.
 */
#include "devservices/build_tool_location.h"

#include "os/program_paths.h"
#include "tools/exec/child_process.h"

#include <QFileInfo>
#include <chrono>

namespace tolva {

namespace {

constexpr std::chrono::seconds kFindTimeout{10};
constexpr std::chrono::seconds kFindGracePeriod{2};

} // namespace

QCoro::Task<std::optional<QString>> locateDeveloperTool(QString name, Clock& clock,
                                                        CancellationToken cancellation) {
    std::optional<QString> path = ProgramPaths::shared().resolve(name);
    if (path) {
        co_return path;
    }
    const std::optional<QString> xcrun = ProgramPaths::shared().resolve(QStringLiteral("xcrun"));
    if (!xcrun) {
        co_return std::nullopt;
    }
    ChildCommand command{.program = *xcrun, .timeout = kFindTimeout, .gracePeriod = kFindGracePeriod};
    command.arguments << QStringLiteral("--find") << name;
    const auto outcome = co_await runChild(std::move(command), clock, std::move(cancellation));
    if (!outcome || outcome->status != 0 || outcome->signalled || outcome->timedOut) {
        co_return std::nullopt;
    }
    const QString found = outcome->standardOutput.head().trimmed();
    const QFileInfo info(found);
    // Exit status 0 is not enough: the answer must be an absolute path to something executable.
    // Folders need their own test, because a directory with search permission also counts as
    // executable.
    if (found.isEmpty() || !info.isAbsolute() || !info.isExecutable() || info.isDir()) {
        co_return std::nullopt;
    }
    co_return std::optional<QString>(found);
}

} // namespace tolva
