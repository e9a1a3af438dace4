#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

// Provisional one-sentence descriptions; the full texts and the remaining
// parameters of these tools are still to be written.

const QJsonObject& browserOpen() {
    static const QJsonObject definition = tool("browser_open", "Open a page in the default browser.");
    return definition;
}

const QJsonObject& browserScreenshot() {
    static const QJsonObject definition =
        tool("browser_screenshot", "Load a page in a headless browser and take a screenshot of it.");
    return definition;
}

const QJsonObject& browserEvaluate() {
    static const QJsonObject definition =
        tool("browser_evaluate", "Load a page in a headless browser and evaluate a script in it.");
    return definition;
}

const QJsonObject& generateEmbeddings() {
    static const QJsonObject definition = tool("generate_embeddings", "Generate embeddings for a text.");
    return definition;
}

const QJsonObject& semanticSearch() {
    static const QJsonObject definition =
        tool("semantic_search", "Search by meaning rather than by exact words.");
    return definition;
}

const QJsonObject& summarizeText() {
    static const QJsonObject definition = tool("summarize_text", "Summarize a text.");
    return definition;
}

const QJsonObject& astParse() {
    static const QJsonObject definition = tool("ast_parse", "Show the symbol outline of a source file.");
    return definition;
}

const QJsonObject& findReferences() {
    static const QJsonObject definition =
        tool("find_references", "Find the references to a symbol in the project.");
    return definition;
}

const QJsonObject& typeCheck() {
    static const QJsonObject definition = tool("type_check", "Type-check the project's code.");
    return definition;
}

const QJsonObject& dependencyGraph() {
    static const QJsonObject definition =
        tool("dependency_graph", "Show the dependency graph of the project.");
    return definition;
}

const QJsonObject& codeComplexity() {
    static const QJsonObject definition =
        tool("code_complexity", "Compute complexity metrics of source code.");
    return definition;
}

} // namespace tolva::ToolDefinitions
