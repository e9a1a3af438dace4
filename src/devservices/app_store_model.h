#pragma once

#include "os/clock.h"
#include "tools/exec/app_store_service.h"

#include <QList>
#include <QObject>
#include <QString>

namespace tolva {

// The App Store panel's work: readiness checks of a folder on a worker, and an
// archive run of a scheme with its output streamed into a log. Check runs may
// overlap; only the newest publishes. An archive is never stopped by this
// object going away: the child runs on and its output is dropped. GUI thread only.
class AppStoreModel : public QObject {
    Q_OBJECT
public:
    inline static const QString kArchiveStart = QStringLiteral("Starting archive\u2026\n");
    inline static const QString kSucceeded = QStringLiteral("\u2713 Archive succeeded");
    inline static const QString kFailed = QStringLiteral("\u2717 Archive failed");
    static constexpr Clock::Duration kArchiveTimeout = std::chrono::seconds(1800);

    explicit AppStoreModel(Clock& clock = Clock::system(), QObject* parent = nullptr);

    const QList<AppStoreCheck>& checks() const { return checks_; }
    bool isRunning() const { return isRunning_; }
    // The current or last archive's output with its result line; it stays until
    // the next archive starts.
    const QString& archiveLog() const { return archiveLog_; }
    bool isArchiving() const { return isArchiving_; }

    // An empty folder changes nothing.
    void runChecks(const QString& directory);
    // Archives `scheme` of the project in `directory` into its build folder; an
    // empty folder archives nothing.
    void archive(const QString& directory, const QString& scheme);

    // The scheme proposed for a folder: its name.
    static QString defaultScheme(const QString& directory);

    static QString rawValue(AppStoreCheck::CheckCategory category);
    static QList<AppStoreCheck::CheckCategory> allCategories();

Q_SIGNALS:
    void checksChanged();
    void isRunningChanged();
    void archiveLogChanged();
    void isArchivingChanged();

private:
    friend struct AppStoreModelTasks;
    void appendLog(const QString& text);
    void flushLog();
    void finishArchive(bool succeeded);

    Clock& clock_;
    QList<AppStoreCheck> checks_;
    bool isRunning_ = false;
    QString archiveLog_;
    bool isArchiving_ = false;
    quint64 checkGeneration_ = 0;
    quint64 archiveGeneration_ = 0;
    // Output read since the last block went into the log.
    QString pendingLog_;
    bool flushQueued_ = false;
};

} // namespace tolva
