/*
 * Follows the user's journal through a journalctl child and gathers crash reports through
 * coredumpctl children, both as coroutines that hold the service only weakly. Journal bytes pass
 * through a decoder, a line buffer and parseLine into a bounded entry list; filteredEntries
 * derives the visible part on demand. Two counters tell current work from outdated work: one for
 * streams, one for crash loads. A coroutine that resumes after a wait must find the service alive,
 * and its number still current, before it changes the streaming state or the crash list.
 */
#include "devservices/log_service.h"

#include "core/frontmatter.h"
#include "devservices/console_buffer.h"
#include "devservices/coredump_reports.h"
#include "os/program_paths.h"
#include "tools/exec/child_process.h"
#include "tools/exec/child_process_streaming.h"
#include "tools/exec/process_group_end.h"
#include "tools/exec/utf8_stream_decoder.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <memory>
#include <unistd.h>

namespace tolva {

namespace {

using Level = LogEntry::LogLevel;

// The journal follows until stopped; runChild needs a time-out all the same.
constexpr Clock::Duration kNoTimeout = std::chrono::hours(24 * 365);
// The outcome's own copy of the output is never read: the entries have it.
constexpr qsizetype kRetainedUnits = 1024;

// syslog's priorities, 0 (emergency) to 7 (debug); none is info.
Level levelOfPriority(const QJsonValue& priority) {
    bool ok = false;
    // The journal's JSON gives numbers as strings. A missing field or one of another JSON type
    // reads as an empty string, which fails to convert and so ends as info.
    const int value = priority.toString().toInt(&ok);
    if (!ok || value < 0 || value > 7) {
        return Level::info;
    }
    // Indexed by priority: "3" gives error, "4" and "5" both give notice, "6" gives info. The
    // range test above keeps the index inside the table.
    static constexpr Level kLevels[] = {Level::fault,  Level::fault,  Level::fault, Level::error,
                                        Level::notice, Level::notice, Level::info,  Level::debug};
    return kLevels[value];
}

// A field of a journal entry: the journal writes text that is not UTF-8 as an
// array of its bytes.
QString journalField(const QJsonObject& entry, QStringView name) {
    const QJsonValue value = entry.value(name);
    if (value.isArray()) {
        QByteArray bytes;
        // Each element is one byte, so [104, 105] reads as "hi". The bytes are joined before
        // decoding because a character may span several of them.
        for (const QJsonValue& byte : value.toArray()) {
            bytes.append(char(byte.toInt()));
        }
        return QString::fromUtf8(bytes);
    }
    return value.toString();
}

LogEntry journalEntry(const QJsonObject& fields, Date now) {
    QString program = journalField(fields, u"SYSLOG_IDENTIFIER");
    if (program.isEmpty()) {
        program = journalField(fields, u"_COMM");
    }
    QString unit = journalField(fields, u"_SYSTEMD_USER_UNIT");
    if (unit.isEmpty()) {
        unit = journalField(fields, u"_SYSTEMD_UNIT");
    }
    QString pid = journalField(fields, u"SYSLOG_PID");
    if (pid.isEmpty()) {
        pid = journalField(fields, u"_PID");
    }
    QString message = journalField(fields, u"MESSAGE").trimmed();
    // With program "backup", pid "42" and message "done" the text becomes "backup[42]: done".
    // Without a program the message stands alone and the pid is left out.
    if (!program.isEmpty()) {
        QString writer = program;
        if (!pid.isEmpty()) {
            writer += u'[';
            writer += pid;
            writer += u']';
        }
        message = writer + QStringLiteral(": ") + message;
    }
    bool ok = false;
    // The journal counts microseconds since the Unix epoch: 1700000000500000 becomes 1700000000.5
    // seconds. A missing or unreadable number falls back to the time of reading.
    const qint64 microseconds = journalField(fields, u"__REALTIME_TIMESTAMP").toLongLong(&ok);
    return LogEntry{.id = QUuid::createUuid(),
                    .timestamp = ok ? Date::fromUnixSeconds(double(microseconds) / 1e6) : now,
                    .level = levelOfPriority(fields.value(u"PRIORITY")),
                    .subsystem = program,
                    .category = unit,
                    .message = message};
}

// Whole lines only: the text after the last line feed, a character cut by a read
// among it, waits for the next read or the end of the stream.
class JournalLineReader {
public:
    QList<LogEntry> read(QByteArrayView bytes, Date now) {
        return entriesOf(lines_.consume(decoder_.decode(bytes)), now);
    }
    // The decoder is finished first, since what it still holds may belong to the unfinished line;
    // only then is that line taken. An empty rest gives no entry because parseLine skips blank
    // lines.
    QList<LogEntry> finish(Date now) {
        QStringList rest = lines_.consume(decoder_.finish());
        rest.append(lines_.takePartial());
        return entriesOf(rest, now);
    }

private:
    static QList<LogEntry> entriesOf(const QStringList& lines, Date now) {
        QList<LogEntry> entries;
        for (const QString& line : lines) {
            entries.append(LogService::parseLine(line, now));
        }
        return entries;
    }

