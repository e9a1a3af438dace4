#pragma once

#include "brain/code_change.h"
#include "core/raw_enum.h"
#include "os/date.h"
#include "os/user_defaults.h"
#include "providers/enhanced_ai_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolva {

// Ordered from least to most serious.
enum class FindingSeverity { info, warning, critical, blocker };

template<> struct RawValues<FindingSeverity> {
    static constexpr std::pair<FindingSeverity, std::u16string_view> table[] = {
        {FindingSeverity::info, u"info"},
        {FindingSeverity::warning, u"warning"},
        {FindingSeverity::critical, u"critical"},
        {FindingSeverity::blocker, u"blocker"},
    };
};

enum class FindingCategory {
    bug,
    security,
    performance,
    edgeCase,
    errorHandling,
    concurrency,
    memoryLeak,
    apiMisuse,
    codeSmell
};

template<> struct RawValues<FindingCategory> {
    static constexpr std::pair<FindingCategory, std::u16string_view> table[] = {
        {FindingCategory::bug, u"Bug"},
        {FindingCategory::security, u"Security"},
        {FindingCategory::performance, u"Performance"},
        {FindingCategory::edgeCase, u"Edge Case"},
        {FindingCategory::errorHandling, u"Error Handling"},
        {FindingCategory::concurrency, u"Concurrency"},
        {FindingCategory::memoryLeak, u"Memory Leak"},
        {FindingCategory::apiMisuse, u"API Misuse"},
        {FindingCategory::codeSmell, u"Code Smell"},
    };
};

// One problem the reviewer found.
struct ReviewFinding {
    QUuid id;
    FindingSeverity severity = FindingSeverity::warning;
    FindingCategory category = FindingCategory::bug;
    QString title;
    QString description;
    std::optional<QString> filePath;
    // Free text such as "42-45".
    std::optional<QString> lineRange;
    std::optional<QString> suggestedFix;

    bool operator==(const ReviewFinding&) const = default;
};

// The result of one review.
struct AdversarialReviewReport {
    QUuid id;
    // In the order of the reviewer's reply.
    QList<ReviewFinding> findings;
    // The display name of the model that reviewed.
    QString reviewModel;
    double durationSeconds = 0;
    Date timestamp;

    // Findings that are critical or blockers.
    qsizetype criticalCount() const;
    bool hasBlockers() const;
    // The card shown in the chat, also when nothing was found.
    QString markdownSummary() const;

    bool operator==(const AdversarialReviewReport&) const = default;
};

// Asks a model to review changes; none when the request fails.
class AdversarialReviewer {
public:
    virtual ~AdversarialReviewer() = default;

    virtual QCoro::Task<std::optional<AdversarialReviewReport>>
    review(QList<CodeChange> codeChanges, QString conversationContext, EnhancedAIModel primaryModel) = 0;

    // Has no model to ask: never a report.
    static AdversarialReviewer& none();
};

// Has a second model look for faults in the code changes of a run.
// GUI thread only.
class AdversarialReviewEngine {
public:
    inline static const QString kEnabledKey = QStringLiteral("AdversarialReviewEnabled");

    // The reviewer must outlive the engine.
    explicit AdversarialReviewEngine(UserDefaults& defaults = UserDefaults::standard(),
                                     AdversarialReviewer& reviewer = AdversarialReviewer::none());
    AdversarialReviewEngine(const AdversarialReviewEngine&) = delete;
    AdversarialReviewEngine& operator=(const AdversarialReviewEngine&) = delete;

    // On unless the setting holds the Boolean false.
    bool isEnabled() const;
    // Stores the setting; the next run's review follows it.
    void setEnabled(bool enabled);
    bool isReviewing() const { return isReviewing_; }
    const std::optional<AdversarialReviewReport>& lastReport() const { return lastReport_; }

    // No report when the review is off, there is nothing to review or the
    // reviewer could not answer.
    QCoro::Task<std::optional<AdversarialReviewReport>>
    review(QList<CodeChange> codeChanges, QString conversationContext, EnhancedAIModel primaryModel);

private:
    UserDefaults& defaults_;
    AdversarialReviewer& reviewer_;
    bool isReviewing_ = false;
    std::optional<AdversarialReviewReport> lastReport_;
};

} // namespace tolva
