#pragma once

#include "brain/regression_analysis.h"
#include "brain/run_outcome.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace tolva {

// What one run's tool calls came to, counted by the run itself: the activity log
// is shared by every run (other conversations, the daemon), so its newest
// entries are not this run's to judge by.
class RunToolTally {
public:
    struct Result {
        QString toolName;
        bool success = false;

        bool operator==(const Result&) const = default;
    };

    // The tools whose failure counts as a failed build.
    static const QSet<QString>& buildToolNames();

    void recordResult(const QString& toolName, bool success);
    void recordLoopPivot() { ++loopPivots_; }
    void recordRegressionAnalysis(const RegressionAnalysis& analysis) { lastRegressionAnalysis_ = analysis; }

    // In call order.
    const QList<Result>& results() const { return results_; }
    // At most `count`, the newest first.
    QList<Result> newestResults(qsizetype count) const;
    // None of the newest `count` results failed (true without results).
    bool newestSucceeded(qsizetype count) const;
    // One statistic per tool, sorted by name.
    QList<RunOutcome::ToolStat> toolStats() const;
    // Failed calls of the build tools.
    qint64 buildFailures() const;
    // Loop interventions the run was given.
    int loopPivots() const { return loopPivots_; }
    // The newest regression analysis of the run's own failed builds and tests.
    const std::optional<RegressionAnalysis>& lastRegressionAnalysis() const {
        return lastRegressionAnalysis_;
    }

    bool operator==(const RunToolTally&) const = default;

private:
    QList<Result> results_;
    int loopPivots_ = 0;
    std::optional<RegressionAnalysis> lastRegressionAnalysis_;
};

} // namespace tolva
