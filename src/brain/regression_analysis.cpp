/*
 * Renders an analysis as Markdown for the chat, with a rough age for each commit shown.
 * markdownSummary gathers lines for the heading, the suspect or a sentence saying there is none,
 * and the related commits, then joins them. Ages are measured from the `now` the caller passes, so
 * one summary uses one point in time throughout.
 */
#include "brain/regression_analysis.h"

#include "core/graphemes.h"

#include <cmath>

namespace tolva {

namespace {

constexpr qsizetype kShownChangedFiles = 5;
constexpr qsizetype kShownRelatedCommits = 3;
constexpr qsizetype kDiffExcerptCharacters = 500;

// A whole percentage with the fraction dropped; the tolerance keeps a score such
// as 0.7, stored as 0.69999..., at 70.
qint64 wholePercent(double fraction) {
    // 0.29 * 100 comes out just below 29 in binary and would drop to 28 without the tolerance. A
    // real fraction is still cut: 0.999 gives 99, not 100.
    return qint64(std::floor(fraction * 100.0 + 1e-9));
}

} // namespace

QString SuspectedCommit::timeAgo(Date now) const {
    // A commit dated in the future (a skewed clock) reads as just made.
    const double age = std::max(now.secondsSince(date), 0.0);
    // Each limit belongs to the next unit, and the casts drop the remainder: 59 seconds give "0m
    // ago", 3600 give "1h ago" and 172799 give "1d ago".
    if (age < 3600) {
        return QString::number(qint64(age / 60)) + QStringLiteral("m ago");
    }
    if (age < 86400) {
        return QString::number(qint64(age / 3600)) + QStringLiteral("h ago");
    }
    return QString::number(qint64(age / 86400)) + QStringLiteral("d ago");
}

QString RegressionAnalysis::markdownSummary(Date now) const {
    QStringList lines{
        QStringLiteral("**Regression Analysis** (confidence: ") + QString::number(wholePercent(confidence)) +
            QStringLiteral("%)"),
        QString(),
    };
    if (suspectedCommit) {
        const SuspectedCommit& suspect = *suspectedCommit;
        lines.append(QStringLiteral("**Suspected cause:** commit `") + suspect.shortHash +
                     QStringLiteral("` by ") + suspect.author);
        lines.append(QStringLiteral("  *") + suspect.message + u'*');
        lines.append(QStringLiteral("  ") + suspect.timeAgo(now));
        if (!suspect.changedFiles.isEmpty()) {
            lines.append(QStringLiteral("  Changed files:"));
            // A shorter list is shown whole; files past the limit are left out without a mark.
            for (const QString& file : suspect.changedFiles.mid(0, kShownChangedFiles)) {
                lines.append(QStringLiteral("  - `") + file + u'`');
            }
        }
        // Only an absent diff omits this block; a present but empty one still prints the fences.
        if (suspect.relevantDiff) {
            lines.append(QString());
            lines.append(QStringLiteral("  **Relevant diff:**"));
            lines.append(QStringLiteral("  ```"));
            lines.append(QStringLiteral("  ") +
                         Graphemes::prefix(*suspect.relevantDiff, kDiffExcerptCharacters));
            lines.append(QStringLiteral("  ```"));
        }
    } else {
        lines.append(
            QStringLiteral("Could not identify a specific commit. The issue may predate recent history."));
    }
    // This does not depend on a suspect: related commits are listed after either branch above.
    if (!relatedCommits.isEmpty()) {
        lines.append(QString());
        lines.append(QStringLiteral("**Other potentially related commits:**"));
        for (const SuspectedCommit& commit : relatedCommits.mid(0, kShownRelatedCommits)) {
            lines.append(QStringLiteral("- `") + commit.shortHash + QStringLiteral("` ") + commit.message +
                         QStringLiteral(" (") + commit.timeAgo(now) + u')');
        }
    }
    return lines.join(u'\n');
}

} // namespace tolva
