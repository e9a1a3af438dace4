#include "os/program_paths.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "tools/tool_definitions.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryFile>
#include <algorithm>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// The fixed order in which every run offers the tools; providers and users see
// the catalogue in this order, so a moved or renamed tool must show here.
// Five names per row: row n holds positions 5n-4 to 5n.
// clang-format off
constexpr const char* kCatalogueOrder[] = {
    "read_file", "batch_read_files", "write_file", "edit_file", "create_file",
    "delete_file", "move_file", "copy_file", "file_info", "path_exists",
    "count_lines", "list_directory", "tree_view", "search_files", "grep_search",
    "find_and_replace", "append_file", "create_directory", "compress_files", "extract_archive",
    "run_command", "run_background", "kill_process", "which", "system_run",
    "system_notify", "get_env", "get_cwd", "list_env", "list_processes",
    "disk_usage", "clipboard_read", "clipboard_write", "open_url", "open_app",
    "screen_snapshot", "screen_record", "camera_snap", "window_list", "window_snapshot",
    "web_search", "read_url", "fetch_json", "download_file", "view_code_outline",
    "run_build", "run_format", "get_package_deps", "npm_install", "pip_install",
    "cargo_add", "run_linter", "run_tests", "git_status", "git_log",
    "git_diff", "git_branch", "git_show", "git_add", "git_commit",
    "git_stash", "git_checkout", "git_push", "git_pull", "get_system_info",
    "list_network_interfaces", "sqlite_query", "sqlite_schema", "sqlite_tables", "image_info",
    "image_resize", "image_convert", "http_request", "read_env_file", "write_env_file",
    "docker_ps", "docker_images", "get_current_time", "format_date", "calculate",
    "count_words", "extract_urls", "json_parse", "yaml_parse", "diff_files",
    "file_hash", "backup_file", "git_remote", "git_tag", "git_reset",
    "ping_host", "resolve_dns", "hash_string", "base64_encode", "base64_decode",
    "generate_uuid", "get_file_type", "detect_language", "get_process_info", "docker_run",
    "docker_build", "docker_logs", "docker_compose_up", "docker_compose_down", "kubectl_get",
    "kubectl_apply", "browser_open", "browser_screenshot", "browser_evaluate", "generate_embeddings",
    "semantic_search", "summarize_text", "vercel_deploy", "vercel_logs", "netlify_deploy",
    "fly_deploy", "regex_replace", "port_scan", "ssl_check", "cron_parse",
    "json_schema_validate", "ast_parse", "find_references", "type_check", "dependency_graph",
    "code_complexity", "spotlight_search", "keychain_read", "keychain_store", "calendar_events",
    "reminders_list", "contacts_search", "speech_transcribe", "ocr_extract", "image_classify",
    "shortcuts_run", "system_appearance", "xcodebuild", "xcrun_simctl", "swift_format",
    "swift_lint", "swift_package", "pdf_extract", "tts_speak", "qr_generate",
    "websocket_send", "graphql_query", "bonjour_discover", "apple_docs_search", "lsp_diagnostics",
    "accessibility_audit", "localization_audit", "spm_resolve", "app_store_checklist", "ask_user",
    "record_lesson", "remember", "reflect", "propose_skill", "add_goal",
};
// clang-format on

QJsonObject functionOf(const QJsonValue& tool) {
    return tool[QLatin1StringView("function")].toObject();
}

QString nameOf(const QJsonValue& tool) {
    return functionOf(tool)[QLatin1StringView("name")].toString();
}

QJsonObject parametersOf(const QJsonValue& tool) {
    return functionOf(tool)[QLatin1StringView("parameters")].toObject();
}

// What a walk over every object schema of the catalogue (each tool's parameters
// and the item schemas of arrays of objects) finds.
struct SchemaCensus {
    QHash<QString, int> parameterTypes; // top-level parameters only
    int toolsWithoutParameters = 0;
    int toolsWithoutRequired = 0;
    int mostParameters = 0;
    QStringList undeclaredRequired; // "<where>: <name>"
};

void checkRequiredAreDeclared(const QString& where, const QJsonObject& schema, SchemaCensus& census) {
    const QJsonObject properties = schema[QLatin1StringView("properties")].toObject();
    for (const QJsonValue& name : schema[QLatin1StringView("required")].toArray()) {
        if (!properties.contains(name.toString())) {
            census.undeclaredRequired.append(where + QStringLiteral(": ") + name.toString());
        }
    }
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const QJsonObject items = it.value()[QLatin1StringView("items")].toObject();
        if (items[QLatin1StringView("type")] == QJsonValue(QStringLiteral("object"))) {
            checkRequiredAreDeclared(where + u'.' + it.key(), items, census);
        }
    }
}

