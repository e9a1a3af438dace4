/*
 * Scans a directory's Swift files for accessibility issues in the background and publishes the
 * outcome through the model. scan() raises the generation counter and starts a coroutine carrying
 * that number; the coroutine runs audit() on Qt's thread pool, then stores the result if the model
 * still exists and no newer scan has begun. The changed() signal marks both the start of scanning
 * and the arrival of a result.
 */
#include "devservices/accessibility_audit_model.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace tolva {

namespace {

struct AuditResult {
    QList<AccessibilityIssue> issues;
    AccessibilityAuditModel::AuditSummary summary;
};

// Runs on a pool thread, so it touches no model object: it works from its argument and returns
// everything by value.
AuditResult audit(const QString& directory) {
    QList<AccessibilityIssue> issues = AccessibilityAuditService::scanSwiftFiles(directory);
    const qint64 total = AccessibilityAuditService::countSwiftFiles(directory);
    // The tally has to come before the issues are moved into the result.
    const AccessibilityAuditModel::AuditSummary summary = AccessibilityAuditModel::summarize(issues, total);
    return AuditResult{std::move(issues), summary};
}

} // namespace

struct AccessibilityAuditTasks {
    // Static, with its state in parameters that live in the coroutine frame: a model deleted
    // meanwhile shows as a null QPointer, not a dangling `this`.
    static QCoro::Task<> scan(QPointer<AccessibilityAuditModel> self, quint64 generation, QString directory) {
        // Made before the co_await: a temporary inside it is destroyed twice by gcc 12.
        QFuture<AuditResult> running = QtConcurrent::run(&audit, directory);
        AuditResult result = co_await running;
        // If scan 1 ends after scan 2 has begun, it finds 2 in generation_ and drops its result,
        // leaving isScanning_ set for scan 2 to clear.
        if (!self || generation != self->generation_) {
            co_return;
        }
        // All fields are set before the signal, so a slot reading the model sees results and flag
        // in agreement.
        self->issues_ = std::move(result.issues);
        self->summary_ = result.summary;
        self->isScanning_ = false;
        Q_EMIT self->changed();
    }
};

AccessibilityAuditModel::AccessibilityAuditModel(QObject* parent) : QObject(parent) {}

void AccessibilityAuditModel::scan(const QString& directory) {
    // An empty path leaves a running scan and its generation untouched.
    if (directory.isEmpty()) {
        return;
    }
    const quint64 generation = ++generation_;
    // A scan started during another one emits nothing here, as the flag is already set.
    if (!isScanning_) {
        isScanning_ = true;
        Q_EMIT changed();
    }
    AccessibilityAuditTasks::scan(this, generation, directory);
}

AccessibilityAuditModel::AuditSummary
AccessibilityAuditModel::summarize(const QList<AccessibilityIssue>& issues, qint64 totalFiles) {
    AuditSummary summary{.totalFiles = totalFiles};
    QSet<QString> files;
    for (const AccessibilityIssue& issue : issues) {
        // A set, since one file can hold several issues: three issues in two files give
        // filesWithIssues 2.
        files.insert(issue.file);
        switch (issue.severity) {
        case AccessibilityIssue::Severity::critical:
            ++summary.criticalCount;
            break;
        case AccessibilityIssue::Severity::warning:
            ++summary.warningCount;
            break;
        case AccessibilityIssue::Severity::suggestion:
            ++summary.suggestionCount;
            break;
        }
    }
    summary.filesWithIssues = files.size();
    return summary;
}

QString AccessibilityAuditModel::rawValue(AccessibilityIssue::IssueCategory category) {
    using Category = AccessibilityIssue::IssueCategory;
    switch (category) {
    case Category::missingLabel:
        return QStringLiteral("Missing Label");
    case Category::missingHint:
        return QStringLiteral("Missing Hint");
    case Category::touchTarget:
        return QStringLiteral("Touch Target");
    case Category::contrast:
        return QStringLiteral("Contrast");
    case Category::dynamicType:
        return QStringLiteral("Dynamic Type");
    case Category::imageLabel:
        return QStringLiteral("Image Label");
    }
    return {};
}

QList<AccessibilityIssue::IssueCategory> AccessibilityAuditModel::allCategories() {
    using Category = AccessibilityIssue::IssueCategory;
    // Nothing ties this list to the enumeration, so a new category must be added here by hand.
    return {Category::missingLabel, Category::missingHint, Category::touchTarget,
            Category::contrast,     Category::dynamicType, Category::imageLabel};
}

QString AccessibilityAuditModel::rawValue(AccessibilityIssue::Severity severity) {
    switch (severity) {
    case AccessibilityIssue::Severity::critical:
        return QStringLiteral("critical");
    case AccessibilityIssue::Severity::warning:
        return QStringLiteral("warning");
    case AccessibilityIssue::Severity::suggestion:
        return QStringLiteral("suggestion");
    }
    return {};
}

} // namespace tolva

#include "moc_accessibility_audit_model.cpp"
