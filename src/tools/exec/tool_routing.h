#pragma once

#include "brain/server_vector_cache.h"
#include "core/lsp_diagnostic.h"
#include "core/lsp_diagnostics_refresh.h"
#include "os/clock.h"
#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/calendar_tools.h"
#include "tools/exec/desktop_tools.h"
#include "tools/exec/documentation_search.h"
#include "tools/exec/guarded_command_executor.h"
#include "tools/exec/learning_tools.h"
#include "tools/exec/process_runner.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

// What the built executors run with.
struct ToolRouteServices {
    std::shared_ptr<const ProcessRunner> runner;
    // Absent: run_command and system_run answer as unavailable tools.
    std::optional<GuardedCommandServices> guardedCommands;
    // The time get_current_time tells, and the docs search's time-out; must outlive
    // the table.
    std::reference_wrapper<Clock> clock = Clock::system();
    // What the desktop tools reach.
    DesktopToolServices desktop;
    // Absent: apple_docs_search says documentation search is not available.
    DocumentationSearch* documentationSearch = nullptr;
    // What lsp_diagnostics reports; must outlive the table.
    std::reference_wrapper<const LSPDiagnosticsSource> diagnostics = LSPDiagnosticsSource::none();
    // What brings those up to the files' present text; must outlive the table.
    std::reference_wrapper<LSPDiagnosticsRefresh> diagnosticsRefresh = LSPDiagnosticsRefresh::none();
    // Absent: the learning tools answer as unavailable tools.
    std::optional<LearningToolServices> learning;
    // The calendars, task lists and address books the personal-data tools reach.
    PersonalDataServices personalData;
    // The local model server's vectors the semantic tools rank and embed by;
    // must outlive the table.
    std::reference_wrapper<ServerVectorCache> meaning = ServerVectorCache::none();
};

// Stands in for a catalogued tool without an executor: answers every call with
// unrecognizedToolText(), as for an unknown name, so the model is steered to the
// tools that do work instead of retrying one that cannot; runs nothing.
class UnavailableToolExecutor final : public ToolExecutor {
public:
    explicit UnavailableToolExecutor(QString name) : name_(std::move(name)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    QString name_;
};

// The built-in tools whose small answers are registered beside the routes
// (registerDispatcherAnsweredTools()); search_files is served among the
// workspace file tools.
const QStringList& dispatcherAnsweredTools();

// Fills `table` so that every catalogued tool name has exactly one executor: the
// built ones where they exist, an UnavailableToolExecutor for the rest. Names
// outside the catalogue are left out. Gives the catalogue names that were already
// served before the call and so kept their executors.
QStringList installToolRoutes(ToolRoutingTable& table, const ToolRouteServices& services);

} // namespace tolva
