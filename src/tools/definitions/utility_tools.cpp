#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

namespace {

const QJsonObject& getCurrentTime() {
    static const QJsonObject definition =
        tool("get_current_time", "Get the current date and time in ISO 8601 format and timezone.");
    return definition;
}

const QJsonObject& formatDate() {
    static const QJsonObject definition =
        tool("format_date", "Format a date string. Parse input and output in specified format.",
             {required("date", stringParam("Input date string (ISO 8601 or common formats)")),
              optional("format", stringParam("Output format: iso, short, long, unix"))});
    return definition;
}

const QJsonObject& calculate() {
    static const QJsonObject definition =
        tool("calculate", "Evaluate a math expression. Supports +, -, *, /, %, ^, sqrt, etc.",
             {required("expression", stringParam("Math expression to evaluate (e.g. 2+3*4, sqrt(16))"))});
    return definition;
}

const QJsonObject& countWords() {
    static const QJsonObject definition =
        tool("count_words", "Count words, lines, and characters in a text string or file.",
             {optional("text", stringParam("Text to count (or use path for file)")),
              optional("path", stringParam("Path to file to count (alternative to text)"))});
    return definition;
}

const QJsonObject& extractUrls() {
    static const QJsonObject definition =
        tool("extract_urls", "Extract all URLs from a text string or file.",
             {optional("text", stringParam("Text to extract URLs from")),
              optional("path", stringParam("Path to file to extract URLs from"))});
    return definition;
}

const QJsonObject& jsonParse() {
    static const QJsonObject definition =
        tool("json_parse",
             "Parse JSON string and return formatted/validated output. Use to inspect JSON structure.",
             {required("json", stringParam("JSON string to parse"))});
    return definition;
}

const QJsonObject& yamlParse() {
    static const QJsonObject definition =
        tool("yaml_parse", "Parse YAML string. Uses Python yaml or ruby -r yaml if available.",
             {optional("yaml", stringParam("YAML string to parse")),
              optional("path", stringParam("Path to YAML file"))});
    return definition;
}

const QJsonObject& diffFiles() {
    static const QJsonObject definition =
        tool("diff_files", "Show diff between two files. Uses diff command.",
             {required("path_a", stringParam("First file path")),
              required("path_b", stringParam("Second file path"))});
    return definition;
}

const QJsonObject& fileHash() {
    static const QJsonObject definition =
        tool("file_hash", "Compute hash of a file (MD5 or SHA256).",
             {required("path", stringParam("Path to file")),
              optional("algorithm", stringParam("md5 or sha256 (default: sha256)"))});
    return definition;
}

const QJsonObject& backupFile() {
    static const QJsonObject definition =
        tool("backup_file", "Create a backup copy of a file with .bak or timestamp suffix.",
             {required("path", stringParam("Path to file to backup")),
              optional("suffix", stringParam("Backup suffix (default: .bak)"))});
    return definition;
}

const QJsonObject& hashString() {
    static const QJsonObject definition = tool(
        "hash_string", "Compute hash of a string (MD5, SHA256).",
        {required("text", stringParam("Text to hash")), optional("algorithm", stringParam("md5 or sha256"))});
    return definition;
}

const QJsonObject& base64Encode() {
    static const QJsonObject definition =
        tool("base64_encode",
             "Encode a string to Base64. Use for encoding credentials or binary-like data for APIs.",
             {required("text", stringParam("Text to encode"))});
    return definition;
}

const QJsonObject& base64Decode() {
    static const QJsonObject definition =
        tool("base64_decode", "Decode a Base64 string. Use to decode API responses or stored credentials.",
             {required("text", stringParam("Base64-encoded string to decode"))});
    return definition;
}

const QJsonObject& generateUuid() {
    static const QJsonObject definition =
        tool("generate_uuid", "Generate a UUID (Universally Unique Identifier).");
    return definition;
}

const QJsonObject& getFileType() {
    static const QJsonObject definition =
        tool("get_file_type", "Get file type/extension and MIME type if determinable.",
             {required("path", stringParam("Path to file"))});
    return definition;
}

const QJsonObject& detectLanguage() {
    static const QJsonObject definition =
        tool("detect_language", "Detect programming language of a file from extension and/or content.",
             {required("path", stringParam("Path to file"))});
    return definition;
}

const QJsonObject& regexReplace() {
    static const QJsonObject definition = tool(
        "regex_replace", "Find and replace using regular expressions across one or more files.",
        {required("path", stringParam("File or directory path")),
         required("pattern", stringParam("Regular expression pattern to match")),
         required("replacement", stringParam("Replacement string (supports capture groups $1, $2, etc.)")),
         optional("recursive", booleanParam("Search subdirectories (default false)")),
         optional("extensions", stringParam("File extensions to include (comma-separated)"))});
    return definition;
}

const QJsonObject& cronParse() {
    static const QJsonObject definition =
        tool("cron_parse", "Parse a cron expression and show the next N scheduled run times.",
             {required("expression", stringParam("Cron expression (e.g. '0 */2 * * *')")),
              optional("count", integerParam("Number of next run times to show (default 5)"))});
    return definition;
}

const QJsonObject& jsonSchemaValidate() {
    static const QJsonObject definition =
        tool("json_schema_validate", "Validate a JSON document against a JSON Schema.",
             {required("json", stringParam("JSON string or file path to validate")),
              required("schema", stringParam("JSON Schema string or file path"))});
    return definition;
}

} // namespace

std::span<const Definition> utilityTools() {
    static constexpr Definition definitions[] = {
        &getCurrentTime, &formatDate,   &calculate,    &countWords,         &extractUrls,
        &jsonParse,      &yamlParse,    &diffFiles,    &fileHash,           &backupFile,
        &hashString,     &base64Encode, &base64Decode, &generateUuid,       &getFileType,
        &detectLanguage, &regexReplace, &cronParse,    &jsonSchemaValidate,
    };
    return definitions;
}

} // namespace tolva::ToolDefinitions