    Utf8StreamDecoder decoder_{InvalidUtf8::becomesReplacement};
    ChunkLineBuffer lines_;
};

// Reading a journal and asking for crashes can take a while on a large journal;
// a coredumpctl that hangs is ended.
constexpr Clock::Duration kCoredumpTimeout = std::chrono::seconds(60);

// Used for the listing and for each dump's details, so the time-out applies to one child, not to a
// whole crash load.
ChildCommand coredumpCommand(const QString& program, QStringList arguments) {
    return ChildCommand{
        .program = program,
        .arguments = std::move(arguments),
        .timeout = kCoredumpTimeout,
        .gracePeriod = LogService::kStopGracePeriod,
        .invalidUtf8 = InvalidUtf8::becomesReplacement,
    };
}

} // namespace

QString LogEntry::rawValue(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("Debug");
    case LogLevel::info:
        return QStringLiteral("Info");
    case LogLevel::notice:
        return QStringLiteral("Notice");
    case LogLevel::error:
        return QStringLiteral("Error");
    case LogLevel::fault:
        return QStringLiteral("Fault");
    }
    return {};
}

// Searches the names rawValue gives, so the two can't drift apart. The match is exact: "Error" is
// found, "error" is not. A level left out of allCases would not be found.
std::optional<LogEntry::LogLevel> LogEntry::fromRaw(const QString& raw) {
    for (const LogLevel level : allCases()) {
        if (rawValue(level) == raw) {
            return level;
        }
    }
    return std::nullopt;
}

QList<LogEntry::LogLevel> LogEntry::allCases() {
    return {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault};
}

// Static coroutines rather than members of the service: a member would keep a plain `this` across
// its waits, while the QPointer passed here turns null when the service is destroyed.
struct LogService::StreamTasks {
    static QCoro::Task<> stream(QPointer<LogService> self, quint64 stream, ChildCommand command,
                                std::shared_ptr<ClockLease> lease, CancellationToken cancellation) {
        Clock& clock = *lease;
        // Shared by the output callback and the code after the wait, because the last line may
        // lack its line feed and is then only given out by finish.
        auto reader = std::make_shared<JournalLineReader>();
        ChildOutputPieces pieces{
            .standardOutput =
                [self, reader, &clock](QByteArrayView bytes) {
                    // Read on after the service is gone, so the child never blocks on a full pipe.
                    QList<LogEntry> entries = reader->read(bytes, clock.now());
                    if (self && !entries.isEmpty()) {
                        self->appendEntries(std::move(entries));
                    }
                },
            // Read by runChild and dropped, so the child never blocks on it.
            .standardError = [](QByteArrayView) {},
            .started =
                [self, stream](qint64 group) {
                    // A child of an outdated stream must not record its group: logProcess_ would
                    // then name the wrong process for the current stream, and the destructor ends
                    // the group named there.
                    if (self && stream == self->streamNumber_) {
                        self->logProcess_ = group;
                    }
                },
        };
        QCoro::Task<std::expected<ChildOutcome, QString>> run =
            runChild(std::move(command), clock, cancellation, std::move(pieces));
        const auto outcome = co_await run;
        if (!self) {
            co_return;
        }
        if (QList<LogEntry> rest = reader->finish(clock.now()); !rest.isEmpty()) {
            self->appendEntries(std::move(rest));
        }
        // Stays empty for a cancelled child, so a Stop shows no reason. Any other end gets a text,
        // even an exit with status 0, since a following journal is not expected to end by itself.
        QString reason;
        if (!outcome) {
            reason = QStringLiteral("journalctl could not be started: ") + outcome.error();
        } else if (!outcome->cancelled) {
            reason = outcome->signalled ? QStringLiteral("journalctl ended by signal %1").arg(outcome->status)
                                        : QStringLiteral("journalctl ended (status %1)").arg(outcome->status);
        }
        self->streamEnded(stream, reason);
    }