SchemaCensus takeCensus(const QJsonArray& tools) {
    SchemaCensus census;
    for (const QJsonValue& tool : tools) {
        const QJsonObject parameters = parametersOf(tool);
        const QJsonObject properties = parameters[QLatin1StringView("properties")].toObject();
        for (const QJsonValue& property : properties) {
            ++census.parameterTypes[property[QLatin1StringView("type")].toString()];
        }
        census.toolsWithoutParameters += properties.isEmpty() ? 1 : 0;
        census.toolsWithoutRequired += parameters[QLatin1StringView("required")].toArray().isEmpty() ? 1 : 0;
        census.mostParameters = std::max(census.mostParameters, int(properties.size()));
        checkRequiredAreDeclared(nameOf(tool), parameters, census);
    }
    return census;
}

TEST(ToolCatalogueTest, HoldsEveryToolOnceInTheFixedOrder) {
    QStringList expected;
    for (const char* name : kCatalogueOrder) {
        expected.append(QString::fromLatin1(name));
    }
    ASSERT_EQ(expected.size(), 160);
    ASSERT_EQ(QSet<QString>(expected.begin(), expected.end()).size(), 160)
        << "the expected list repeats a name";

    QStringList actual;
    for (const QJsonValue& tool : ToolDefinitions::allTools()) {
        actual.append(nameOf(tool));
    }
    EXPECT_EQ(actual, expected);
}

TEST(ToolCatalogueTest, ParameterSchemasAddUpAndDeclareWhatTheyRequire) {
    const SchemaCensus census = takeCensus(ToolDefinitions::allTools());

    EXPECT_EQ(census.undeclaredRequired, QStringList{});
    // A parameter given the wrong JSON type, or one lost or added, shows here.
    const QHash<QString, int> types{
        {QStringLiteral("string"), 258}, {QStringLiteral("integer"), 38}, {QStringLiteral("boolean"), 28},
        {QStringLiteral("array"), 8},    {QStringLiteral("object"), 4},   {QStringLiteral("number"), 2},
    };
    EXPECT_EQ(census.parameterTypes, types);
    EXPECT_EQ(census.toolsWithoutParameters, 10);
    EXPECT_EQ(census.toolsWithoutRequired, 42);
    EXPECT_EQ(census.mostParameters, 7);
}

TEST(ToolCatalogueTest, EveryParameterSchemaIsValidAgainstTheMetaSchemas) {
    // The Debian interpreter is the one the python3-jsonschema package serves; a
    // python3 earlier on PATH (a version manager's) may lack it.
    const std::optional<QString> python = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
                                              ? std::optional(QStringLiteral("/usr/bin/python3"))
                                              : ProgramPaths::shared().resolve(QStringLiteral("python3"));
    ASSERT_TRUE(python.has_value()) << "python3 is not installed (scripts/setup installs it)";

    QJsonObject schemas;
    for (const QJsonValue& tool : ToolDefinitions::allTools()) {
        schemas.insert(nameOf(tool), parametersOf(tool));
    }
    ASSERT_EQ(schemas.size(), 160);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QJsonDocument(schemas).toJson(QJsonDocument::Compact));
    file.close();

    // Providers read the schemas under different drafts, so both must accept
    // them. Each schema must also be usable: a call that gives exactly the
    // required parameters, each of its declared type, is valid, and one that gives
    // a required parameter as null is not. Prints one line per fault, then the
    // number checked.
    const QString script = QStringLiteral(R"(import json, sys, jsonschema
def sample(schema):
    if 'enum' in schema:
        return schema['enum'][0]
    kind = schema.get('type')
    if kind == 'object':
        return {key: sample(schema['properties'][key]) for key in schema.get('required', [])}
    if kind == 'array':
        return [sample(schema['items'])] if 'items' in schema else []
    return {'string': 'x', 'integer': 1, 'number': 0.5, 'boolean': True}[kind]
schemas = json.load(open(sys.argv[1]))
for name, schema in schemas.items():
    for validator in (jsonschema.Draft7Validator, jsonschema.Draft202012Validator):
        try:
            validator.check_schema(schema)
        except jsonschema.exceptions.SchemaError as error:
            print(name + ' (' + validator.__name__ + '): ' + error.message)
            continue
        instance = sample(schema)
        for error in validator(schema).iter_errors(instance):
            print(name + ' rejects its own required parameters: ' + error.message)
        for key in schema.get('required', []):
            if validator(schema).is_valid(dict(instance, **{key: None})):
                print(name + ' accepts null for ' + key)
print('checked', len(schemas))
)");
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(*python, {QStringLiteral("-c"), script, file.fileName()});
    ASSERT_TRUE(process.waitForFinished(test::hangBoundMs()));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    ASSERT_EQ(process.exitCode(), 0) << QString::fromUtf8(process.readAllStandardError()).toStdString()
                                     << "(python3-jsonschema is installed by scripts/setup)";
    EXPECT_EQ(output, QStringLiteral("checked 160\n"));
}

} // namespace
} // namespace tolva
