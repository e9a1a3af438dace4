#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

namespace {

const QJsonObject& sqliteQuery() {
    static const QJsonObject definition =
        tool("sqlite_query",
             "Execute a SQL query on an SQLite database file. Returns results as CSV. Use SELECT queries "
             "only; for schema inspection use sqlite_schema or sqlite_tables.",
             {required("path", stringParam("Path to the .db or .sqlite file")),
              required("query", stringParam("SQL SELECT query to execute"))});
    return definition;
}

const QJsonObject& sqliteSchema() {
    static const QJsonObject definition = tool(
        "sqlite_schema",
        "Get the schema (CREATE TABLE statements) of an SQLite database. Optionally filter by table name.",
        {required("path", stringParam("Path to the .db or .sqlite file")),
         optional("table", stringParam("Optional: filter to a specific table"))});
    return definition;
}

const QJsonObject& sqliteTables() {
    static const QJsonObject definition =
        tool("sqlite_tables", "List all tables in an SQLite database. Returns table names.",
             {required("path", stringParam("Path to the .db or .sqlite file"))});
    return definition;
}

const QJsonObject& imageInfo() {
    static const QJsonObject definition = tool("image_info",
                                               "Get metadata for an image file: dimensions, format, file "
                                               "size. Supports PNG, JPEG, GIF, HEIC, WebP, etc.",
                                               {required("path", stringParam("Path to the image file"))});
    return definition;
}

const QJsonObject& imageResize() {
    static const QJsonObject definition =
        tool("image_resize",
             "Resize an image. Creates a new file or overwrites. Specify max width or height to scale "
             "proportionally, or both for exact dimensions. macOS only.",
             {required("path", stringParam("Path to the image file")),
              optional("output_path", stringParam("Output path (default: overwrites input)")),
              optional("max_width", integerParam("Max width in pixels (scale proportionally)")),
              optional("max_height", integerParam("Max height in pixels (scale proportionally)")),
              optional("width", integerParam("Exact width (with height for exact resize)")),
              optional("height", integerParam("Exact height (with width for exact resize)"))});
    return definition;
}

const QJsonObject& imageConvert() {
    static const QJsonObject definition = tool(
        "image_convert", "Convert an image to another format (e.g. PNG to JPEG, HEIC to PNG). macOS only.",
        {required("path", stringParam("Path to the source image")),
         required("output_path", stringParam("Output path with desired extension (e.g. .jpg, .png)")),
         optional("quality", numberParam("JPEG quality 0-1 (default 0.9)"))});
    return definition;
}

const QJsonObject& httpRequest() {
    static const QJsonObject definition =
        tool("http_request",
             "Make an HTTP request (GET, POST, PUT, PATCH, DELETE). Returns response body and status code. "
             "Use for REST APIs.",
             {required("url", stringParam("The URL to request")),
              optional("method", stringParam("HTTP method: GET, POST, PUT, PATCH, DELETE (default: GET)")),
              optional("headers", objectParam("Optional headers as key-value object")),
              optional("body", stringParam("Optional request body (for POST/PUT/PATCH)"))});
    return definition;
}

const QJsonObject& readEnvFile() {
    static const QJsonObject definition =
        tool("read_env_file", "Read a .env file and return key-value pairs. Handles KEY=value format.",
             {optional("path", stringParam("Path to .env file (default: .env in working directory)"))});
    return definition;
}

const QJsonObject& writeEnvFile() {
    static const QJsonObject definition =
        tool("write_env_file",
             "Write or update a .env file. Merges with existing or creates new. Keys are uppercased.",
             {required("path", stringParam("Path to .env file")),
              required("vars", objectParam("Key-value pairs to write"))});
    return definition;
}

} // namespace

std::span<const Definition> databaseImageHttpEnvTools() {
    static constexpr Definition definitions[] = {
        &sqliteQuery,  &sqliteSchema, &sqliteTables, &imageInfo,    &imageResize,
        &imageConvert, &httpRequest,  &readEnvFile,  &writeEnvFile,
    };
    return definitions;
}

} // namespace tolva::ToolDefinitions
