/*
 * Keeps the run's tool results as one list in call-recording order and derives every figure from
 * it on demand. No separate counters exist that could drift from the list.
 */
#include "engine/run/run_tool_tally.h"

#include <QMap>
#include <QSet>
#include <algorithm>

namespace tolva {

const QSet<QString>& RunToolTally::buildToolNames() {
    static const QSet<QString> names{QStringLiteral("run_build"), QStringLiteral("xcodebuild"),
                                     QStringLiteral("run_tests"), QStringLiteral("swift_package")};
    return names;
}

void RunToolTally::recordResult(const QString& toolName, bool success) {
    results_.append(Result{toolName, success});
}

// Newest first, the reverse of the stored order. A `count` beyond the list returns everything, and
// zero or less returns nothing.
QList<RunToolTally::Result> RunToolTally::newestResults(qsizetype count) const {
    QList<Result> newest;
    for (auto result = results_.crbegin(); result != results_.crend() && newest.size() < count; ++result) {
        newest.append(*result);
    }
    return newest;
}

// Judges as many results as there are, up to `count`; with none recorded it returns true, so a
// caller that needs a real success must check for that.
bool RunToolTally::newestSucceeded(qsizetype count) const {
    const QList<Result> newest = newestResults(count);
    return std::all_of(newest.cbegin(), newest.cend(), [](const Result& result) { return result.success; });
}

QList<RunOutcome::ToolStat> RunToolTally::toolStats() const {
    // QMap keeps the names in ascending order.
    QMap<QString, RunOutcome::ToolStat> byName;
    for (const Result& result : results_) {
        // The lookup creates a zeroed entry for a new name. A failed and then a successful
        // run_build end as two calls and one failure.
        RunOutcome::ToolStat& stat = byName[result.toolName];
        stat.name = result.toolName;
        ++stat.calls;
        if (!result.success) {
            ++stat.failures;
        }
    }
    return byName.values();
}

qint64 RunToolTally::buildFailures() const {
    return std::count_if(results_.cbegin(), results_.cend(), [](const Result& result) {
        return !result.success && buildToolNames().contains(result.toolName);
    });
}

} // namespace tolva
