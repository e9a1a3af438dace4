#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

// Provisional one-sentence descriptions; the full texts and the remaining
// parameters of these tools are still to be written.

const QJsonObject& sqliteQuery() {
    static const QJsonObject definition =
        tool("sqlite_query", "Run a SELECT statement on a SQLite database file.");
    return definition;
}

const QJsonObject& sqliteSchema() {
    static const QJsonObject definition = tool("sqlite_schema", "Show the schema of a SQLite database file.");
    return definition;
}

const QJsonObject& sqliteTables() {
    static const QJsonObject definition = tool("sqlite_tables", "List the tables of a SQLite database file.");
    return definition;
}

const QJsonObject& imageInfo() {
    static const QJsonObject definition = tool("image_info", "Show information about an image file.");
    return definition;
}

const QJsonObject& imageResize() {
    static const QJsonObject definition =
        tool("image_resize",
             "Resize an image file, proportionally by a maximum width or height or to exact dimensions.");
    return definition;
}

const QJsonObject& imageConvert() {
    static const QJsonObject definition = tool("image_convert", "Convert an image file to another format.");
    return definition;
}

const QJsonObject& httpRequest() {
    static const QJsonObject definition =
        tool("http_request", "Send an HTTP request, for example to a REST interface.",
             {optional("headers", objectParam("Extra request headers as a key-value object"))});
    return definition;
}

const QJsonObject& readEnvFile() {
    static const QJsonObject definition = tool("read_env_file", "Read the variables of a .env file.");
    return definition;
}

const QJsonObject& writeEnvFile() {
    static const QJsonObject definition =
        tool("write_env_file", "Write variables to a .env file.",
             {optional("vars", objectParam("Variables to write as a key-value object"))});
    return definition;
}

} // namespace tolva::ToolDefinitions