    static QCoro::Task<> crashReports(QPointer<LogService> self, quint64 generation, QString program,
                                      std::shared_ptr<ClockLease> lease, CancellationToken cancellation) {
        Clock& clock = *lease;
        const qint64 uid = ::getuid();
        QCoro::Task<std::expected<ChildOutcome, QString>> listing =
            runChild(coredumpCommand(program, CoredumpReports::listArguments(uid)), clock, cancellation);
        const std::expected<ChildOutcome, QString> listed = co_await listing;
        // The exit status is not tested, because a listing without dumps fails as well. On this
        // return the earlier reports and the availability flag stay as they were.
        if (!listed || listed->signalled || listed->timedOut || listed->cancelled) {
            co_return;
        }
        // No dump: coredumpctl says so on standard error, fails, and lists nothing.
        const std::optional<QList<CoredumpReports::ListedCoredump>> dumps =
            CoredumpReports::parseList(listed->standardOutput.head(), uid);
        if (!dumps) {
            co_return;
        }
        QList<CrashReport> reports;
        for (const CoredumpReports::ListedCoredump& dump : *dumps) {
            QCoro::Task<std::expected<ChildOutcome, QString>> asking =
                runChild(coredumpCommand(program, CoredumpReports::infoArguments(dump)), clock, cancellation);
            const std::expected<ChildOutcome, QString> info = co_await asking;
            // Tested after each wait, so an outdated load starts no further children once its
            // current one has ended.
            if (!self || generation != self->crashGeneration_) {
                co_return;
            }
            // A dump whose details could not be read still gets a report, built from its listing
            // and an empty text, so one failed child doesn't cost the whole list.
            const bool answered = info && !info->signalled && !info->timedOut && info->status == 0;
            reports.append(CoredumpReports::report(dump, answered ? info->standardOutput.head() : QString()));
        }
        // Not covered by the test in the loop: with an empty list the loop never runs, and this is
        // the first look at `self` since the listing was awaited.
        if (!self || generation != self->crashGeneration_) {
            co_return;
        }
        self->crashReports_ = std::move(reports);
        self->crashReportsAvailable_ = true;
        Q_EMIT self->crashReportsChanged();
    }
};

