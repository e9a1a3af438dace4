#include "devservices/log_service.h"

#include "core/frontmatter.h"
#include "core/worker_task.h"
#include "devservices/console_buffer.h"
#include "os/program_paths.h"
#include "tools/exec/child_process_streaming.h"
#include "tools/exec/process_group_end.h"
#include "tools/exec/text_file.h"
#include "tools/exec/utf8_stream_decoder.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace tolva {

namespace {

using Level = LogEntry::LogLevel;

// The journal follows until stopped; runChild needs a time-out all the same.
constexpr Clock::Duration kNoTimeout = std::chrono::hours(24 * 365);
// The outcome's own copy of the output is never read: the entries have it.
constexpr qsizetype kRetainedUnits = 1024;

Level levelOf(const QString& line) {
    // The first word that appears decides, in this order.
    static const std::pair<const char16_t*, Level> kWords[] = {
        {u"Error", Level::error}, {u"Fault", Level::fault}, {u"Notice", Level::notice}, {u"Debug", Level::debug}};
    for (const auto& [word, level] : kWords) {
        if (line.contains(QStringView(word))) {
            return level;
        }
    }
    return Level::info;
}

// Whole lines only: the text after the last line feed, a character cut by a read
// among it, waits for the next read or the end of the stream.
class JournalLineReader {
public:
    QList<LogEntry> read(QByteArrayView bytes, Date now) { return entriesOf(lines_.consume(decoder_.decode(bytes)), now); }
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

QString backtraceOf(const QString& text) {
    QString block;
    bool inBlock = false;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (!inBlock) {
            inBlock = line.contains(u"Crashed:") || line.contains(u"Thread 0");
        }
        if (inBlock) {
            if (line.isEmpty()) {
                break;
            }
            block += line;
            block += u'\n';
        }
    }
    return block;
}

CrashReport readCrashReport(const QString& path, const QString& name, const QString& text, Date now) {
    const QFileInfo info(path);
    const QDateTime modified = info.lastModified();
    return CrashReport{
        .id = QUuid::createUuid(),
        .path = path,
        .processName = LogService::extractField(text, QStringLiteral("Process:")).value_or(name),
        .date = modified.isValid() ? Date::fromDateTime(modified) : now,
        .exceptionType = LogService::extractField(text, QStringLiteral("Exception Type:")).value_or(u"Unknown"_qs),
        .threadBacktrace = backtraceOf(text),
        .rawContent = text,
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

struct LogService::StreamTasks {
    static QCoro::Task<> stream(QPointer<LogService> self, quint64 stream, ChildCommand command,
                                std::shared_ptr<ClockLease> lease, CancellationToken cancellation) {
        Clock& clock = *lease;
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
        QString reason;
        if (!outcome) {
            reason = QStringLiteral("journalctl could not be started: ") + outcome.error();
        } else if (!outcome->cancelled) {
            reason = outcome->signalled ? QStringLiteral("journalctl ended by signal %1").arg(outcome->status)
                                        : QStringLiteral("journalctl ended (status %1)").arg(outcome->status);
        }
        self->streamEnded(stream, reason);
    }

    static QCoro::Task<> crashReports(QPointer<LogService> self, quint64 generation, QString folder, Date now) {
        // Named: g++ 12 destroys temporaries of a co_await expression twice.
        QCoro::Task<std::optional<QList<CrashReport>>> read =
            runOnWorker([folder, now] { return LogService::readCrashReports(folder, now); });
        std::optional<QList<CrashReport>> reports = co_await read;
        if (!self || !reports || generation != self->crashGeneration_) {
            co_return;
        }
        self->crashReports_ = std::move(*reports);
        Q_EMIT self->crashReportsChanged();
    }
};

LogService::LogService(QString crashReportsFolder, Clock& clock, QObject* parent)
    : QObject(parent), crashReportsFolder_(std::move(crashReportsFolder)), clock_(clock) {}

LogService::~LogService() {
    // The stream's task would only act on the cancel in a later turn of the event
    // loop, which may never come: the journal's group ends here and now.
    cancellation_.cancel();
    if (logProcess_) {
        endProcessGroupsNow({*logProcess_}, kStopGracePeriod);
    }
}

QStringList LogService::journalArguments() {
    return {QStringLiteral("--follow"), QStringLiteral("--lines=0"), QStringLiteral("--quiet"),
            QStringLiteral("--output=short-iso"), QStringLiteral("--priority=info")};
}

QList<LogEntry> LogService::parseLine(const QString& text, Date now) {
    QList<LogEntry> entries;
    for (const QStringView piece : QStringView(text).split(u'\n')) {
        const QString line = piece.trimmed().toString();
        if (line.isEmpty()) {
            continue;
        }
        entries.append(LogEntry{.id = QUuid::createUuid(), .timestamp = now, .level = levelOf(line), .message = line});
    }
    return entries;
}

std::optional<QString> LogService::extractField(const QString& content, const QString& prefix) {
    for (const QStringView piece : QStringView(content).split(u'\n')) {
        QString line = trimmedHorizontalSpace(piece);
        if (line.startsWith(prefix)) {
            return trimmedHorizontalSpace(line.remove(prefix));
        }
    }
    return std::nullopt;
}

std::optional<QList<CrashReport>> LogService::readCrashReports(const QString& folder, Date now) {
    const QDir dir(folder);
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !dir.isReadable()) {
        return std::nullopt;
    }
    QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::NoSort);
    std::sort(names.begin(), names.end());
    QList<CrashReport> reports;
    // A folder or pipe among the greatest names costs no report its place.
    for (qsizetype i = names.size() - 1; i >= 0 && reports.size() < kMaxCrashReports; --i) {
        const QString path = dir.filePath(names.at(i));
        // Never opens a pipe or device, so a planted FIFO cannot stall the load.
        const std::expected<QString, QString> text = TextFile::read(path);
        if (text) {
            reports.append(readCrashReport(path, names.at(i), *text, now));
        }
    }
    return reports;
}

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
    stopStreaming();
    const quint64 stream = ++streamNumber_;
    const std::optional<QString> journal = ProgramPaths::shared().resolve(QStringLiteral("journalctl"));
    if (!journal || !QFileInfo(*journal).isExecutable()) {
        setStreaming(false, QStringLiteral("journalctl is not installed"));
        return;
    }
    setStreaming(true, {});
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
    if (entries_.size() > kMaxEntries) {
        entries_.remove(0, entries_.size() - kMaxEntries);
    }
    Q_EMIT entriesChanged();
    Q_EMIT entriesAppended();
}

void LogService::loadCrashReports() {
    StreamTasks::crashReports(QPointer<LogService>(this), ++crashGeneration_, crashReportsFolder_,
                              clock_->now());
}

} // namespace tolva
