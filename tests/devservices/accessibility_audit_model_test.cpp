/*
 * Scans small Swift files in a temporary folder and checks the issues, the summary and the number
 * of change signals. A scan finishes later through the event loop, so the tests wait for
 * isScanning to go off before they read its results.
 */
#include "devservices/accessibility_audit_model.h"
#include "support/event_wait.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Category = AccessibilityIssue::IssueCategory;
using test::waitUntil;

using test::writeFile;

TEST(AccessibilityAuditModel, AScanPublishesIssuesAndSummaryTogether) {
    // A.swift gives three issues, for the missing label, the 30-point frame and the fixed font
    // size, and B.swift gives the fourth. Plain.swift lacks the SwiftUI import and T.swift lies
    // under Tests, so their images must add nothing.
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("A.swift")),
              "import SwiftUI\nImage(\"x\").frame(width: 30, height: 30).font(.system(size: 12))\n");
    writeFile(dir.filePath(QStringLiteral("B.swift")), "import SwiftUI\nButton(action: go) {\n}\n");
    writeFile(dir.filePath(QStringLiteral("Plain.swift")), "let a = Image(\"x\")\n");
    writeFile(dir.filePath(QStringLiteral("Tests/T.swift")), "import SwiftUI\nImage(\"x\")\n");

    AccessibilityAuditModel model;
    QSignalSpy changes(&model, &AccessibilityAuditModel::changed);
    model.scan(dir.path());
    ASSERT_TRUE(waitUntil([&] { return !model.isScanning(); }));
    ASSERT_EQ(model.issues().size(), 4);
    EXPECT_EQ(model.issues()[0].category, Category::imageLabel);
    EXPECT_EQ(model.issues()[1].category, Category::touchTarget);
    EXPECT_EQ(model.issues()[2].category, Category::dynamicType);
    EXPECT_EQ(model.issues()[3].category, Category::missingLabel);
    EXPECT_EQ(model.summary(), (AccessibilityAuditModel::AuditSummary{3, 2, 1, 1, 2}));
    // Scanning on, then the result in one change.
    EXPECT_EQ(changes.size(), 2);
}

TEST(AccessibilityAuditModel, AnEmptyFolderStartsNothingAndAMissingOneGivesZeros) {
    AccessibilityAuditModel model;
    model.scan(QString());
    EXPECT_FALSE(model.isScanning());
    // An empty path leaves no summary at all, while a missing folder is scanned and ends with a
    // summary of zeros.
    EXPECT_FALSE(model.summary().has_value());
    model.scan(QStringLiteral("/nonexistent/folder"));
    ASSERT_TRUE(waitUntil([&] { return !model.isScanning(); }));
    EXPECT_TRUE(model.issues().isEmpty());
    EXPECT_EQ(model.summary(), AccessibilityAuditModel::AuditSummary{});
}

} // namespace
} // namespace tolva
