#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

// Provisional one-sentence descriptions; the full texts and the remaining
// parameters of these tools are still to be written.

const QJsonObject& xcodebuildTool() {
    static const QJsonObject definition =
        tool("xcodebuild", "Build a project for the vendor's platforms with xcodebuild.");
    return definition;
}

const QJsonObject& xcrunSimctl() {
    static const QJsonObject definition = tool("xcrun_simctl", "Drive simulators through xcrun simctl.");
    return definition;
}

const QJsonObject& swiftFormatTool() {
    static const QJsonObject definition =
        tool("swift_format",
             "Format Swift code, printing to standard output unless told to change files in place.");
    return definition;
}

const QJsonObject& swiftLintTool() {
    static const QJsonObject definition =
        tool("swift_lint", "Lint Swift code, correcting only when told to.");
    return definition;
}

const QJsonObject& swiftPackageTool() {
    static const QJsonObject definition = tool("swift_package", "Run a Swift Package Manager command.");
    return definition;
}

const QJsonObject& appleDocsSearch() {
    static const QJsonObject definition =
        tool("apple_docs_search", "Search the platform vendor's developer documentation.");
    return definition;
}

const QJsonObject& lspDiagnostics() {
    static const QJsonObject definition =
        tool("lsp_diagnostics",
             "Return the language server's current diagnostics of the whole workspace or of one file.");
    return definition;
}

const QJsonObject& accessibilityAudit() {
    static const QJsonObject definition =
        tool("accessibility_audit",
             "Audit the working directory's project, or another directory, for accessibility.");
    return definition;
}

const QJsonObject& localizationAudit() {
    static const QJsonObject definition =
        tool("localization_audit",
             "Audit the working directory's project, or another directory, for localization.");
    return definition;
}

const QJsonObject& spmResolve() {
    static const QJsonObject definition = tool(
        "spm_resolve",
        "Report the versions of the Swift package dependencies, resolving or updating them only when asked.");
    return definition;
}

const QJsonObject& appStoreChecklist() {
    static const QJsonObject definition =
        tool("app_store_checklist",
             "Check the working directory's project, or another directory, for App Store readiness.");
    return definition;
}

} // namespace tolva::ToolDefinitions
