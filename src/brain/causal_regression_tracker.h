#pragma once

#include "brain/git_command_runner.h"
#include "brain/regression_analysis.h"
#include "core/cancellation_token.h"
#include "os/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// Links a failed build or test run to the recent commits that likely caused it:
// the files and identifiers the error names lead to their history, whose
// commits are scored. It keeps no files. GUI thread only.
class CausalRegressionTracker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY isAnalyzingChanged)
    Q_PROPERTY(
        std::optional<tolva::RegressionAnalysis> lastAnalysis READ lastAnalysis NOTIFY lastAnalysisChanged)

public:
    // Per-file history reads, and commits read from each.
    static constexpr qsizetype kMaxFilesTraced = 5;
    static constexpr int kCommitsPerFile = 10;
    // Read instead when the named files have no history.
    static constexpr int kRecentCommits = 20;
    static constexpr qsizetype kRelatedCommits = 3;
    static constexpr qsizetype kErrorMessageCharacters = 500;

    // Without a runner git is never asked, and no analysis finds commits.
    explicit CausalRegressionTracker(GitCommandRunner& git = GitCommandRunner::none(),
                                     Clock& clock = Clock::system(), QObject* parent = nullptr);
    CausalRegressionTracker(const CausalRegressionTracker&) = delete;
    CausalRegressionTracker& operator=(const CausalRegressionTracker&) = delete;

    // Some analysis is under way.
    bool isAnalyzing() const { return analysesRunning_ > 0; }
    // The newest analysis that found commits; never cleared, so its timestamp
    // tells how fresh it is.
    const std::optional<RegressionAnalysis>& lastAnalysis() const { return lastAnalysis_; }

    // Looks for the commits behind `errorOutput` in the history of
    // `workingDirectory`. None when either is empty, the output names no file or
    // identifier, or the history yields no commit. `failedCommand` names the tool
    // and does not change the analysis; `cancellation` stops the git runs.
    QCoro::Task<std::optional<RegressionAnalysis>> analyze(QString errorOutput, QString failedCommand,
                                                           QString workingDirectory,
                                                           CancellationToken cancellation = {});

Q_SIGNALS:
    void isAnalyzingChanged();
    void lastAnalysisChanged();

private:
    // The commits to score, each once: the history of the first named files,
    // else the newest commits of the project. None when the tracker is gone.
    QCoro::Task<std::optional<QList<SuspectedCommit>>>
    gatherCommits(QStringList files, QString workingDirectory, CancellationToken cancellation);
    void setAnalysesRunning(int count);

    GitCommandRunner& git_;
    Clock& clock_;
    int analysesRunning_ = 0;
    std::optional<RegressionAnalysis> lastAnalysis_;
};

} // namespace tolva
