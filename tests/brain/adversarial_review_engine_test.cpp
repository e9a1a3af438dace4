/*
 * Checks how review findings become a markdown card, when the engine asks its reviewer for a
 * report, and how code changes become the messages of a review request. The card and request tests
 * compare whole strings, so a change to spacing, punctuation or section order in that text fails
 * them. The engine test swaps in a stub reviewer and keeps its settings in a temporary home, and
 * its steps build on each other because they share one settings store and one call counter.
 */
#include "brain/adversarial_review_engine.h"
#include "brain/adversarial_review_request.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

// The explanation is the same for each finding, so expected cards repeat "Why it matters", while
// path, line range and fix stay unset unless a test passes them.
ReviewFinding finding(FindingSeverity severity, FindingCategory category, const QString& title,
                      std::optional<QString> filePath = std::nullopt,
                      std::optional<QString> lineRange = std::nullopt,
                      std::optional<QString> fix = std::nullopt) {
    return ReviewFinding{QUuid::createUuid(),
                         severity,
                         category,
                         title,
                         QStringLiteral("Why it matters"),
                         std::move(filePath),
                         std::move(lineRange),
                         std::move(fix)};
}

TEST(AdversarialReviewReport, TheCardListsFindingsMostSeriousFirst) {
    AdversarialReviewReport report;
    // An empty report yields a fixed sentence with no list and no closing warning.
    EXPECT_EQ(report.markdownSummary(),
              QStringLiteral("**Adversarial Review** — No issues found. Code looks solid."));
    EXPECT_EQ(report.criticalCount(), 0);

    // Added from least to most serious, so the expected card, which runs the other way, can't pass
    // on insertion order. The three also cover the location forms: lines alone give `3-4`, path
    // and lines join as `path/to/file.swift:42-45`, and a path alone gives `a.swift`.
    report.findings = {
        finding(FindingSeverity::warning, FindingCategory::edgeCase, QStringLiteral("Empty input"),
                std::nullopt, QStringLiteral("3-4")),
        finding(FindingSeverity::critical, FindingCategory::bug, QStringLiteral("Short title"),
                QStringLiteral("path/to/file.swift"), QStringLiteral("42-45"),
                QStringLiteral("How to fix it")),
        finding(FindingSeverity::blocker, FindingCategory::security, QStringLiteral("Secret in code"),
                QStringLiteral("a.swift")),
    };
    // The blocker counts as critical too: one blocker plus one critical makes 2, and the warning
    // is left out.
    EXPECT_EQ(report.criticalCount(), 2);
    EXPECT_TRUE(report.hasBlockers());
    EXPECT_EQ(
        report.markdownSummary(),
        QStringLiteral("**Adversarial Review** — 3 finding(s):\n\n"
                       "- **[BLOCKER] Security**: Secret in code (`a.swift`)\n  Why it matters\n"
                       "- **[CRITICAL] Bug**: Short title (`path/to/file.swift:42-45`)\n  Why it matters\n"
                       "  → *Fix*: How to fix it\n"
                       "- **[WARNING] Edge Case**: Empty input (`3-4`)\n  Why it matters\n\n"
                       "⚠️ **Blockers found.** Address critical issues before proceeding."));
}

// Stub that answers each request with a report whose model name is the number of changes received,
// which lets a test see that the list arrived intact.
class OneReportReviewer final : public AdversarialReviewer {
public:
    QCoro::Task<std::optional<AdversarialReviewReport>> review(QList<CodeChange> changes, QString,
                                                               EnhancedAIModel) override {
        ++asked;
        AdversarialReviewReport report;
        report.reviewModel = QString::number(changes.size());
        co_return report;
    }
    // Tells a review that was skipped from one that ran, since the engine's result alone doesn't
    // show whether the reviewer was called.
    int asked = 0;
};

