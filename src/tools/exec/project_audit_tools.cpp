/*
 * Answers tool calls that inspect a project folder, turning what the static checks find into plain
 * text reports. Both executors first settle the folder through ProjectFolder::choose and answer
 * with its error text when that fails. An audit then goes through runOnWorker, where one of the
 * functions given at registration scans the folder and passes the findings straight to a formatter
 * in AuditReport. The package tool works the same way for its status report, but starts the swift
 * program for a resolve or an update. The formatters read no files and keep no state, so a report
 * depends only on its arguments.
 */
#include "tools/exec/project_audit_tools.h"

#include "tools/exec/program_lookup.h"
#include "tools/exec/project_folder.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/worker_task.h"

#include <QFileInfo>
#include <QSet>

namespace tolva {

namespace {

// The argument key under which both executors look for the folder, kept in one place so that the
// tools accept the same name.
constexpr std::initializer_list<QStringView> kFolderKey{u"directory"};

// The switch has no default, so a compiler that checks enums can point out a new severity left
// without a text. The return after it serves a value outside the enum.
QString severityText(AccessibilityIssue::Severity severity) {
    switch (severity) {
    case AccessibilityIssue::Severity::critical:
        return QStringLiteral("CRITICAL");
    case AccessibilityIssue::Severity::warning:
        return QStringLiteral("WARNING");
    case AccessibilityIssue::Severity::suggestion:
        return QStringLiteral("SUGGESTION");
    }
    return QStringLiteral("SUGGESTION");
}

// A check that was not made gets a dash of its own, so it reads neither as passed nor as failed. A
// value outside the enum gets the same dash.
QString statusMark(AppStoreCheck::CheckStatus status) {
    switch (status) {
    case AppStoreCheck::CheckStatus::pass:
        return QStringLiteral("✓");
    case AppStoreCheck::CheckStatus::fail:
        return QStringLiteral("✗");
    case AppStoreCheck::CheckStatus::warning:
        return QStringLiteral("⚠");
    case AppStoreCheck::CheckStatus::notChecked:
        return QStringLiteral("–");
    }
    return QStringLiteral("–");
}

} // namespace

namespace AuditReport {

// The totals cover every issue, while the list below them stops at kListed. Issues are listed in
// the order they come in, not sorted by severity, so the order of the scan decides which ones are
// shown.
QString accessibility(const QList<AccessibilityIssue>& issues, qint64 scannedFiles) {
    constexpr qsizetype kListed = 30;
    QSet<QString> files;
    qsizetype critical = 0;
    qsizetype warnings = 0;
    qsizetype suggestions = 0;
    for (const AccessibilityIssue& issue : issues) {
        // A set counts a file once however many issues it has: three issues in two files give
        // "Files with issues: 2".
        files.insert(issue.file);
        critical += issue.severity == AccessibilityIssue::Severity::critical ? 1 : 0;
        warnings += issue.severity == AccessibilityIssue::Severity::warning ? 1 : 0;
        suggestions += issue.severity == AccessibilityIssue::Severity::suggestion ? 1 : 0;
    }
    QString report = QStringLiteral("Accessibility Audit Results:\n");
    report +=
        QStringLiteral("Files scanned: %1, Files with issues: %2\n").arg(scannedFiles).arg(files.size());
    report += QStringLiteral("Critical: %1, Warnings: %2, Suggestions: %3\n\n")
                  .arg(critical)
                  .arg(warnings)
                  .arg(suggestions);
    // QList::first() needs a count within the list, hence the minimum: 12 issues ask for 12, and
    // 35 ask for 30, after which the line below reports 5 more.
    for (const AccessibilityIssue& issue : issues.first(std::min(issues.size(), kListed))) {
        report += u'[' + severityText(issue.severity) + QStringLiteral("] ") + issue.file + u':' +
                  QString::number(issue.line) + QStringLiteral(" — ") + issue.message + u'\n';
        report += QStringLiteral("  Fix: ") + issue.suggestion + QStringLiteral("\n\n");
    }
    if (issues.size() > kListed) {
        report += QStringLiteral("... and %1 more issues\n").arg(issues.size() - kListed);
    }
    return report;
}

// Each list has its own limit, but the count printed above it is the full one. Sections with
// nothing to show are left out with their headings, while the catalog, locale and entry lines are
// always printed.
QString localization(const LocalizationService::Catalog& catalog,
                     const QList<LocalizationService::HardcodedString>& hardcoded) {
    constexpr qsizetype kHardcodedListed = 20;
    constexpr qsizetype kUntranslatedListed = 15;
    QString report = QStringLiteral("Localization Audit Results:\n");
    report += QStringLiteral("Catalog: ") +
              (catalog.catalogPath.isEmpty() ? QStringLiteral("None found") : catalog.catalogPath) + u'\n';
    report += QStringLiteral("Locales: ") + catalog.locales.join(QStringLiteral(", ")) + u'\n';
    report += QStringLiteral("Entries: %1\n").arg(catalog.entries.size());
    report += QStringLiteral("Hardcoded strings found: %1\n\n").arg(hardcoded.size());
    if (!hardcoded.isEmpty()) {
        report += QStringLiteral("Hardcoded Strings:\n");
        for (const auto& found : hardcoded.first(std::min(hardcoded.size(), kHardcodedListed))) {
            report += QStringLiteral("  ") + found.file + u':' + QString::number(found.line) +
                      QStringLiteral(" → \"") + found.text + QStringLiteral("\"\n");
        }
        if (hardcoded.size() > kHardcodedListed) {
            report += QStringLiteral("  ... and %1 more\n").arg(hardcoded.size() - kHardcodedListed);
        }
    }
    // Collected before anything is printed, because the heading needs the total. Only entries in
    // the missing state count here; with 18 of them the heading says 18 and 15 keys follow.
    QList<LocalizationEntry> untranslated;
    for (const LocalizationEntry& entry : catalog.entries) {
        if (entry.state == LocalizationEntry::EntryState::missing) {
            untranslated.append(entry);
        }
    }
    if (!untranslated.isEmpty()) {
        report += QStringLiteral("\nUntranslated Keys (%1):\n").arg(untranslated.size());
        for (const LocalizationEntry& entry :
             untranslated.first(std::min(untranslated.size(), kUntranslatedListed))) {
            report += QStringLiteral("  ") + entry.key + QStringLiteral(" → \"") + entry.baseValue +
                      QStringLiteral("\"\n");
        }
    }
    return report;
}

// Both headings are printed even for empty lists, with a count of 0, so a package without
// dependencies still gets a clear answer.
QString packageStatus(const QList<SPMDependency>& dependencies, const QList<SPMTarget>& targets,
                      const QString& swiftVersion) {
    QString report =
        QStringLiteral("Swift Package Manager Status:\n") + swiftVersion + QStringLiteral("\n\n");
    report += QStringLiteral("Dependencies (%1):\n").arg(dependencies.size());
    for (const SPMDependency& dependency : dependencies) {
        report += QStringLiteral("  ") + dependency.name + QStringLiteral(" ≥") + dependency.version;
        // The resolved version is optional, and its arrow is left out without one. A dependency
        // with both reads like "Name ≥1.2.0 → v1.4.1", with its address on the next line.
        if (dependency.resolvedVersion) {
            report += QStringLiteral(" → v") + *dependency.resolvedVersion;
        }
        report += QStringLiteral("\n    ") + dependency.url + u'\n';
    }
    report += QStringLiteral("\nTargets (%1):\n").arg(targets.size());
    for (const SPMTarget& target : targets) {
        report += QStringLiteral("  [") + SPMTarget::rawValue(target.type) + QStringLiteral("] ") +
                  target.name + u'\n';
    }
    return report;
}

// Checks that were not made are in none of the three totals but are still listed with their dash.
// Of 10 checks with 6 passed, 1 failed and 1 warning, the other 2 show up only in the list.
QString appStore(const QList<AppStoreCheck>& checks) {
    qsizetype passed = 0;
    qsizetype failed = 0;
    qsizetype warnings = 0;
    for (const AppStoreCheck& check : checks) {
        passed += check.status == AppStoreCheck::CheckStatus::pass ? 1 : 0;
        failed += check.status == AppStoreCheck::CheckStatus::fail ? 1 : 0;
        warnings += check.status == AppStoreCheck::CheckStatus::warning ? 1 : 0;
    }
    QString report = QStringLiteral("App Store Submission Checklist:\n\n");
    report += QStringLiteral("Results: %1 passed, %2 failed, %3 warnings\n\n")
                  .arg(passed)
                  .arg(failed)
                  .arg(warnings);
    for (const AppStoreCheck& check : checks) {
        report += statusMark(check.status) + u' ' + check.title + QStringLiteral("\n  ") + check.detail +
                  QStringLiteral("\n\n");
    }
    return report;
}

} // namespace AuditReport

QCoro::Task<QString> ProjectAuditExecutor::execute(QJsonObject arguments, ToolContext context) {
    const std::expected<QString, QString> folder =
        ProjectFolder::choose(ToolArguments(std::move(arguments)), context.workingDirectory, kFolderKey);
    if (!folder) {
        co_return folder.error();
    }
    // The worker gets its own copies of the audit function and the folder, so it needs neither
    // this executor nor the locals of the coroutine. Calls can overlap, so an audit function has
    // to bear running more than once at the same time.
    QCoro::Task<QString> report = runOnWorker([audit = audit_, folder = *folder] { return audit(folder); });
    co_return co_await report;
}

QCoro::Task<QString> SPMResolveExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    // Only "resolve" and "update" are told apart further down. A missing action, and any other
    // word, ends in the status report.
    const QString action = read.text(u"action").value_or(QStringLiteral("status"));
    const std::expected<QString, QString> folder =
        ProjectFolder::choose(read, context.workingDirectory, kFolderKey);
    if (!folder) {
        co_return folder.error();
    }
    // Checked before the action is looked at, so a folder without a manifest gets this answer for
    // all actions, and before swift is searched for.
    if (!QFileInfo::exists(*folder + QStringLiteral("/Package.swift"))) {
        co_return QStringLiteral("Error: No Package.swift found in ") + *folder;
    }
    if (action == u"resolve" || action == u"update") {
        const std::expected<QString, QString> swift = ProgramLookup::find(QStringLiteral("swift"));
        if (!swift) {
            co_return swift.error();
        }
        // The action can go on the command line as it is, since the condition above lets only two
        // fixed words through. 50 is the limit on output lines.
        QCoro::Task<QString> run = runner_->runProcess(*swift, {QStringLiteral("package"), action}, *folder,
                                                       50, context.cancellation, kTimeout);
        co_return co_await run;
    }
    // Reading the manifest and asking for the Swift version both happen inside the worker
    // function, which holds its own copy of the folder.
    QCoro::Task<QString> report = runOnWorker([folder = *folder] {
        return AuditReport::packageStatus(SPMService::parseDependencies(folder),
                                          SPMService::parseTargets(folder), SPMService::getSwiftVersion());
    });
    co_return co_await report;
}

QStringList registerProjectAuditTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    return table.addAll({
        {QStringLiteral("accessibility_audit"),
         std::make_shared<ProjectAuditExecutor>([](const QString& folder) {
             // The scan and the count are separate calls on the same folder. C++ leaves the order
             // of arguments open, so neither may rely on the other having run first.
             return AuditReport::accessibility(AccessibilityAuditService::scanSwiftFiles(folder),
                                               AccessibilityAuditService::countSwiftFiles(folder));
         })},
        {QStringLiteral("localization_audit"),
         std::make_shared<ProjectAuditExecutor>([](const QString& folder) {
             return AuditReport::localization(LocalizationService::findAndParse(folder),
                                              LocalizationService::scanForHardcodedStrings(folder));
         })},
        {QStringLiteral("spm_resolve"), std::make_shared<SPMResolveExecutor>(runner)},
        {QStringLiteral("app_store_checklist"),
         std::make_shared<ProjectAuditExecutor>([](const QString& folder) {
             return AuditReport::appStore(AppStoreService::performChecks(folder));
         })},
    });
}

} // namespace tolva
