#pragma once

#include "os/clock.h"
#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/accessibility_audit_service.h"
#include "tools/exec/app_store_service.h"
#include "tools/exec/localization_service.h"
#include "tools/exec/process_runner.h"
#include "tools/exec/spm_service.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

namespace tolva {

// The reports of the audit tools, made from what the static checks found.
namespace AuditReport {

QString accessibility(const QList<AccessibilityIssue>& issues, qint64 scannedFiles);
QString localization(const LocalizationService::Catalog& catalog,
                     const QList<LocalizationService::HardcodedString>& hardcoded);
QString packageStatus(const QList<SPMDependency>& dependencies, const QList<SPMTarget>& targets,
                      const QString& swiftVersion);
QString appStore(const QList<AppStoreCheck>& checks);

} // namespace AuditReport

// accessibility_audit, localization_audit and app_store_checklist: a static
// check of the project folder, walked and reported on a worker thread so a large
// project leaves the interface live.
class ProjectAuditExecutor final : public ToolExecutor {
public:
    using Audit = std::function<QString(const QString& folder)>;
    explicit ProjectAuditExecutor(Audit audit) : audit_(std::move(audit)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    Audit audit_;
};

// spm_resolve: the package's status report, or a run of `swift package resolve`
// or `update` (half an hour, as fetching packages can take long; 50 lines).
class SPMResolveExecutor final : public ToolExecutor {
public:
    static constexpr Clock::Duration kTimeout = std::chrono::seconds(1800);
    explicit SPMResolveExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// Serves accessibility_audit, localization_audit, spm_resolve and
// app_store_checklist in `table`. Gives the names that were already served and so
// kept their executors.
QStringList registerProjectAuditTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
