#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

// Provisional one-sentence descriptions; the full texts and the remaining
// parameters of these tools are still to be written.

const QJsonObject& webSearch() {
    static const QJsonObject definition =
        tool("web_search", "Search the web for pages that match a query; read chosen results with read_url.");
    return definition;
}

const QJsonObject& readURL() {
    static const QJsonObject definition = tool("read_url", "Read a web page as plain text.");
    return definition;
}

const QJsonObject& fetchJson() {
    static const QJsonObject definition = tool("fetch_json", "Fetch a JSON document from a URL.");
    return definition;
}

const QJsonObject& downloadFile() {
    static const QJsonObject definition = tool("download_file", "Download a file from a URL.");
    return definition;
}

const QJsonObject& viewCodeOutline() {
    static const QJsonObject definition =
        tool("view_code_outline", "Show the structural outline of a source file.");
    return definition;
}

const QJsonObject& runBuild() {
    static const QJsonObject definition = tool(
        "run_build",
        "Build the project with the build command inferred from its files; pass command only to override it.",
        {optional("command",
                  stringParam("Command to run instead of the one inferred from the project's files"))});
    return definition;
}

const QJsonObject& runFormat() {
    static const QJsonObject definition = tool("run_format", "Run the project's code formatter.");
    return definition;
}

const QJsonObject& getPackageDeps() {
    static const QJsonObject definition =
        tool("get_package_deps", "List the project's package dependencies.");
    return definition;
}

const QJsonObject& npmInstall() {
    static const QJsonObject definition = tool("npm_install", "Add packages to the project with npm.");
    return definition;
}

const QJsonObject& pipInstall() {
    static const QJsonObject definition = tool("pip_install", "Add Python packages with pip.");
    return definition;
}

const QJsonObject& cargoAdd() {
    static const QJsonObject definition = tool("cargo_add", "Add crates to the project with cargo.");
    return definition;
}

const QJsonObject& runLinter() {
    static const QJsonObject definition =
        tool("run_linter", "Run the linter that the project's configuration names.");
    return definition;
}

const QJsonObject& runTests() {
    static const QJsonObject definition =
        tool("run_tests",
             "Run the project's tests with the test command inferred from its files; pass command only to "
             "override it.",
             {optional("command",
                       stringParam("Command to run instead of the one inferred from the project's files"))});
    return definition;
}

} // namespace tolva::ToolDefinitions
