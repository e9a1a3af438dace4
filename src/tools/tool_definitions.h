#pragma once

#include "core/raw_enum.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <string_view>

namespace tolva {

// The built-in tools offered to the model, in function-tool form and in one fixed
// order, with the display category and icon each one has in the settings list.
// Everything here is constant: each value is built once, on first use, and shared
// read-only afterwards (first uses from several threads build it once).
namespace ToolDefinitions {

enum class ToolCategory {
    file,
    shell,
    clipboard,
    screen,
    web,
    code,
    git,
    database,
    image,
    apiDevOps,
    docker,
    browser,
    ai,
    cloud,
    apple,
    media,
    network,
    utilities,
};

// The category's label, which is also its stored form and its identity.
QString label(ToolCategory category);

// Tool name -> category. Tools without an entry are shown under utilities.
const QHash<QString, ToolCategory>& toolCategoryMap();

struct ToolDisplayInfo {
    QString name;
    QString icon; // a symbol name, a key of the icon map
    bool operator==(const ToolDisplayInfo&) const = default;
};

// The icon of a tool that has none of its own.
inline constexpr std::u16string_view kDefaultToolIcon = u"wrench.and.screwdriver";

// Every definition in catalogue order.
const QJsonArray& allTools();

// The tools the allowlist admits, in catalogue order, less those the user denied.
// No allowlist, or an empty one, sets no filter: stored presets and project
// configurations rely on an empty list meaning every tool. An allowlist that
// names no catalogue tool admits none, and the result may be empty; it is then
// sent as no tools, never widened to all. Allowlist entries are trimmed of spaces
// and tabs (not of line breaks); denylist entries are compared exactly. Names
// are case-sensitive.
QJsonArray toolsFiltered(const std::optional<QStringList>& allowlist, const QSet<QString>& userDenylist = {});

// One (name, icon) pair per tool, in catalogue order.
const QList<ToolDisplayInfo>& toolDisplayInfo();

// The pairs of toolDisplayInfo() shown under the category, in catalogue order.
QList<ToolDisplayInfo> toolsByCategory(ToolCategory category);

// The "name" inside a definition's "function" object, when it is a string.
std::optional<QString> toolName(const QJsonObject& definition);

// A tool's definition, built on first use.
using Definition = const QJsonObject& (*)();

// The definitions of each file of definitions/, by which the catalogue finds a
// tool's definition under the name in its row of the effect table.
std::span<const Definition> askUserLearningGoalTools();   // definitions/ask_user_learning_goal_tools.cpp
std::span<const Definition> browserAiCodeAnalysisTools(); // definitions/browser_ai_code_analysis_tools.cpp
std::span<const Definition>
clipboardAppScreenMediaTools();                          // definitions/clipboard_app_screen_media_tools.cpp
std::span<const Definition> containerDeploymentTools();  // definitions/container_deployment_tools.cpp
std::span<const Definition> databaseImageHttpEnvTools(); // definitions/database_image_http_env_tools.cpp
std::span<const Definition> fileTools();                 // definitions/file_tools.cpp
std::span<const Definition> gitTools();                  // definitions/git_tools.cpp
std::span<const Definition>
platformServiceNetworkClientTools(); // definitions/platform_service_network_client_tools.cpp
std::span<const Definition> shellProcessSystemTools(); // definitions/shell_process_system_tools.cpp
std::span<const Definition> utilityTools();            // definitions/utility_tools.cpp
std::span<const Definition> webBuildPackageTools();    // definitions/web_build_package_tools.cpp
std::span<const Definition>
xcodeSimulatorPackageAuditTools(); // definitions/xcode_simulator_package_audit_tools.cpp
// All of them, file after file; the catalogue holds those its rows name.
QList<Definition> allDefinitions();

} // namespace ToolDefinitions

template<> struct RawValues<ToolDefinitions::ToolCategory> {
    using C = ToolDefinitions::ToolCategory;
    static constexpr std::pair<C, std::u16string_view> table[] = {
        {C::file, u"File"},
        {C::shell, u"Shell"},
        {C::clipboard, u"Clipboard"},
        {C::screen, u"Screen"},
        {C::web, u"Web"},
        {C::code, u"Code"},
        {C::git, u"Git"},
        {C::database, u"Database"},
        {C::image, u"Image"},
        {C::apiDevOps, u"API & DevOps"},
        {C::docker, u"Docker & K8s"},
        {C::browser, u"Browser"},
        {C::ai, u"AI & Embeddings"},
        {C::cloud, u"Cloud Deploy"},
        {C::apple, u"Desktop Services"},
        {C::media, u"Media"},
        {C::network, u"Network"},
        {C::utilities, u"Utilities"},
    };
};

// Makes the catalogue above the one the provider layer sends when a request names
// no tools. Called once at start-up; calling it again changes nothing.
void installToolCatalogue();

} // namespace tolva