TEST(AdversarialReviewEngine, ReviewsOnlyWhenOnAndGivenChanges) {
    test::TemporaryHome home;
    UserDefaults defaults(home.file(QStringLiteral("defaults.json")));
    OneReportReviewer reviewer;
    AdversarialReviewEngine engine(defaults, reviewer);
    const QList<CodeChange> changes{
        {QUuid::createUuid(), QStringLiteral("a.txt"), CodeChange::Operation::edited, {}}};

    // Blocks until the coroutine finishes, so each expectation below sees the settled result.
    const auto reviewed = [&](const QList<CodeChange>& list) {
        return QCoro::waitFor(engine.review(list, QString(), EnhancedAIModel()));
    };
    EXPECT_EQ(reviewed({}), std::nullopt);
    // A fatal check, because the next line dereferences the stored report.
    ASSERT_TRUE(reviewed(changes).has_value());
    EXPECT_EQ(engine.lastReport()->reviewModel, QStringLiteral("1"));

    // Anything but the Boolean false leaves the review on.
    defaults.set(AdversarialReviewEngine::kEnabledKey, QStringLiteral("false"));
    EXPECT_TRUE(reviewed(changes).has_value());
    defaults.set(AdversarialReviewEngine::kEnabledKey, false);
    EXPECT_EQ(reviewed(changes), std::nullopt);
    // Two of the four calls got through: the empty list and the disabled setting both returned
    // before reaching the reviewer.
    EXPECT_EQ(reviewer.asked, 2);

    // Without a reviewer there is never a report.
    AdversarialReviewEngine unreviewed(defaults);
    // Clears the stored false first; otherwise the empty result could come from the setting and
    // not from the absent reviewer.
    defaults.remove(AdversarialReviewEngine::kEnabledKey);
    EXPECT_EQ(QCoro::waitFor(unreviewed.review(changes, QString(), EnhancedAIModel())), std::nullopt);
}

TEST(AdversarialReviewRequest, EachChangeIsItsHeaderAndItsCutContentAndTheContextIsCut) {
    // One visible flag made of two code points, or four UTF-16 units, so a cut in the wrong place
    // would show up as a broken character.
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    const QList<CodeChange> changes{
        {QUuid::createUuid(), QStringLiteral("a.py"), CodeChange::Operation::created,
         QStringLiteral("x = 1")},
        {QUuid::createUuid(), QStringLiteral("gone.py"), CodeChange::Operation::deleted, std::nullopt},
        {QUuid::createUuid(), QStringLiteral("big.txt"), CodeChange::Operation::edited, flag.repeated(2001)},
    };
    // Both long texts are one flag over the limit: 2001 become 2000 in the content and 1001 become
    // 1000 in the context, with no mark where they were cut. The deleted file has no content and
    // so gets a header without a code fence.
    EXPECT_EQ(
        AdversarialReviewRequest::userContent(changes, flag.repeated(1001)),
        QStringLiteral(
            "Review these code changes:\n\n**Created** `a.py`\n```\nx = 1\n```\n\n**Deleted** `gone.py`\n\n"
            "**Edited** `big.txt`\n```\n") +
            flag.repeated(2000) + QStringLiteral("\n```\n\nContext: ") + flag.repeated(1000));

    const Date now = Date::fromReferenceSeconds(780000000);
    // Passes just the deleted file and an empty context; the "Context: " label is still written.
    const QList<Message> messages = AdversarialReviewRequest::messages(changes.mid(1, 1), QString(), now);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].role, Message::Role::system);
    EXPECT_EQ(messages[0].content, AdversarialReviewRequest::systemPrompt());
    EXPECT_EQ(messages[1].role, Message::Role::user);
    EXPECT_EQ(messages[1].content,
              QStringLiteral("Review these code changes:\n\n**Deleted** `gone.py`\n\nContext: "));
    EXPECT_EQ(messages[1].timestamp, now);
    EXPECT_NE(messages[0].id, messages[1].id);
    EXPECT_FALSE(messages[1].toolCalls.has_value());
}

} // namespace
} // namespace tolva
