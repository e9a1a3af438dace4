/*
 * Runs a program and gives back its standard output only if it ended by itself with status 0 and
 * the output was kept whole. run fills a ChildCommand, awaits ToolChild::run and then tests the
 * outcome in turn: no outcome at all, a bad end, an output cut short. Every failure comes back as
 * text the caller can put into its own message.
 */
#include "tools/gate/gate_look.h"

#include "tools/exec/tool_child.h"

#include <QFileInfo>
#include <chrono>

namespace tolva::GateLook {

namespace {

constexpr Clock::Duration kLookTimeout = std::chrono::seconds(30);
// A listing of a large archive or tree is long; past this the look fails rather
// than judge half of it.
constexpr qsizetype kRetainedUnits = 64 * 1024 * 1024;

} // namespace

QCoro::Task<std::expected<QString, QString>> run(QString program, QStringList arguments,
                                                 std::optional<QString> workingDirectory, Clock& clock,
                                                 CancellationToken cancellation, std::vector<int> handed) {
    // Taken before program is moved into the command below; "/usr/bin/tar" is called "tar" in the
    // messages.
    const QString name = QFileInfo(program).fileName();
    ChildCommand command{.program = std::move(program),
                         .arguments = std::move(arguments),
                         .workingDirectory = std::move(workingDirectory),
                         .timeout = kLookTimeout,
                         .gracePeriod = std::chrono::seconds(2),
                         .retainedUnits = kRetainedUnits,
                         // Names in another encoding keep their "/" and "..", which is
                         // what the judgement goes by.
                         .invalidUtf8 = InvalidUtf8::becomesReplacement,
                         .handedDescriptors = std::move(handed)};
    QCoro::Task<std::expected<ChildOutcome, QString>> running =
        ToolChild::run(std::move(command), clock, std::move(cancellation));
    const std::expected<ChildOutcome, QString> outcome = co_await running;
    if (!outcome) {
        co_return std::unexpected(outcome.error());
    }
    // A program that printed a listing but ended with status 2 still fails. Its own error text is
    // preferred, and the status is named only when it printed none.
    if (outcome->cancelled || outcome->timedOut || outcome->signalled || outcome->status != 0) {
        const QString errors = outcome->standardError.head().trimmed();
        co_return std::unexpected(
            errors.isEmpty() ? QStringLiteral("%1 ended with status %2").arg(name).arg(outcome->status)
                             : errors);
    }
    // Tested after the ending, so a failed program is reported by its own error first.
    if (!outcome->standardOutput.isComplete()) {
        co_return std::unexpected(QStringLiteral("%1 printed more than can be judged").arg(name));
    }
    co_return outcome->standardOutput.head();
}

} // namespace tolva::GateLook
