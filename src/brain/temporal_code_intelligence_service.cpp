/*
 * Serves a project's temporal snapshot from the cheapest fresh source: memory, then the folder's
 * cache file, then git's log. analyze() leaves file access, parsing and encoding to workers and
 * resumes to publish. The object can be destroyed during an await, so a guarded pointer is checked
 * before members are touched again. A generation number settles which of several overlapping calls
 * may publish.
 */
#include "brain/temporal_code_intelligence_service.h"

#include "brain/temporal_history.h"
#include "core/worker_task.h"
#include "os/atomic_file.h"
#include "os/followed_folders.h"
#include "os/tolva_logger.h"

#include <QPointer>

namespace tolva {

namespace {

// The folder's cache when it decodes, was made for this very folder (a cache
// copied along with a project describes the old place) and is fresh at `now`.
std::optional<TemporalSnapshot> freshCache(const QString& folder, Date now) {
    const QString path = TemporalCodeIntelligenceService::cacheFilePath(folder);
    AtomicFile::removeStaleTemporaries(path, TolvaLogger::general());
    const auto bytes = AtomicFile::read(path);
    // No bytes at either level means no cache, and the caller falls back to git.
    if (!bytes || !*bytes) {
        return std::nullopt;
    }
    auto cached = decodeTemporalSnapshotJson(**bytes);
    if (!cached || cached->workingDirectory != folder ||
        !TemporalCodeIntelligenceService::isFresh(cached->generatedAt, now)) {
        return std::nullopt;
    }
    return std::move(*cached);
}

// The snapshot and its encoded form, both made on the worker so that the GUI thread does not
// serialise.
struct Analysis {
    TemporalSnapshot snapshot;
    QByteArray cacheFile;
};

} // namespace

TemporalCodeIntelligenceService::TemporalCodeIntelligenceService(GitCommandRunner& git, Clock& clock,
                                                                 QObject* parent)
    : QObject(parent), git_(git), clock_(clock) {}

bool TemporalCodeIntelligenceService::isFresh(Date generatedAt, Date now) {
    const double age = now.secondsSince(generatedAt);
    // Without the lower bound, a snapshot made before the clock was set back would stay fresh
    // until the clock had caught up and 600 s more had passed.
    return age >= 0 && age < kCacheDurationSeconds;
}

QString TemporalCodeIntelligenceService::cacheFilePath(const QString& folder) {
    return TemporalHistory::joinedPath(folder, QStringLiteral(".tolva/temporal.json"));
}

// Signals only a change between idle and busy: going from 1 to 2 is silent, from 1 to 0 is not.
void TemporalCodeIntelligenceService::setAnalysesRunning(int count) {
    const bool was = isAnalyzing();
    analysesRunning_ = count;
    if (was != isAnalyzing()) {
        Q_EMIT isAnalyzingChanged();
    }
}

void TemporalCodeIntelligenceService::publish(TemporalSnapshot snapshot, const QString& folder) {
    lastAnalysisDirectory_ = folder;
    lastAnalysisTime_ = snapshot.generatedAt;
    snapshot_ = std::move(snapshot);
    // Emitted last, so that a slot which reads the snapshot or calls analyze() finds folder, time
    // and snapshot in agreement.
    Q_EMIT snapshotChanged();
}

QCoro::Task<> TemporalCodeIntelligenceService::analyze(QString folder, CancellationToken cancellation) {
    if (folder.isEmpty()) {
        co_return;
    }
    const Date asked = clock_.now();
    if (snapshot_ && folder == lastAnalysisDirectory_ && isFresh(lastAnalysisTime_, asked)) {
        co_return;
    }
    const QPointer<TemporalCodeIntelligenceService> self(this);
    // Taken before the first await; a later call raises the member and leaves this copy behind.
    const quint64 generation = ++generation_;

    QCoro::Task<std::optional<TemporalSnapshot>> reading =
        runOnWorker([folder, asked] { return freshCache(folder, asked); });
    std::optional<TemporalSnapshot> cached = co_await reading;
    if (!self) {
        co_return;
    }
    if (cached) {
        // A fresh cache ends the call even when a newer one has taken over; it is then just not
        // published.
        if (generation == generation_) {
            publish(std::move(*cached), folder);
        }
        co_return;
    }

    // Every later exit with the object still alive must take this back, or isAnalyzing() stays
    // true.
    setAnalysesRunning(analysesRunning_ + 1);
    QCoro::Task<QString> logging = git_.run(TemporalHistory::logArguments(), folder, std::move(cancellation));
    QString log = co_await logging;
    if (!self) {
        co_return;
    }
    if (log.isEmpty()) {
        // Also a read that was stopped: half a history would mislead.
        qCInfo(TolvaLogger::general, "TemporalCodeIntelligence: No git history found");
        setAnalysesRunning(analysesRunning_ - 1);
        co_return;
    }

    // Read again because git may have run for a while; generatedAt and all ages count from here.
    const Date now = clock_.now();
    QCoro::Task<std::optional<Analysis>> analysing =
        runOnWorker([log = std::move(log), folder, now]() -> std::optional<Analysis> {
            const QList<TemporalHistory::GitCommit> commits = TemporalHistory::parseGitLog(log, now);
            if (commits.isEmpty()) {
                return std::nullopt;
            }
            TemporalSnapshot snapshot = TemporalHistory::analyze(commits, folder, now);
            QByteArray cacheFile = encodeTemporalSnapshotJson(snapshot);
            return Analysis{std::move(snapshot), std::move(cacheFile)};
        });
    std::optional<Analysis> analysis = co_await analysing;
    if (!self) {
        co_return;
    }
    // A call that was overtaken neither publishes nor writes the cache, but still lowers the count
    // below.
    if (analysis && generation == generation_) {
        const qsizetype files = analysis->snapshot.profiles.size();
        const qsizetype pairs = analysis->snapshot.couplingPairs.size();
        publish(std::move(analysis->snapshot), folder);
        // A cache that cannot be written only costs the next launch an analysis.
        QCoro::Task<> saving =
            runOnWorker([folder, path = cacheFilePath(folder), bytes = std::move(analysis->cacheFile)] {
                // Works on captured values only, so it does not need the service to be alive.
                if (FollowedFolders::shared().check(folder)) {
                    (void)AtomicFile::write(path, bytes, folder);
                }
            });
        co_await saving;
        if (!self) {
            co_return;
        }
        qCInfo(TolvaLogger::general,
               "TemporalCodeIntelligence: Analyzed %lld files, found %lld coupling pairs", qlonglong(files),
               qlonglong(pairs));
    }
    setAnalysesRunning(analysesRunning_ - 1);
}

} // namespace tolva

#include "moc_temporal_code_intelligence_service.cpp"
