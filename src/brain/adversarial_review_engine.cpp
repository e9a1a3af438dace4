/*
 * Decides whether a review runs, passes the changes to the reviewer it was given, and renders the
 * resulting report as Markdown. The engine reads its on/off setting afresh at each review and
 * keeps the last report that came back. The report's counts and sorting rely on the declaration
 * order of FindingSeverity.
 */
#include "brain/adversarial_review_engine.h"

#include <QStringList>
#include <algorithm>

namespace tolva {

namespace {

class NoReviewer final : public AdversarialReviewer {
public:
    QCoro::Task<std::optional<AdversarialReviewReport>> review(QList<CodeChange>, QString,
                                                               EnhancedAIModel) override {
        co_return std::nullopt;
    }
};

// Builds one bullet. A critical Bug "Leak" at a.cpp, range 42-45, starts with "- **[CRITICAL]
// Bug**: Leak (`a.cpp:42-45`)"; the description follows on an indented line, and a fix, if any, on
// another.
QString findingLines(const ReviewFinding& finding) {
    QStringList location;
    if (finding.filePath) {
        location.append(*finding.filePath);
    }
    if (finding.lineRange) {
        location.append(*finding.lineRange);
    }
    // Joining a list leaves out the colon when only the path or only the range is known.
    const QString where = location.join(u':');
    QString lines = QStringLiteral("- **[") + rawValue(finding.severity).toUpper() + QStringLiteral("] ") +
                    rawValue(finding.category) + QStringLiteral("**: ") + finding.title +
                    (where.isEmpty() ? QString() : QStringLiteral(" (`") + where + QStringLiteral("`)"));
    lines += QStringLiteral("\n  ") + finding.description;
    if (finding.suggestedFix) {
        lines += QStringLiteral("\n  → *Fix*: ") + *finding.suggestedFix;
    }
    return lines;
}

} // namespace

AdversarialReviewer& AdversarialReviewer::none() {
    // A function static, so the reference stays valid after the return; it holds no state and can
    // be shared.
    static NoReviewer reviewer;
    return reviewer;
}

qsizetype AdversarialReviewReport::criticalCount() const {
    return std::count_if(findings.cbegin(), findings.cend(),
                         [](const ReviewFinding& f) { return f.severity >= FindingSeverity::critical; });
}

bool AdversarialReviewReport::hasBlockers() const {
    return std::any_of(findings.cbegin(), findings.cend(),
                       [](const ReviewFinding& f) { return f.severity == FindingSeverity::blocker; });
}

QString AdversarialReviewReport::markdownSummary() const {
    if (findings.isEmpty()) {
        return QStringLiteral("**Adversarial Review** — No issues found. Code looks solid.");
    }
    // Sorts a copy, because findings keeps the order of the reply. The sort is stable, so findings
    // of equal severity stay in that order: warning A, blocker B, warning C becomes B, A, C.
    QList<ReviewFinding> bySeverity = findings;
    std::stable_sort(bySeverity.begin(), bySeverity.end(),
                     [](const ReviewFinding& a, const ReviewFinding& b) { return a.severity > b.severity; });
    QStringList lines{QStringLiteral("**Adversarial Review** — ") + QString::number(findings.size()) +
                          QStringLiteral(" finding(s):"),
                      QString()};
    for (const ReviewFinding& finding : bySeverity) {
        lines.append(findingLines(finding));
    }
    if (hasBlockers()) {
        lines.append(QString());
        lines.append(QStringLiteral("⚠️ **Blockers found.** Address critical issues before proceeding."));
    }
    return lines.join(u'\n');
}

AdversarialReviewEngine::AdversarialReviewEngine(UserDefaults& defaults, AdversarialReviewer& reviewer)
    : defaults_(defaults), reviewer_(reviewer) {}

bool AdversarialReviewEngine::isEnabled() const {
    return defaults_.boolean(kEnabledKey).value_or(true);
}

void AdversarialReviewEngine::setEnabled(bool enabled) {
    defaults_.set(kEnabledKey, enabled);
}

QCoro::Task<std::optional<AdversarialReviewReport>>
AdversarialReviewEngine::review(QList<CodeChange> codeChanges, QString conversationContext,
                                EnhancedAIModel primaryModel) {
    // Checked before isReviewing_ is set, so a skipped review never shows as running and leaves
    // lastReport_ alone.
    if (!isEnabled() || codeChanges.isEmpty()) {
        co_return std::nullopt;
    }
    isReviewing_ = true;
    std::optional<AdversarialReviewReport> report = co_await reviewer_.review(
        std::move(codeChanges), std::move(conversationContext), std::move(primaryModel));
    isReviewing_ = false;
    // A failed review does not erase the report of an earlier one.
    if (report) {
        lastReport_ = report;
    }
    co_return report;
}

} // namespace tolva