LogService::LogService(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

LogService::~LogService() {
    // The stream's task would only act on the cancel in a later turn of the event
    // loop, which may never come: the journal's group ends here and now.
    cancellation_.cancel();
    crashCancellation_.cancel();
    if (logProcess_) {
        endProcessGroupsNow({*logProcess_}, kStopGracePeriod);
    }
}

// --lines=0 leaves out the older entries that --follow would show first. The JSON output puts one
// entry on each line, which the line reader depends on.
QStringList LogService::journalArguments() {
    return {QStringLiteral("--follow"), QStringLiteral("--lines=0"), QStringLiteral("--quiet"),
            QStringLiteral("--output=json"), QStringLiteral("--priority=debug")};
}

QList<LogEntry> LogService::parseLine(const QString& text, Date now) {
    QList<LogEntry> entries;
    for (const QStringView piece : QStringView(text).split(u'\n')) {
        const QString line = piece.trimmed().toString();
        if (line.isEmpty()) {
            continue;
        }
        // Text that isn't valid JSON gives a null document and so takes the plain branch, as a
        // JSON array does. Such an entry keeps the default info level and has no subsystem or
        // category.
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
        if (document.isObject()) {
            entries.append(journalEntry(document.object(), now));
        } else {
            entries.append(LogEntry{.id = QUuid::createUuid(), .timestamp = now, .message = line});
        }
    }
    return entries;
}

std::optional<QString> LogService::extractField(const QString& content, const QString& prefix) {
    for (const QStringView piece : QStringView(content).split(u'\n')) {
        QString line = trimmedHorizontalSpace(piece);
        if (line.startsWith(prefix)) {
            // With prefix "a:" the line "a: x a: y" gives "x  y": both occurrences go, and the
            // spaces around the second one stay.
            return trimmedHorizontalSpace(line.remove(prefix));
        }
    }
    return std::nullopt;
}

// Does not apply kMaxEntries; a longer list is cut at the next append.
void LogService::setEntries(QList<LogEntry> entries) {
    entries_ = std::move(entries);
    Q_EMIT entriesChanged();
}

void LogService::setFilterLevel(const std::optional<LogEntry::LogLevel>& level) {
    if (level != filterLevel_) {
        filterLevel_ = level;
        Q_EMIT filterChanged();
    }
}

void LogService::setFilterText(const QString& text) {
    if (text != filterText_) {
        filterText_ = text;
        Q_EMIT filterChanged();
    }
}

// Builds a new list on each call. The level must match exactly, so choosing error hides faults as
// well. The text needs to occur in just one of message, subsystem or category, and an empty filter
// text lets everything through.
QList<LogEntry> LogService::filteredEntries() const {
    QList<LogEntry> kept;
    for (const LogEntry& entry : entries_) {
        if (filterLevel_ && entry.level != *filterLevel_) {
            continue;
        }
        if (!filterText_.isEmpty() && !entry.message.contains(filterText_, Qt::CaseInsensitive) &&
            !entry.subsystem.contains(filterText_, Qt::CaseInsensitive) &&
            !entry.category.contains(filterText_, Qt::CaseInsensitive)) {
            continue;
        }
        kept.append(entry);
    }
    return kept;
}

void LogService::startStreaming() {
    // Ends a running stream first, so at most one is current. The number rises there and again
    // below: from 0, the first start runs as stream 2.
    stopStreaming();
    const quint64 stream = ++streamNumber_;
    const std::optional<QString> journal = ProgramPaths::shared().resolve(QStringLiteral("journalctl"));
    if (!journal || !QFileInfo(*journal).isExecutable()) {
        // The streaming flag is already down here, but the changed reason alone makes setStreaming
        // send its signal.
        setStreaming(false, QStringLiteral("journalctl is not installed"));
        return;
    }
    // Set before the task starts: a child that failed at once would report its end inside the call
    // below, and setting the flag afterwards would overwrite that.
    setStreaming(true, {});
    // stopStreaming cancelled the previous token for good, so the new child needs a fresh one or
    // it would count as cancelled from the start.
    cancellation_ = CancellationToken();
    ChildCommand command{
        .program = *journal,
        .arguments = journalArguments(),
        .timeout = kNoTimeout,
        .gracePeriod = kStopGracePeriod,
        .retainedUnits = kRetainedUnits,
        .invalidUtf8 = InvalidUtf8::becomesReplacement,
    };
    StreamTasks::stream(QPointer<LogService>(this), stream, std::move(command), clock_.get(), cancellation_);
}

// The state changes at once, without waiting for the child to end. With the number raised, the
// child's later streamEnded call no longer matches and can't replace the empty reason or touch a
// newer stream.
void LogService::stopStreaming() {
    cancellation_.cancel();
    logProcess_.reset();
    // A later end of the stopped child changes nothing.
    ++streamNumber_;
    setStreaming(false, {});
}

void LogService::streamEnded(quint64 stream, const QString& reason) {
    if (stream != streamNumber_) {
        return;
    }
    logProcess_.reset();
    setStreaming(false, reason);
}

// Also signals when only the reason changed, as isStreamingChanged is the one signal that covers
// both values.
void LogService::setStreaming(bool streaming, const QString& reason) {
    if (streaming == isStreaming_ && reason == streamEndReason_) {
        return;
    }
    isStreaming_ = streaming;
    streamEndReason_ = reason;
    Q_EMIT isStreamingChanged();
}

void LogService::appendEntries(QList<LogEntry> entries) {
    entries_.append(std::move(entries));
    // Drops the oldest entries: 4990 held and 30 added make 5020, so the first 20 go. Indexes a
    // caller kept into the list may shift here.
    if (entries_.size() > kMaxEntries) {
        entries_.remove(0, entries_.size() - kMaxEntries);
    }
    Q_EMIT entriesChanged();
    Q_EMIT entriesAppended();
}

void LogService::loadCrashReports() {
    // Raised before the program is looked up, so a load still running is outdated even when this
    // call finds no coredumpctl and clears the list.
    const quint64 generation = ++crashGeneration_;
    const std::optional<QString> program = ProgramPaths::shared().resolve(QStringLiteral("coredumpctl"));
    if (!program || !QFileInfo(*program).isExecutable()) {
        crashReports_.clear();
        crashReportsAvailable_ = false;
        Q_EMIT crashReportsChanged();
        return;
    }
    // A newer load does not cancel an older one's child; that child runs to its end and the
    // generation test then discards the result. This token is cancelled only by the destructor, so
    // it is never renewed.
    StreamTasks::crashReports(QPointer<LogService>(this), generation, *program, clock_.get(),
                              crashCancellation_);
}

} // namespace tolva

#include "moc_log_service.cpp"
