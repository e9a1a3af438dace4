#pragma once

#include "core/raw_enum.h"
#include "os/date.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <string_view>
#include <utility>

namespace tolva {

// One commit of the project's history, as a suspect of a failure.
struct SuspectedCommit {
    // Fresh whenever a value is made: parsing and scoring each make new ones.
    QUuid id;
    QString hash;
    QString shortHash;
    QString author;
    // The subject line.
    QString message;
    // The author date.
    Date date;
    // Relative to the repository root, in git's order.
    QStringList changedFiles;
    std::optional<QString> relevantDiff;
    // 0 until scored, then 0 to 1.
    double relevanceScore = 0;

    bool operator==(const SuspectedCommit&) const = default;

    // The age at `now` in whole minutes, hours or days: "59m ago", "1h ago", "2d ago".
    QString timeAgo(Date now) const;
};

// What one look at the history made of a failed build or test run.
struct RegressionAnalysis {
    enum class AnalysisMethod { symbolTrace, fileHistory, bisectLike };

    QUuid id;
    // The first 500 characters of the error text.
    QString errorMessage;
    // The best-scoring commit.
    std::optional<SuspectedCommit> suspectedCommit;
    // The next ones by score, at most three.
    QList<SuspectedCommit> relatedCommits;
    // fileHistory when the error text named files, else symbolTrace.
    AnalysisMethod analysisMethod = AnalysisMethod::symbolTrace;
    // The suspect's score; 0 without one.
    double confidence = 0;
    Date timestamp;

    bool operator==(const RegressionAnalysis&) const = default;

    // The note for the chat, beginning "**Regression Analysis** (confidence: ";
    // commit ages are told as of `now`.
    QString markdownSummary(Date now) const;
};

template<> struct RawValues<RegressionAnalysis::AnalysisMethod> {
    static constexpr std::pair<RegressionAnalysis::AnalysisMethod, std::u16string_view> table[] = {
        {RegressionAnalysis::AnalysisMethod::symbolTrace, u"symbolTrace"},
        {RegressionAnalysis::AnalysisMethod::fileHistory, u"fileHistory"},
        {RegressionAnalysis::AnalysisMethod::bisectLike, u"bisectLike"},
    };
};

} // namespace tolva
