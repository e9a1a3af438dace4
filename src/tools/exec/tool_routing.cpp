/*
 * Fills the routing table in three passes. The first walks the tool definitions, noting their
 * names and which of them the table already serves. The second runs the register functions of the
 * tool families, handing each the services it needs. The last gives each catalogued name still
 * free an UnavailableToolExecutor, so it has to come after the registrations. Families whose
 * optional services are absent are skipped and left to that last pass.
 */
#include "tools/exec/tool_routing.h"

#include "tools/exec/archive_tools.h"
#include "tools/exec/browser_tools.h"
#include "tools/exec/build_tool_executors.h"
#include "tools/exec/calendar_tools.h"
#include "tools/exec/code_intelligence_tools.h"
#include "tools/exec/command_utility_tools.h"
#include "tools/exec/container_tools.h"
#include "tools/exec/deploy_tools.h"
#include "tools/exec/desktop_tools.h"
#include "tools/exec/developer_docs_tools.h"
#include "tools/exec/dispatcher_tool_executors.h"
#include "tools/exec/env_file_tools.h"
#include "tools/exec/environment_list_executor.h"
#include "tools/exec/file_management_executors.h"
#include "tools/exec/git_tool_executors.h"
#include "tools/exec/guarded_command_tools.h"
#include "tools/exec/image_tools.h"
#include "tools/exec/keychain_tool_executors.h"
#include "tools/exec/learning_tools.h"
#include "tools/exec/media_tools.h"
#include "tools/exec/network_probe_tools.h"
#include "tools/exec/network_protocol_tools.h"
#include "tools/exec/network_request_tools.h"
#include "tools/exec/package_tool_executors.h"
#include "tools/exec/process_tool_executors.h"
#include "tools/exec/project_audit_tools.h"
#include "tools/exec/recognition_tools.h"
#include "tools/exec/semantic_tools.h"
#include "tools/exec/sqlite_file_tools.h"
#include "tools/exec/sqlite_query_executor.h"
#include "tools/exec/system_service_tools.h"
#include "tools/exec/text_data_tools.h"
#include "tools/exec/text_utility_tools.h"
#include "tools/exec/toolchain_tools.h"
#include "tools/exec/web_tools.h"
#include "tools/exec/workspace_file_tools.h"
#include "tools/tool_definitions.h"

#include <QJsonValue>

namespace tolva {

// Answers from the stored name alone and ignores both parameters, so malformed arguments get the
// same text as valid ones.
QCoro::Task<QString> UnavailableToolExecutor::execute(QJsonObject, ToolContext) {
    co_return unrecognizedToolText(name_);
}

// The list is built on the first call and lives until the program ends, so callers may hold on to
// the reference.
const QStringList& dispatcherAnsweredTools() {
    static const QStringList names{
        QStringLiteral("search_files"),  QStringLiteral("camera_snap"),
        QStringLiteral("delete_file"),   QStringLiteral("view_code_outline"),
        QStringLiteral("docker_images"), QStringLiteral("get_current_time"),
        QStringLiteral("generate_uuid"),
    };
    return names;
}

QStringList installToolRoutes(ToolRoutingTable& table, const ToolRouteServices& services) {
    // What was there before stays, and is what the caller is told about.
    QStringList kept;
    // Holds the names in the order of the definitions. It is filled before anything is registered
    // and read again by the closing loop, so both passes work from the same set.
    QStringList catalogue;
    for (const QJsonValue& definition : ToolDefinitions::allTools()) {
        const std::optional<QString> name = ToolDefinitions::toolName(definition.toObject());
        if (name) {
            catalogue.append(*name);
            // This test must run before the first registration. Later, the names added by this
            // very call would also be found in the table and be wrongly reported as kept.
            if (table.contains(*name)) {
                kept.append(*name);
            }
        }
    }

    // Names these give back were served before this call: already in `kept`.
    registerWorkspaceFileTools(table, services.runner);
    registerDispatcherAnsweredTools(table, services.runner, services.clock);
    // Without these services nothing is registered here, which leaves the names free for the
    // closing loop.
    if (services.guardedCommands) {
        registerGuardedCommandTools(table, *services.guardedCommands);
    }
    registerFileManagementTools(table);
    registerGitTools(table, services.runner);
    registerPackageTools(table, services.runner);
    // The command lines the model writes for these pass run_command's gates, so
    // without them the tools that run such lines stay unavailable.
    std::shared_ptr<GuardedCommandExecutor> commandLines;
    // One executor is made and shared by the build tools and the process tools. The build tools
    // are registered only inside this branch, so they can count on a non-null pointer.
    if (services.guardedCommands) {
        commandLines = std::make_shared<GuardedCommandExecutor>(*services.guardedCommands);
        registerBuildTools(table, services.runner, commandLines);
    }
    // Runs whether or not the guarded services exist. Without them commandLines is still null
    // here, and registerProcessTools has to handle that.
    registerProcessTools(table, services.runner, commandLines);
    table.add(QStringLiteral("keychain_read"), std::make_shared<KeychainReadExecutor>());
    table.add(QStringLiteral("keychain_store"), std::make_shared<KeychainStoreExecutor>());
    table.add(QStringLiteral("list_env"), std::make_shared<ListEnvExecutor>());
    table.add(QStringLiteral("sqlite_query"), std::make_shared<SqliteQueryExecutor>());
    registerCodeIntelligenceTools(table, services.runner);
    registerToolchainTools(table, services.runner);
    registerDeveloperDocsTools(table, services.documentationSearch, services.clock, services.diagnostics,
                               services.diagnosticsRefresh);
    registerProjectAuditTools(table, services.runner);
    registerDesktopTools(table, services.desktop);
    registerRecognitionTools(table);
    table.add(QStringLiteral("web_search"), std::make_shared<WebSearchExecutor>());
    table.add(QStringLiteral("read_url"), std::make_shared<ReadURLExecutor>());
    table.add(QStringLiteral("fetch_json"), std::make_shared<FetchJsonExecutor>());
    registerArchiveTools(table);
    registerContainerTools(table, services.runner);
    registerBrowserTools(table, services.runner);
    registerDeployTools(table, services.runner);
    registerNetworkProbeTools(table, services.runner);
    registerNetworkRequestTools(table, services.runner);
    registerSqliteFileTools(table);
    registerEnvFileTools(table);
    registerCommandUtilityTools(table, services.runner);
    // The vector cache, like the clock and the diagnostics objects above, comes from a reference
    // wrapper, so this function takes no ownership of it.
    registerSemanticTools(table, services.meaning);
    registerMediaTools(table, services.runner);
    registerNetworkProtocolTools(table, services.clock);
    registerTextDataTools(table);
    registerTextUtilityTools(table);
    registerImageTools(table);
    registerCalendarTools(table, services.personalData);
    registerSystemServiceTools(table, services.runner);
    if (services.learning) {
        registerLearningTools(table, *services.learning);
    }

    for (const QString& name : std::as_const(catalogue)) {
        if (!table.contains(name)) {
            table.add(name, std::make_shared<UnavailableToolExecutor>(name));
        }
    }
    return kept;
}

} // namespace tolva
