#pragma once

#include <QList>
#include <QString>
#include <QUuid>

namespace tolva {

// One likely accessibility problem in a SwiftUI source line: a candidate for
// review, found by substring rules, not a proven defect.
struct AccessibilityIssue {
    enum class IssueCategory { missingLabel, missingHint, touchTarget, contrast, dynamicType, imageLabel };
    enum class Severity { critical, warning, suggestion };

    QUuid id;
    // Relative to the audited folder.
    QString file;
    // From 1.
    qint64 line = 0;
    IssueCategory category = IssueCategory::missingLabel;
    QString message;
    QString suggestion;
    Severity severity = Severity::suggestion;
};

// The audit itself: four line rules over the Swift files that import SwiftUI.
// Static, blocking (file reads) and stateless: for worker threads.
class AccessibilityAuditService {
public:
    AccessibilityAuditService() = delete;

    // The issues in walk order (names sorted), then line order, then rule order
    // (image, button, touch target, font). Folders named .build, node_modules,
    // .git or Tests are not entered; unreadable files are passed over.
    static QList<AccessibilityIssue> scanSwiftFiles(const QString& dir);
    // The entries ending in ".swift" that the same walk meets; 0 for a folder that
    // cannot be read.
    static qint64 countSwiftFiles(const QString& dir);
};

} // namespace tolva
