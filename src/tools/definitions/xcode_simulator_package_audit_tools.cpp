#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

namespace {

const QJsonObject& xcodebuildTool() {
    static const QJsonObject definition = tool(
        "xcodebuild",
        "Build Xcode projects or workspaces. Reports build errors, warnings, and test results. Supports "
        "build, test, clean, and archive actions.",
        {required("action", stringParam("'build', 'test', 'clean', or 'archive'")),
         optional("project", stringParam("Path to .xcodeproj file")),
         optional("workspace", stringParam("Path to .xcworkspace file (use instead of project)")),
         optional("scheme", stringParam("Build scheme name")),
         optional(
             "destination",
             stringParam(
                 "Build destination (e.g. 'platform=macOS' or 'platform=iOS Simulator,name=iPhone 16')")),
         optional("configuration", stringParam("'Debug' or 'Release' (default: Debug)"))});
    return definition;
}

const QJsonObject& xcrunSimctl() {
    static const QJsonObject definition = tool(
        "xcrun_simctl",
        "Manage iOS/watchOS/tvOS simulators via xcrun simctl. List, boot (bootstatus waits until usable), "
        "shutdown, install/launch/terminate apps, read an app's recent logs, take screenshots — the same "
        "loop the Run button drives.",
        {required("action", stringParam("'list', 'boot', 'bootstatus', 'shutdown', 'install', 'launch', "
                                        "'terminate', 'app_log', 'screenshot', 'delete'")),
         optional("device_id", stringParam("Simulator device UUID (required for everything except list)")),
         optional("app_path", stringParam("Path to .app bundle (required for install)")),
         optional("bundle_id", stringParam("App bundle identifier (required for launch/terminate)")),
         optional("process_name", stringParam("App process name (required for app_log)")),
         optional("last", stringParam("app_log lookback window, e.g. '2m', '30s', '1h' (default: 2m)")),
         optional("output_path", stringParam("Screenshot output path (for screenshot action)"))});
    return definition;
}

const QJsonObject& swiftFormatTool() {
    static const QJsonObject definition =
        tool("swift_format", "Format Swift source files using swift-format. Applies consistent style rules.",
             {required("path", stringParam("File or directory to format")),
              optional("in_place", booleanParam("Modify files in place (default: false, prints to stdout)")),
              optional("config", stringParam("Path to .swift-format configuration file"))});
    return definition;
}

const QJsonObject& swiftLintTool() {
    static const QJsonObject definition = tool(
        "swift_lint",
        "Run SwiftLint on Swift source files. Returns violations with file, line, severity, and rule name.",
        {required("path", stringParam("File or directory to lint")),
         optional("fix", booleanParam("Auto-correct fixable violations (default: false)")),
         optional("config", stringParam("Path to .swiftlint.yml configuration"))});
    return definition;
}

const QJsonObject& swiftPackageTool() {
    static const QJsonObject definition =
        tool("swift_package",
             "Run Swift Package Manager commands: resolve, update, show-dependencies, generate-xcodeproj, "
             "dump-package.",
             {required("action", stringParam("'resolve', 'update', 'show-dependencies', "
                                             "'generate-xcodeproj', 'dump-package', 'init', 'reset'")),
              optional("directory", stringParam("Package directory (default: current working directory)"))});
    return definition;
}

const QJsonObject& appleDocsSearch() {
    static const QJsonObject definition =
        tool("apple_docs_search",
             "Search Apple Developer Documentation for APIs, frameworks, guides, and sample code. Returns "
             "structured results with titles, types, summaries, and URLs from developer.apple.com.",
             {required("query", stringParam("Search query (e.g. 'SwiftUI NavigationStack', 'URLSession "
                                            "async', 'Core Data migration')"))});
    return definition;
}

const QJsonObject& lspDiagnostics() {
    static const QJsonObject definition =
        tool("lsp_diagnostics",
             "Get current SourceKit-LSP diagnostics (errors and warnings) for the workspace. Returns "
             "structured compiler errors with file, line, column, severity, and message.",
             {optional(
                 "file",
                 stringParam(
                     "Optional: filter diagnostics to a specific file path. Omit to get all diagnostics."))});
    return definition;
}

const QJsonObject& accessibilityAudit() {
    static const QJsonObject definition = tool(
        "accessibility_audit",
        "Scan Swift files in the workspace for accessibility issues: missing accessibility labels, small "
        "touch targets, hardcoded font sizes, missing Dynamic Type support, and poor contrast patterns.",
        {optional("directory", stringParam("Directory to scan (defaults to working directory)"))});
    return definition;
}

const QJsonObject& localizationAudit() {
    static const QJsonObject definition =
        tool("localization_audit",
             "Scan Swift files for hardcoded user-facing strings that should use NSLocalizedString or "
             "String(localized:). Also reports .xcstrings/.strings coverage and missing translations.",
             {optional("directory", stringParam("Directory to scan (defaults to working directory)"))});
    return definition;
}

const QJsonObject& spmResolve() {
    static const QJsonObject definition = tool(
        "spm_resolve",
        "Resolve or update Swift Package Manager dependencies. Parses Package.swift and Package.resolved to "
        "report dependency versions, then optionally runs 'swift package resolve' or 'swift package update'.",
        {optional("action", stringParam("Action to perform: 'status' (default), 'resolve', or 'update'")),
         optional("directory", stringParam("Project directory containing Package.swift"))});
    return definition;
}

const QJsonObject& appStoreChecklist() {
    static const QJsonObject definition = tool(
        "app_store_checklist",
        "Run App Store submission pre-flight checks: verify app icons, privacy manifest, Info.plist keys, "
        "entitlements, and deployment targets. Returns a pass/fail/warning checklist.",
        {optional("directory", stringParam("Project directory to check (defaults to working directory)"))});
    return definition;
}

} // namespace

std::span<const Definition> xcodeSimulatorPackageAuditTools() {
    static constexpr Definition definitions[] = {
        &xcodebuildTool,    &xcrunSimctl,     &swiftFormatTool,   &swiftLintTool,
        &swiftPackageTool,  &appleDocsSearch, &lspDiagnostics,    &accessibilityAudit,
        &localizationAudit, &spmResolve,      &appStoreChecklist,
    };
    return definitions;
}

} // namespace tolva::ToolDefinitions
