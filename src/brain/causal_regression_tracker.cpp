/*
 * Turns the text of a failed run into a suspected commit. analyze() takes file paths and symbols
 * from the error, gatherCommits() reads git history for them, and RegressionEvidence scores what
 * was found. Both are coroutines that pause while git runs, so the tracker may be destroyed in
 * between; a QPointer is checked after each wait before members are touched. Several analyses may
 * overlap, which is why a count of them is kept.
 */
#include "brain/causal_regression_tracker.h"

#include "brain/regression_evidence.h"
#include "core/graphemes.h"
#include "os/tolva_logger.h"

#include <QPointer>
#include <QSet>

namespace tolva {

namespace {

// The path as git should see it from `folder`: relative when it lies inside the
// folder, unchanged otherwise. Only whole folder names count, so "/work/app2/x"
// is not taken as inside "/work/app".
QString pathForGit(const QString& path, QString folder) {
    // Trailing slashes go first, so "/work/app/" and "/work/app" act alike; the size check keeps
    // the root folder "/" from becoming empty.
    while (folder.size() > 1 && folder.endsWith(u'/')) {
        folder.chop(1);
    }
    // The length test comes first because at() needs a character after the folder name. For
    // "/work/app/src/a.cpp" in "/work/app", that character is the slash at index 9, and mid(10)
    // gives "src/a.cpp". The root folder already ends in its slash, so nothing more is skipped.
    if (path.size() > folder.size() && path.startsWith(folder) &&
        (path.at(folder.size()) == u'/' || folder.endsWith(u'/'))) {
        return path.mid(folder.size() + (folder.endsWith(u'/') ? 0 : 1));
    }
    return path;
}

// As they stand, these arguments read the newest commits; gatherCommits() appends "--" and a path
// to narrow them to one file.
QStringList logArguments(int count) {
    return {QStringLiteral("log"), RegressionEvidence::kLogFormat, QStringLiteral("--name-only"),
            QStringLiteral("-n"), QString::number(count)};
}

} // namespace

CausalRegressionTracker::CausalRegressionTracker(GitCommandRunner& git, Clock& clock, QObject* parent)
    : QObject(parent), git_(git), clock_(clock) {}

void CausalRegressionTracker::setAnalysesRunning(int count) {
    const bool was = isAnalyzing();
    analysesRunning_ = count;
    // Signals only when the count leaves or reaches zero: going from 1 to 2 analyses emits
    // nothing. The count is stored first, so receivers read the new state.
    if (was != isAnalyzing()) {
        Q_EMIT isAnalyzingChanged();
    }
}

QCoro::Task<std::optional<RegressionAnalysis>>
CausalRegressionTracker::analyze(QString errorOutput, QString, QString workingDirectory,
                                 CancellationToken cancellation) {
    if (workingDirectory.isEmpty() || errorOutput.isEmpty()) {
        co_return std::nullopt;
    }
    const QPointer<CausalRegressionTracker> self(this);
    setAnalysesRunning(analysesRunning_ + 1);
    // Must run once on each way out after the count was raised, or isAnalyzing() stays true. The
    // exception is a destroyed tracker, whose count no longer exists.
    const auto finish = [this] { setAnalysesRunning(analysesRunning_ - 1); };

    const QStringList files = RegressionEvidence::filePaths(errorOutput, workingDirectory);
    const QStringList symbols = RegressionEvidence::symbols(errorOutput);
    if (files.isEmpty() && symbols.isEmpty()) {
        qCInfo(TolvaLogger::general, "CausalRegressionTracker: No files or symbols found in error output");
        finish();
        co_return std::nullopt;
    }

    QCoro::Task<std::optional<QList<SuspectedCommit>>> gathering =
        gatherCommits(files, workingDirectory, cancellation);
    const std::optional<QList<SuspectedCommit>> commits = co_await gathering;
    // An empty optional means the tracker went away during the wait, so finish() must not be
    // called here. An empty list means git had nothing to offer and is handled next.
    if (!self || !commits) {
        co_return std::nullopt;
    }
    if (commits->isEmpty()) {
        qCInfo(TolvaLogger::general, "CausalRegressionTracker: No relevant commits found");
        finish();
        co_return std::nullopt;
    }

    const Date now = clock_.now();
    const QList<SuspectedCommit> scored = RegressionEvidence::scoreCommits(*commits, files, symbols, now);
    RegressionAnalysis analysis;
    analysis.id = QUuid::createUuid();
    analysis.errorMessage = Graphemes::prefix(errorOutput, kErrorMessageCharacters);
    // The order of the scored list decides: the first commit is the suspect and up to three after
    // it are related. Of seven commits, the last three are dropped.
    analysis.suspectedCommit = scored.first();
    analysis.relatedCommits = scored.mid(1, kRelatedCommits);
    // Tells what the error named, not which git log supplied the commits.
    analysis.analysisMethod = files.isEmpty() ? RegressionAnalysis::AnalysisMethod::symbolTrace
                                              : RegressionAnalysis::AnalysisMethod::fileHistory;
    analysis.confidence = analysis.suspectedCommit->relevanceScore;
    analysis.timestamp = now;

    // Stored and announced before finish(), so a receiver of lastAnalysisChanged can still see
    // isAnalyzing() as true.
    lastAnalysis_ = analysis;
    Q_EMIT lastAnalysisChanged();
    qCInfo(TolvaLogger::general,
           "CausalRegressionTracker: Analysis complete. Top suspect: %s (confidence: %.0f%%)",
           qUtf8Printable(analysis.suspectedCommit->shortHash), analysis.confidence * 100.0);
    finish();
    co_return analysis;
}

QCoro::Task<std::optional<QList<SuspectedCommit>>>
CausalRegressionTracker::gatherCommits(QStringList files, QString workingDirectory,
                                       CancellationToken cancellation) {
    const QPointer<CausalRegressionTracker> self(this);
    QList<SuspectedCommit> gathered;
    for (const QString& file : files.mid(0, kMaxFilesTraced)) {
        QStringList arguments = logArguments(kCommitsPerFile);
        // After "--" git takes the argument as a path, never as a revision or an option.
        arguments << QStringLiteral("--") << pathForGit(file, workingDirectory);
        QCoro::Task<QString> reading = git_.run(std::move(arguments), workingDirectory, cancellation);
        const QString output = co_await reading;
        if (!self) {
            co_return std::nullopt;
        }
        gathered.append(RegressionEvidence::parseGitLog(output, clock_.now()));
    }
    // Also the way taken when the error named symbols but no files, since the loop above then does
    // not run.
    if (gathered.isEmpty()) {
        QStringList arguments = logArguments(kRecentCommits);
        QCoro::Task<QString> reading = git_.run(std::move(arguments), workingDirectory, cancellation);
        const QString output = co_await reading;
        if (!self) {
            co_return std::nullopt;
        }
        gathered = RegressionEvidence::parseGitLog(output, clock_.now());
    }

    QSet<QString> seen;
    QList<SuspectedCommit> unique;
    // A commit that touched two of the traced files was read twice. The first copy stays and the
    // order is kept; the hash is recorded before the commit is moved from.
    for (SuspectedCommit& commit : gathered) {
        if (!seen.contains(commit.hash)) {
            seen.insert(commit.hash);
            unique.append(std::move(commit));
        }
    }
    co_return unique;
}

} // namespace tolva

#include "moc_causal_regression_tracker.cpp"
