#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

namespace {

const QJsonObject& webSearch() {
    static const QJsonObject definition =
        tool("web_search",
             "Search the web for information. Returns titles, snippets, and URLs. Use for documentation "
             "lookups, error troubleshooting, finding API references, and current information.",
             {required("query", stringParam("The search query (be specific for better results)"))});
    return definition;
}

const QJsonObject& readURL() {
    static const QJsonObject definition =
        tool("read_url",
             "Fetch and read a web page. HTML is stripped to plain text for readability. Use after "
             "web_search to read specific results, or for documentation pages.",
             {required("url", stringParam("The URL to fetch"))});
    return definition;
}

const QJsonObject& fetchJson() {
    static const QJsonObject definition = tool(
        "fetch_json", "Fetch a URL and parse the response as JSON. Returns the parsed structure as text.",
        {required("url", stringParam("The URL to fetch"))});
    return definition;
}

const QJsonObject& downloadFile() {
    static const QJsonObject definition =
        tool("download_file", "Download a file from a URL and save it to a local path.",
             {required("url", stringParam("URL to download")),
              required("path", stringParam("Local path to save the file"))});
    return definition;
}

const QJsonObject& viewCodeOutline() {
    static const QJsonObject definition =
        tool("view_code_outline",
             "View the structural outline of a source code file — functions, classes, structs, imports, etc. "
             "Language-aware patterns for Swift, Python, JavaScript/TypeScript, Rust, Go, and Java.",
             {required("path", stringParam("Path to the source code file"))});
    return definition;
}

const QJsonObject& runBuild() {
    static const QJsonObject definition =
        tool("run_build",
             "Run the project's build. Infers command from package.json (npm run build), Package.swift "
             "(swift build), Cargo.toml (cargo build), Makefile (make), or pass a custom command. Use after "
             "editing code to verify it compiles.",
             {optional("command", stringParam("Optional. Override build command (e.g. 'npm run build', "
                                              "'xcodebuild'). If omitted, inferred from project files."))});
    return definition;
}

const QJsonObject& runFormat() {
    static const QJsonObject definition =
        tool("run_format", "Run the project's code formatter (prettier, swiftformat, black, rustfmt, etc.).",
             {optional("command", stringParam("Optional. Override format command.")),
              optional("path", stringParam("Optional. Path or file to format."))});
    return definition;
}

const QJsonObject& getPackageDeps() {
    static const QJsonObject definition =
        tool("get_package_deps",
             "List project dependencies from package.json, Package.swift, requirements.txt, Cargo.toml, etc.",
             {optional("path", stringParam("Project root path (optional)"))});
    return definition;
}

const QJsonObject& npmInstall() {
    static const QJsonObject definition =
        tool("npm_install",
             "Run npm install to add or update dependencies. Use package to add a specific package.",
             {optional("package", stringParam("Optional. Package name to add (e.g. lodash).")),
              optional("dev", booleanParam("Add as devDependency (default false)"))});
    return definition;
}

const QJsonObject& pipInstall() {
    static const QJsonObject definition =
        tool("pip_install", "Run pip install to add Python packages.",
             {optional(
                 "package",
                 stringParam("Package to install (e.g. requests). Omit to install from requirements.txt."))});
    return definition;
}

const QJsonObject& cargoAdd() {
    static const QJsonObject definition =
        tool("cargo_add", "Add a Rust dependency with cargo add.",
             {required("package", stringParam("Crate name to add")),
              optional("dev", booleanParam("Add as dev-dependency (default false)"))});
    return definition;
}

const QJsonObject& runLinter() {
    static const QJsonObject definition =
        tool("run_linter",
             "Run the project's linter or formatter. Tries eslint, swiftlint, ruff, clippy, etc. from "
             "project config, or use optional command override. Use to check code quality after edits.",
             {optional("command",
                       stringParam("Optional. Override linter command (e.g. 'eslint .', 'swiftlint').")),
              optional("path", stringParam("Optional. Path or file to lint (default: project root)."))});
    return definition;
}

const QJsonObject& runTests() {
    static const QJsonObject definition =
        tool("run_tests",
             "Run the project's test suite. Detects test command from package.json (npm test), Package.swift "
             "(swift test), pyproject.toml (pytest), Cargo.toml (cargo test), or use an optional command "
             "override.",
             {optional("command",
                       stringParam("Optional. Override the test command (e.g. 'npm test', 'cargo test', "
                                   "'pytest'). If omitted, the command is inferred from project files."))});
    return definition;
}

} // namespace

std::span<const Definition> webBuildPackageTools() {
    static constexpr Definition definitions[] = {
        &webSearch,      &readURL,    &fetchJson,  &downloadFile, &viewCodeOutline, &runBuild, &runFormat,
        &getPackageDeps, &npmInstall, &pipInstall, &cargoAdd,     &runLinter,       &runTests,
    };
    return definitions;
}

} // namespace tolva::ToolDefinitions
