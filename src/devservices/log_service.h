#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"
#include "os/clock_lease.h"
#include "os/date.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace tolva {

// One entry of the user's journal.
struct LogEntry {
    enum class LogLevel { debug, info, notice, error, fault };

    QUuid id;
    // When the journal received it; when it says nothing, when it was read.
    Date timestamp;
    // From the entry's PRIORITY: emergency to critical are faults, warnings are
    // notices.
    LogLevel level = LogLevel::info;
    // The program that wrote it (SYSLOG_IDENTIFIER, else _COMM).
    QString subsystem;
    // Its unit (_SYSTEMD_USER_UNIT, else _SYSTEMD_UNIT).
    QString category;
    // "program[pid]: message", trimmed.
    QString message;

    // "Debug", "Info", "Notice", "Error", "Fault".
    static QString rawValue(LogLevel level);
    static std::optional<LogLevel> fromRaw(const QString& raw);
    static QList<LogLevel> allCases();
};

// One crash of a program of the user, as systemd-coredump recorded it.
struct CrashReport {
    QUuid id;
    // The crashed program's executable.
    QString path;
    // Its file name.
    QString processName;
    // When it crashed.
    Date date;
    // The signal that ended it ("SIGSEGV").
    QString exceptionType;
    // The crashed thread's stack trace, each line followed by a line feed; empty
    // when the dump has none.
    QString threadBacktrace;
    // What `coredumpctl info` says of the crash.
    QString rawContent;
};

// The live journal (new entries of every level, as far as the user may read it,
// as JSON) and the user's recent crashes from systemd-coredump. Each child runs
// as every child does (null stdin, its own process group, SIGTERM then SIGKILL
// after the grace period, reaped); Stop and the end of the service end the
// journal. Used on the GUI thread.
class LogService : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxEntries = 5000;
    static constexpr qsizetype kMaxCrashReports = 20;
    static constexpr Clock::Duration kStopGracePeriod{2000};

    // `clock` dates the entries and times the grace period; a stream never
    // reaches it once the service is gone.
    explicit LogService(Clock& clock, QObject* parent = nullptr);
    ~LogService() override;

    // The journal's arguments: new entries from now on, every level, as JSON.
    static QStringList journalArguments();
    // The entries of a piece of the journal's JSON output, one per non-blank
    // line; a line that is not a JSON object is an info entry of its text.
    static QList<LogEntry> parseLine(const QString& text, Date now);
    // The first line that starts with `prefix` once trimmed, with every
    // occurrence of the prefix removed and trimmed again.
    static std::optional<QString> extractField(const QString& content, const QString& prefix);

    const QList<LogEntry>& entries() const { return entries_; }
    // The panel's clear: only the list goes; a running stream keeps adding.
    void setEntries(QList<LogEntry> entries);
    bool isStreaming() const { return isStreaming_; }
    // The running child's process group; none when no stream runs.
    std::optional<qint64> logProcess() const { return logProcess_; }
    // Why the last stream is not running, for the empty console ("journalctl
    // is not installed"); empty after a start or a Stop.
    const QString& streamEndReason() const { return streamEndReason_; }
    const QList<CrashReport>& crashReports() const { return crashReports_; }
    // False once a load found no coredumpctl: the crash list then says nothing
    // about crashes.
    bool crashReportsAvailable() const { return crashReportsAvailable_; }
    const std::optional<LogEntry::LogLevel>& filterLevel() const { return filterLevel_; }
    void setFilterLevel(const std::optional<LogEntry::LogLevel>& level);
    const QString& filterText() const { return filterText_; }
    void setFilterText(const QString& text);
    // The entries of the chosen level whose texts contain the filter text,
    // ignoring case, in their order.
    QList<LogEntry> filteredEntries() const;

    void startStreaming();
    void stopStreaming();
    // Asks coredumpctl for the newest crashes of the user's processes and their
    // details, and publishes them when all have come; a list coredumpctl could not
    // give keeps the list as it was.
    void loadCrashReports();

Q_SIGNALS:
    void entriesChanged();
    // Only lines were added, at the end (the oldest may have gone): for auto-scroll.
    void entriesAppended();
    void isStreamingChanged();
    void crashReportsChanged();
    void filterChanged();

private:
    struct StreamTasks;
    friend struct StreamTasks;

    void appendEntries(QList<LogEntry> entries);
    void streamEnded(quint64 stream, const QString& reason);
    void setStreaming(bool streaming, const QString& reason);

    ClockLeaseHolder clock_;
    QList<LogEntry> entries_;
    bool isStreaming_ = false;
    std::optional<qint64> logProcess_;
    QString streamEndReason_;
    QList<CrashReport> crashReports_;
    bool crashReportsAvailable_ = true;
    std::optional<LogEntry::LogLevel> filterLevel_;
    QString filterText_;
    CancellationToken cancellation_;
    // Ends the crash loads' children with the service.
    CancellationToken crashCancellation_;
    quint64 streamNumber_ = 0;
    quint64 crashGeneration_ = 0;
};

} // namespace tolva
