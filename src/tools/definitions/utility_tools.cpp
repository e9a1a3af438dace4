#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

// Provisional one-sentence descriptions; the full texts and the remaining
// parameters of these tools are still to be written.

const QJsonObject& getCurrentTime() {
    static const QJsonObject definition = tool("get_current_time", "Get the current date and time.");
    return definition;
}

const QJsonObject& formatDate() {
    static const QJsonObject definition = tool("format_date", "Format a date.");
    return definition;
}

const QJsonObject& calculate() {
    static const QJsonObject definition = tool("calculate", "Evaluate an arithmetic expression.");
    return definition;
}

const QJsonObject& countWords() {
    static const QJsonObject definition =
        tool("count_words", "Count the words of an inline text or of a file.");
    return definition;
}

const QJsonObject& extractUrls() {
    static const QJsonObject definition =
        tool("extract_urls", "Extract the URLs from an inline text or from a file.");
    return definition;
}

const QJsonObject& jsonParse() {
    static const QJsonObject definition = tool("json_parse", "Parse a JSON text.");
    return definition;
}

const QJsonObject& yamlParse() {
    static const QJsonObject definition =
        tool("yaml_parse", "Parse YAML from an inline text or from a file.");
    return definition;
}

const QJsonObject& diffFiles() {
    static const QJsonObject definition = tool("diff_files", "Compare two files.");
    return definition;
}

const QJsonObject& fileHash() {
    static const QJsonObject definition = tool("file_hash", "Compute the hash of a file.");
    return definition;
}

const QJsonObject& backupFile() {
    static const QJsonObject definition = tool("backup_file", "Make a backup copy of a file.");
    return definition;
}

const QJsonObject& hashString() {
    static const QJsonObject definition = tool("hash_string", "Compute the hash of a string.");
    return definition;
}

const QJsonObject& base64Encode() {
    static const QJsonObject definition = tool("base64_encode", "Encode a string as Base64.");
    return definition;
}

const QJsonObject& base64Decode() {
    static const QJsonObject definition = tool("base64_decode", "Decode a Base64 string.");
    return definition;
}

const QJsonObject& generateUuid() {
    static const QJsonObject definition = tool("generate_uuid", "Generate a UUID.");
    return definition;
}

const QJsonObject& getFileType() {
    static const QJsonObject definition = tool("get_file_type", "Tell the type of a file.");
    return definition;
}

const QJsonObject& detectLanguage() {
    static const QJsonObject definition = tool("detect_language", "Tell the programming language of a file.");
    return definition;
}

const QJsonObject& regexReplace() {
    static const QJsonObject definition =
        tool("regex_replace", "Replace the matches of a regular expression in a file or across a directory.");
    return definition;
}

const QJsonObject& cronParse() {
    static const QJsonObject definition = tool("cron_parse", "Explain a cron expression.");
    return definition;
}

const QJsonObject& jsonSchemaValidate() {
    static const QJsonObject definition =
        tool("json_schema_validate", "Validate a JSON document against a JSON Schema.");
    return definition;
}

} // namespace tolva::ToolDefinitions
