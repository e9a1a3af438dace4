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

// One line of the system journal.
struct LogEntry {
    enum class LogLevel { debug, info, notice, error, fault };

    QUuid id;
    // When the line was read, not a time written in it.
    Date timestamp;
    LogLevel level = LogLevel::info;
    QString subsystem;
    QString category;
    // The whole line, trimmed.
    QString message;

    // "Debug", "Info", "Notice", "Error", "Fault".
    static QString rawValue(LogLevel level);
    static std::optional<LogLevel> fromRaw(const QString& raw);
    static QList<LogLevel> allCases();
};

// One crash report of the reports folder.
struct CrashReport {
    QUuid id;
    QString path;
    // The "Process:" field, else the file name.
    QString processName;
    // Modification time, else the moment of loading.
    Date date;
    // The "Exception Type:" field, else "Unknown".
    QString exceptionType;
    // From the first line naming "Crashed:" or "Thread 0" to the first empty one,
    // each line followed by a line feed.
    QString threadBacktrace;
    QString rawContent;
};

// The live system journal (new entries, info and up, as far as the user may read
// it) and Tolva's own recent crash reports. The journal child runs as every
// child does (null stdin, its own process group, SIGTERM then SIGKILL after
// the grace period, reaped); Stop and the end of the service end it. Used on
// the GUI thread.
class LogService : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxEntries = 5000;
    static constexpr qsizetype kMaxCrashReports = 20;
    static constexpr Clock::Duration kStopGracePeriod{2000};

    // `crashReportsFolder` holds the reports; `clock` dates the entries and times
    // the grace period; a stream never reaches it once the service is gone.
    LogService(QString crashReportsFolder, Clock& clock, QObject* parent = nullptr);
    ~LogService() override;

    // The journal's arguments: new entries from now on, info and up.
    static QStringList journalArguments();
    // The entries of a piece of journal output, one per non-blank line.
    static QList<LogEntry> parseLine(const QString& text, Date now);
    // The first line that starts with `prefix` once trimmed, with every
    // occurrence of the prefix removed and trimmed again.
    static std::optional<QString> extractField(const QString& content, const QString& prefix);
    // The readable reports of `folder` with the greatest names, greatest first; no value
    // when the folder cannot be listed.
    static std::optional<QList<CrashReport>> readCrashReports(const QString& folder, Date now);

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
    const std::optional<LogEntry::LogLevel>& filterLevel() const { return filterLevel_; }
    void setFilterLevel(const std::optional<LogEntry::LogLevel>& level);
    const QString& filterText() const { return filterText_; }
    void setFilterText(const QString& text);
    // The entries of the chosen level whose texts contain the filter text,
    // ignoring case, in their order.
    QList<LogEntry> filteredEntries() const;

    void startStreaming();
    void stopStreaming();
    // Reads the reports folder in the background; an unreadable folder keeps the
    // list as it was.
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

    QString crashReportsFolder_;
    ClockLeaseHolder clock_;
    QList<LogEntry> entries_;
    bool isStreaming_ = false;
    std::optional<qint64> logProcess_;
    QString streamEndReason_;
    QList<CrashReport> crashReports_;
    std::optional<LogEntry::LogLevel> filterLevel_;
    QString filterText_;
    CancellationToken cancellation_;
    quint64 streamNumber_ = 0;
    quint64 crashGeneration_ = 0;
};

} // namespace tolva
