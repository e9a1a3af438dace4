#pragma once

#include "brain/git_command_runner.h"
#include "brain/temporal_snapshot.h"
#include "core/cancellation_token.h"
#include "os/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace tolva {

// Condenses the last 500 commits of a project into a temporal snapshot and
// publishes it, keeping it for 600 s in memory and in <project>/.tolva/temporal.json.
// Lives on the GUI thread; the log is parsed and analysed on a worker and the
// result published in one step.
class TemporalCodeIntelligenceService : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<tolva::TemporalSnapshot> snapshot READ snapshot NOTIFY snapshotChanged)
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY isAnalyzingChanged)

public:
    // How long a snapshot stays fresh, in memory and in the cache file.
    static constexpr double kCacheDurationSeconds = 600;

    explicit TemporalCodeIntelligenceService(GitCommandRunner& git, Clock& clock = Clock::system(),
                                             QObject* parent = nullptr);
    TemporalCodeIntelligenceService(const TemporalCodeIntelligenceService&) = delete;
    TemporalCodeIntelligenceService& operator=(const TemporalCodeIntelligenceService&) = delete;

    // The newest published snapshot, whichever folder it was made for. A folder
    // without history leaves the previous one in place.
    const std::optional<TemporalSnapshot>& snapshot() const { return snapshot_; }
    // Some history read or its analysis is under way.
    bool isAnalyzing() const { return analysesRunning_ > 0; }

    // Publishes a fresh snapshot of `workingDirectory`: the one in memory, else
    // the folder's cache file, else a new analysis of its history. Only the
    // newest of overlapping calls publishes. An empty folder does nothing.
    QCoro::Task<> analyze(QString workingDirectory, CancellationToken cancellation = {});

    // Fresh while 0 <= age < 600 s: a snapshot dated in the future is not.
    static bool isFresh(Date generatedAt, Date now);
    static QString cacheFilePath(const QString& folder);

Q_SIGNALS:
    void snapshotChanged();
    void isAnalyzingChanged();

private:
    void publish(TemporalSnapshot snapshot, const QString& folder);
    void setAnalysesRunning(int count);

    GitCommandRunner& git_;
    Clock& clock_;
    std::optional<TemporalSnapshot> snapshot_;
    int analysesRunning_ = 0;
    // The folder and generatedAt of the published snapshot.
    QString lastAnalysisDirectory_;
    Date lastAnalysisTime_ = Date::fromReferenceSeconds(-1e15);
    // Taken by every call that looks past the memory cache; only the newest publishes.
    quint64 generation_ = 0;
};

} // namespace tolva
