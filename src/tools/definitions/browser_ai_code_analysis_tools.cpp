/*
 * Describes to the model the tools that open and capture web pages, embed, search and summarize
 * text, and analyze source code. Each function keeps its definition in a static local, made on the
 * first call, and the closing table lists the functions in the order callers see them. Defaults
 * and accepted values are written into the description strings, so they inform the model but set
 * nothing by themselves.
 */
#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

namespace {

// The smallest definition here: one required parameter and no options.
const QJsonObject& browserOpen() {
    static const QJsonObject definition = tool("browser_open", "Open a URL in the default web browser.",
                                               {required("url", stringParam("URL to open"))});
    return definition;
}

// Width and height are separate options, so a call may give one and leave the other to its stated
// default: a width of 600 alone reads as 600 by 800.
const QJsonObject& browserScreenshot() {
    static const QJsonObject definition =
        tool("browser_screenshot",
             "Capture a screenshot of a webpage using a headless browser. Returns the image path.",
             {required("url", stringParam("URL to screenshot")),
              optional("width", integerParam("Viewport width in pixels (default 1280)")),
              optional("height", integerParam("Viewport height in pixels (default 800)")),
              optional("output_path", stringParam("Path to save the screenshot"))});
    return definition;
}

// The script is required along with the URL. The wait is counted from the page's load and is in
// milliseconds, so the default of 1000 is one second.
const QJsonObject& browserEvaluate() {
    static const QJsonObject definition = tool(
        "browser_evaluate",
        "Load a URL and evaluate JavaScript in a headless browser context. Returns the JS evaluation result.",
        {required("url", stringParam("URL to load")),
         required("script", stringParam("JavaScript code to evaluate")),
         optional("wait_ms",
                  integerParam("Wait time after page load before evaluating (ms, default 1000)"))});
    return definition;
}

// The default model is named in the parameter's text, which has to follow if that default changes.
const QJsonObject& generateEmbeddings() {
    static const QJsonObject definition =
        tool("generate_embeddings",
             "Generate vector embeddings for text using a language model. Useful for semantic search.",
             {required("text", stringParam("Text to embed")),
              optional("model", stringParam("Embedding model (default: text-embedding-3-small)"))});
    return definition;
}

// The extensions are one string with commas, dots included, as in '.ts,.js', and not a JSON array.
// Both the query and the directory are required, so a search without a place to look does not fit
// the schema.
const QJsonObject& semanticSearch() {
    static const QJsonObject definition = tool(
        "semantic_search",
        "Search files by meaning using embeddings. Finds semantically similar code or text across a "
        "directory.",
        {required("query", stringParam("Natural language search query")),
         required("directory", stringParam("Directory to search in")),
         optional("extensions", stringParam("File extensions to include (comma-separated, e.g. '.ts,.js')")),
         optional("top_k", integerParam("Number of results to return (default 10)"))});
    return definition;
}

// One required parameter serves for the text itself and for a file path, so the schema does not
// tell which of them was given. The length is in words, not characters.
const QJsonObject& summarizeText() {
    static const QJsonObject definition =
        tool("summarize_text", "Summarize a long text or file contents into a concise summary.",
             {required("text", stringParam("Text to summarize (or file path)")),
              optional("max_length", integerParam("Maximum summary length in words (default 200)")),
              optional("style", stringParam("Summary style: brief, detailed, bullet_points"))});
    return definition;
}

// The supported languages are listed twice, in the tool's description and in the language hint,
// where they appear in lower case as the values to pass. A language added to one belongs in the
// other. Leaving out the depth is described as returning all levels.
const QJsonObject& astParse() {
    static const QJsonObject definition =
        tool("ast_parse",
             "Parse a source file into an abstract syntax tree and return its symbol outline (classes, "
             "functions, properties, imports). Supports Swift, TypeScript/JavaScript, Python, Go, and Rust. "
             "Returns a structured JSON tree of symbols with their types, line numbers, and nesting.",
             {required("path", stringParam("Path to the source file to parse")),
              optional("language", stringParam("Language hint (swift, typescript, python, go, rust). "
                                               "Auto-detected from extension if omitted.")),
              optional("depth", integerParam("Maximum nesting depth to return (default: all levels)"))});
    return definition;
}

// Only the symbol is required; without a path the search is described as covering the working
// directory. The definition site counts as a reference unless include_definitions is passed as
// false.
const QJsonObject& findReferences() {
    static const QJsonObject definition = tool(
        "find_references",
        "Find all references to a symbol (function, class, variable, type) across the project. Uses "
        "ripgrep-based search with language-aware pattern matching. Returns file paths, line numbers, and "
        "surrounding context for each reference.",
        {required("symbol",
                  stringParam(
                      "The symbol name to search for (e.g., 'sendMessage', 'ChatViewModel', 'UserModel')")),
         optional("path", stringParam("Directory or file to search within (defaults to working directory)")),
         optional("language",
                  stringParam("Filter to specific language files (swift, typescript, python, etc.)")),
         optional("include_definitions",
                  booleanParam("Include the definition site in results (default: true)"))});
    return definition;
}

// The description pairs each language with the command that checks it, and the language parameter
// repeats the five names, so both texts change together. The path may be a whole project or a
// single file.
const QJsonObject& typeCheck() {
    static const QJsonObject definition = tool(
        "type_check",
        "Run the language's type checker or compiler in check mode and return diagnostics (errors, "
        "warnings). Supports: swift build (Swift), tsc --noEmit (TypeScript), mypy (Python), go vet (Go), "
        "cargo check (Rust). Returns structured diagnostics with file, line, severity, and message.",
        {required("path", stringParam("Project directory or specific file to type-check")),
         optional("language",
                  stringParam("Language (swift, typescript, python, go, rust). Auto-detected if omitted.")),
         optional("strict", booleanParam("Enable strict mode where available (default: false)"))});
    return definition;
}

// Here an omitted depth means 2, unlike in ast_parse, where it means no limit. The format is a
// plain string whose three values stand in its description, with json as the one used when it is
// left out.
const QJsonObject& dependencyGraph() {
    static const QJsonObject definition =
        tool("dependency_graph",
             "Build and return the dependency graph of a project. Shows which files/modules import which "
             "others. Supports Package.swift, package.json, requirements.txt, Cargo.toml, go.mod. Returns a "
             "JSON adjacency list of module dependencies.",
             {required("path", stringParam("Project root directory")),
              optional("format", stringParam("Output format: 'json' (adjacency list), 'tree' (text tree), or "
                                             "'dot' (graphviz). Default: json")),
              optional("depth",
                       integerParam("Maximum depth of transitive dependencies to include (default: 2)"))});
    return definition;
}

// The threshold is worded as the score above which a function is flagged: with the default of 10,
// a function scoring 10 passes and one scoring 11 is flagged.
const QJsonObject& codeComplexity() {
    static const QJsonObject definition =
        tool("code_complexity",
             "Calculate cyclomatic complexity and other code metrics for functions in a file or directory. "
             "Reports complexity score, lines of code, nesting depth, and parameter count per function. "
             "Flags functions exceeding threshold as needing refactoring.",
             {required("path", stringParam("File or directory to analyze")),
              optional("threshold",
                       integerParam("Complexity threshold above which functions are flagged (default: 10)")),
              optional("language",
                       stringParam(
                           "Language filter (swift, typescript, python, etc.). Auto-detected if omitted."))});
    return definition;
}

} // namespace

// Callers get a view of this array, which is static so that it outlives the call. It can be
// constexpr because it holds addresses of functions, known at compile time, while the JSON objects
// are made at run time. A definition written above but not listed here stays out of reach, as the
// functions are local to this file.
std::span<const Definition> browserAiCodeAnalysisTools() {
    static constexpr Definition definitions[] = {
        &browserOpen,    &browserScreenshot, &browserEvaluate, &generateEmbeddings,
        &semanticSearch, &summarizeText,     &astParse,        &findReferences,
        &typeCheck,      &dependencyGraph,   &codeComplexity,
    };
    return definitions;
}

} // namespace tolva::ToolDefinitions
