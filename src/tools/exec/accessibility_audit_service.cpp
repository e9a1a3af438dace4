/*
 * Flags likely accessibility problems in SwiftUI sources by matching text line by line, without
 * parsing Swift. One walk helper picks the .swift entries for both public methods, so the count
 * and the scan go over the same selection. The scan reads each file, splits it into lines and
 * applies the rules from the line that imports SwiftUI onwards. The image and button rules also
 * look a few lines ahead, because SwiftUI modifiers usually follow the view they apply to.
 */
#include "tools/exec/accessibility_audit_service.h"

#include "core/frontmatter.h"
#include "tools/exec/sorted_walk.h"
#include "tools/exec/text_file.h"

#include <QRegularExpression>
#include <QStringList>
#include <functional>

namespace tolva {

namespace {

using IssueCategory = AccessibilityIssue::IssueCategory;
using Severity = AccessibilityIssue::Severity;

// The .swift entries of the audit's walk, in walk order.
void walkSwiftFiles(const QString& dir, const std::function<void(const QString& relativePath)>& visit) {
    SortedWalk::walk(dir, [&](const SortedWalk::Entry& entry) {
        const QString name = entry.relativePath.sliced(entry.relativePath.lastIndexOf(u'/') + 1);
        // The last path component is compared whole, so "Tests" is skipped while "AppTests" is
        // entered.
        if (name == u".build" || name == u"node_modules" || name == u".git" || name == u"Tests") {
            return SortedWalk::Step::skipContents;
        }
        if (entry.relativePath.endsWith(u".swift")) {
            visit(entry.relativePath);
        }
        return SortedWalk::Step::descend;
    });
}

// Lines `first` to `first + count - 1` (fewer at the end), joined by spaces.
QString window(const QList<QStringView>& lines, qsizetype first, qsizetype count) {
    QString joined;
    // Near the end of a file the window shrinks: with 10 lines, first 8 and count 5, it covers
    // indexes 8 and 9.
    const qsizetype end = std::min(first + count, lines.size());
    for (qsizetype i = first; i < end; ++i) {
        if (i > first) {
            joined += u' ';
        }
        joined += lines.at(i);
    }
    return joined;
}

// The width after the line's first "width:", when it is written in digits and fits.
std::optional<qint64> frameWidth(const QString& trimmed) {
    static const QRegularExpression pattern(QStringLiteral(R"(width:\s*(\d+))"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // The match includes the "width:" part, so "width: 30" is split at the colon and its last
    // piece, " 30", is trimmed to "30".
    const QString piece = trimmedHorizontalSpace(match.captured().split(u':').constLast());
    // Digits too large for 64 bits leave this false, and the line then counts as having no width.
    bool fits = false;
    const qint64 value = piece.toLongLong(&fits);
    return fits ? std::optional(value) : std::nullopt;
}

void checkLine(const QList<QStringView>& lines, qsizetype i, const QString& trimmed, const QString& file,
               QList<AccessibilityIssue>& issues) {
    const auto add = [&](IssueCategory category, Severity severity, QString message, QString suggestion) {
        issues.append(AccessibilityIssue{QUuid::createUuid(), file, i + 1, category, std::move(message),
                                         std::move(suggestion), severity});
    };
    if (trimmed.contains(u"Image(") && !trimmed.contains(u"decorative:")) {
        // The window starts at the line itself, so a label on the same line or on the next four
        // silences the rule.
        const QString nearby = window(lines, i, 5);
        if (!nearby.contains(u".accessibilityLabel") && !nearby.contains(u".accessibilityHidden(true)")) {
            add(IssueCategory::imageLabel, Severity::critical,
                QStringLiteral("Image missing accessibility label"),
                QStringLiteral("Add .accessibilityLabel(\"description\") or use Image(decorative:)"));
        }
    }
    // A button with a literal title, Button("..."), already has readable text and is left out.
    if (trimmed.contains(u"Button(action:") ||
        (trimmed.contains(u"Button {") && !trimmed.contains(u"Button(\""))) {
        const QString nearby = window(lines, i, 8);
        if (!nearby.contains(u".accessibilityLabel") && !nearby.contains(u"Text(")) {
            add(IssueCategory::missingLabel, Severity::warning,
                QStringLiteral("Button may lack accessible label"),
                QStringLiteral(
                    "Add .accessibilityLabel(\"action description\") or include Text in button label"));
        }
    }
    if (trimmed.contains(u".frame(width:") || trimmed.contains(u".frame(height:")) {
        // The pattern stops at a decimal point: 43.5 is read as 43 and reported, 44.5 as 44 and
        // not.
        if (const std::optional<qint64> width = frameWidth(trimmed); width && *width <= 43) {
            add(IssueCategory::touchTarget, Severity::suggestion,
                QStringLiteral("Touch target may be too small (%1pt)").arg(*width),
                QStringLiteral("Apple HIG recommends minimum 44×44pt touch targets"));
        }
    }
    if (trimmed.contains(u".font(.system(size:") && !trimmed.contains(u"Typography.")) {
        add(IssueCategory::dynamicType, Severity::suggestion,
            QStringLiteral("Hardcoded font size — won't scale with Dynamic Type"),
            QStringLiteral("Consider using .font(.body) or scaled typography tokens"));
    }
}

} // namespace

QList<AccessibilityIssue> AccessibilityAuditService::scanSwiftFiles(const QString& dir) {
    QList<AccessibilityIssue> issues;
    const QString root = dir.endsWith(u'/') ? dir : dir + u'/';
    walkSwiftFiles(dir, [&](const QString& relativePath) {
        const std::expected<QString, QString> text = TextFile::read(root + relativePath);
        if (!text) {
            return;
        }
        // The lines are views into the text read above, which must stay alive while they are in
        // use.
        const QList<QStringView> lines = QStringView(*text).split(u'\n');
        bool importsSwiftUI = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString trimmed = trimmedHorizontalSpace(lines.at(i));
            // Once set, this stays set for the rest of the file. Lines above the import are not
            // checked, even if they would match a rule.
            importsSwiftUI = importsSwiftUI || trimmed.contains(u"import SwiftUI");
            if (importsSwiftUI) {
                checkLine(lines, i, trimmed, relativePath, issues);
            }
        }
    });
    return issues;
}

qint64 AccessibilityAuditService::countSwiftFiles(const QString& dir) {
    qint64 count = 0;
    walkSwiftFiles(dir, [&count](const QString&) { ++count; });
    return count;
}

} // namespace tolva
