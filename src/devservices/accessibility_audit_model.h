#pragma once

#include "tools/exec/accessibility_audit_service.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace tolva {

// The accessibility panel's audit: the last result of the static audit for a
// folder, run on a worker. Audits may overlap; only the newest publishes, and
// issues, summary and the scanning flag change together. GUI thread only.
class AccessibilityAuditModel : public QObject {
    Q_OBJECT
public:
    struct AuditSummary {
        qint64 totalFiles = 0;
        qint64 filesWithIssues = 0;
        qint64 criticalCount = 0;
        qint64 warningCount = 0;
        qint64 suggestionCount = 0;

        bool operator==(const AuditSummary&) const = default;
    };

    explicit AccessibilityAuditModel(QObject* parent = nullptr);

    const QList<AccessibilityIssue>& issues() const { return issues_; }
    bool isScanning() const { return isScanning_; }
    const std::optional<AuditSummary>& summary() const { return summary_; }

    // Audits `directory` in the background; an empty one changes nothing. The
    // previous result stays until the new one is published.
    void scan(const QString& directory);

    // The summary of `issues` found in a folder of `totalFiles` Swift files.
    static AuditSummary summarize(const QList<AccessibilityIssue>& issues, qint64 totalFiles);

    // "Missing Label" ... "Image Label", in the order of the filter chips.
    static QString rawValue(AccessibilityIssue::IssueCategory category);
    static QList<AccessibilityIssue::IssueCategory> allCategories();
    static QString rawValue(AccessibilityIssue::Severity severity);

Q_SIGNALS:
    // issues, summary and isScanning changed.
    void changed();

private:
    friend struct AccessibilityAuditTasks;

    QList<AccessibilityIssue> issues_;
    bool isScanning_ = false;
    std::optional<AuditSummary> summary_;
    quint64 generation_ = 0;
};

} // namespace tolva
