#include "tools/tool_effects.h"

#include <QHash>

#include <algorithm>

namespace tolva::ToolEffects {

namespace {

constexpr Effect R = Effect::readOnly;
constexpr Effect C = Effect::changing;

// One line per catalogue tool, in catalogue order. When in doubt a tool is
// changing: a needless approval costs a click, a missing one an unasked action.
constexpr Entry kTable[] = {
    // files and folders
    {u"read_file", R},
    {u"batch_read_files", R},
    {u"write_file", C},
    {u"edit_file", C},
    {u"create_file", C},
    {u"delete_file", C},
    {u"move_file", C},
    {u"copy_file", C},
    {u"file_info", R},
    {u"path_exists", R},
    {u"count_lines", R},
    {u"list_directory", R},
    {u"tree_view", R},
    {u"search_files", R},
    {u"grep_search", R},
    {u"find_and_replace", C},
    {u"append_file", C},
    {u"create_directory", C},
    {u"compress_files", C},
    {u"extract_archive", C},
    // shell and processes: a command can do anything
    {u"run_command", C},
    {u"run_background", C},
    {u"kill_process", C},
    {u"which", R},
    {u"system_run", C},
    {u"system_notify", R},
    {u"get_env", R},
    {u"get_cwd", R},
    {u"list_env", R},
    {u"list_processes", R},
    {u"disk_usage", R},
    // clipboard, applications, screen
    {u"clipboard_read", R},
    {u"clipboard_write", C},
    {u"open_url", C},
    {u"open_app", C},
    {u"screen_snapshot", R},
    {u"screen_record", R},
    {u"camera_snap", R},
    {u"window_list", R},
    {u"window_snapshot", R},
    // web
    {u"web_search", R},
    {u"read_url", R},
    {u"fetch_json", R},
    {u"download_file", C},
    {u"view_code_outline", R},
    // build and packages: builds, tests and linters run project code
    {u"run_build", C},
    {u"run_format", C},
    {u"get_package_deps", R},
    {u"npm_install", C},
    {u"pip_install", C},
    {u"cargo_add", C},
    {u"run_linter", C},
    {u"run_tests", C},
    // git
    {u"git_status", R},
    {u"git_log", R},
    {u"git_diff", R},
    {u"git_branch", R},
    {u"git_show", R},
    {u"git_add", C},
    {u"git_commit", C},
    {u"git_stash", C},
    {u"git_checkout", C},
    {u"git_push", C},
    {u"git_pull", C},
    {u"get_system_info", R},
    {u"list_network_interfaces", R},
    // databases take any statement, images are written
    {u"sqlite_query", C},
    {u"sqlite_schema", R},
    {u"sqlite_tables", R},
    {u"image_info", R},
    {u"image_resize", C},
    {u"image_convert", C},
    {u"http_request", C},
    {u"read_env_file", R},
    {u"write_env_file", C},
    {u"docker_ps", R},
    {u"docker_images", R},
    // date, text and data utilities
    {u"get_current_time", R},
    {u"format_date", R},
    {u"calculate", R},
    {u"count_words", R},
    {u"extract_urls", R},
    {u"json_parse", R},
    {u"yaml_parse", R},
    {u"diff_files", R},
    {u"file_hash", R},
    {u"backup_file", C},
    {u"git_remote", R},
    {u"git_tag", R},
    {u"git_reset", C},
    {u"ping_host", R},
    {u"resolve_dns", R},
    {u"hash_string", R},
    {u"base64_encode", R},
    {u"base64_decode", R},
    {u"generate_uuid", R},
    {u"get_file_type", R},
    {u"detect_language", R},
    {u"get_process_info", R},
    // containers, clusters, deployments
    {u"docker_run", C},
    {u"docker_build", C},
    {u"docker_logs", R},
    {u"docker_compose_up", C},
    {u"docker_compose_down", C},
    {u"kubectl_get", R},
    {u"kubectl_apply", C},
    // browser: opening and scripting a page act on it, a screenshot is written
    {u"browser_open", C},
    {u"browser_screenshot", C},
    {u"browser_evaluate", C},
    {u"generate_embeddings", R},
    {u"semantic_search", R},
    {u"summarize_text", R},
    {u"vercel_deploy", C},
    {u"vercel_logs", R},
    {u"netlify_deploy", C},
    {u"fly_deploy", C},
    {u"regex_replace", C},
    {u"port_scan", R},
    {u"ssl_check", R},
    {u"cron_parse", R},
    {u"json_schema_validate", R},
    // code analysis; the type check builds the project
    {u"ast_parse", R},
    {u"find_references", R},
    {u"type_check", C},
    {u"dependency_graph", R},
    {u"code_complexity", R},
    // platform services; reading a keychain item hands a secret to the model,
    // which an unattended run must not do unasked
    {u"spotlight_search", R},
    {u"keychain_read", C},
    {u"keychain_store", C},
    {u"calendar_events", C},
    {u"reminders_list", C},
    {u"contacts_search", R},
    {u"speech_transcribe", R},
    {u"ocr_extract", R},
    {u"image_classify", R},
    {u"shortcuts_run", C},
    {u"system_appearance", C},
    // vendor toolchain: formatters and linters may rewrite, package commands fetch
    {u"xcodebuild", C},
    {u"xcrun_simctl", C},
    {u"swift_format", C},
    {u"swift_lint", C},
    {u"swift_package", C},
    // media and network clients
    {u"pdf_extract", R},
    {u"tts_speak", C},
    {u"qr_generate", C},
    {u"websocket_send", C},
    {u"graphql_query", C},
    {u"bonjour_discover", R},
    // documentation, diagnostics, audits
    {u"apple_docs_search", R},
    {u"lsp_diagnostics", R},
    {u"accessibility_audit", R},
    {u"localization_audit", R},
    {u"spm_resolve", C},
    {u"app_store_checklist", R},
    // asking the user, and the agent's own memory and goals
    {u"ask_user", R},
    {u"record_lesson", C},
    {u"remember", C},
    {u"reflect", C},
    {u"propose_skill", C},
    {u"add_goal", C},
};

const QHash<QStringView, Effect>& effectsByName() {
    static const QHash<QStringView, Effect> byName = [] {
        QHash<QStringView, Effect> map;
        map.reserve(std::size(kTable));
        for (const Entry& entry : kTable) {
            map.insert(QStringView(entry.name.data(), qsizetype(entry.name.size())), entry.effect);
        }
        return map;
    }();
    return byName;
}

} // namespace

std::span<const Entry> table() {
    return kTable;
}

Effect effect(QStringView name) {
    return effectsByName().value(name, Effect::changing);
}

const QSet<QString>& mutatingToolNames() {
    static const QSet<QString> names{
        QStringLiteral("create_file"),      QStringLiteral("write_file"),   QStringLiteral("edit_file"),
        QStringLiteral("append_file"),      QStringLiteral("delete_file"),  QStringLiteral("create_directory"),
        QStringLiteral("find_and_replace"), QStringLiteral("git_add"),      QStringLiteral("git_commit"),
        QStringLiteral("git_push"),         QStringLiteral("write_env_file"), QStringLiteral("npm_install"),
        QStringLiteral("pip_install"),      QStringLiteral("cargo_add"),    QStringLiteral("docker_run"),
        QStringLiteral("docker_build"),     QStringLiteral("propose_skill"), QStringLiteral("add_goal"),
    };
    return names;
}

bool sendsOffMachine(QStringView name) {
    static constexpr std::u16string_view outbound[] = {
        u"web_search", u"read_url",  u"fetch_json",  u"ping_host",   u"resolve_dns",
        u"ssl_check",  u"port_scan", u"vercel_logs", u"kubectl_get", u"apple_docs_search",
    };
    const std::u16string_view wanted(name.utf16(), std::size_t(name.size()));
    return std::ranges::find(outbound, wanted) != std::end(outbound);
}

} // namespace tolva::ToolEffects
