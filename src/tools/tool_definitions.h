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

// One accessor per tool; the program reads them through allTools().
// File and directory tools (definitions/file_tools.cpp)
const QJsonObject& readFile();
const QJsonObject& batchReadFiles();
const QJsonObject& writeFile();
const QJsonObject& editFile();
const QJsonObject& createFile();
const QJsonObject& deleteFile();
const QJsonObject& moveFile();
const QJsonObject& copyFile();
const QJsonObject& fileInfo();
const QJsonObject& pathExists();
const QJsonObject& countLines();
const QJsonObject& listDirectory();
const QJsonObject& treeView();
const QJsonObject& searchFiles();
const QJsonObject& grepSearch();
const QJsonObject& findAndReplace();
const QJsonObject& appendFile();
const QJsonObject& createDirectory();
const QJsonObject& compressFiles();
const QJsonObject& extractArchive();

// Web, build and package tools (definitions/web_build_package_tools.cpp)
const QJsonObject& webSearch();
const QJsonObject& readURL();
const QJsonObject& fetchJson();
const QJsonObject& downloadFile();
const QJsonObject& viewCodeOutline();
const QJsonObject& runBuild();
const QJsonObject& runFormat();
const QJsonObject& getPackageDeps();
const QJsonObject& npmInstall();
const QJsonObject& pipInstall();
const QJsonObject& cargoAdd();
const QJsonObject& runLinter();
const QJsonObject& runTests();

// Git tools (definitions/git_tools.cpp)
const QJsonObject& gitStatus();
const QJsonObject& gitLog();
const QJsonObject& gitDiff();
const QJsonObject& gitBranch();
const QJsonObject& gitShow();
const QJsonObject& gitAdd();
const QJsonObject& gitCommit();
const QJsonObject& gitStash();
const QJsonObject& gitCheckout();
const QJsonObject& gitPush();
const QJsonObject& gitPull();
const QJsonObject& gitRemote();
const QJsonObject& gitTag();
const QJsonObject& gitReset();

// Database, image, HTTP and environment-file tools (definitions/database_image_http_env_tools.cpp)
const QJsonObject& sqliteQuery();
const QJsonObject& sqliteSchema();
const QJsonObject& sqliteTables();
const QJsonObject& imageInfo();
const QJsonObject& imageResize();
const QJsonObject& imageConvert();
const QJsonObject& httpRequest();
const QJsonObject& readEnvFile();
const QJsonObject& writeEnvFile();

// Container, Kubernetes and deployment tools (definitions/container_deployment_tools.cpp)
const QJsonObject& dockerPs();
const QJsonObject& dockerImages();
const QJsonObject& dockerRun();
const QJsonObject& dockerBuild();
const QJsonObject& dockerLogs();
const QJsonObject& dockerComposeUp();
const QJsonObject& dockerComposeDown();
const QJsonObject& kubectlGet();
const QJsonObject& kubectlApply();
const QJsonObject& vercelDeploy();
const QJsonObject& vercelLogs();
const QJsonObject& netlifyDeploy();
const QJsonObject& flyDeploy();

// Browser, AI and code-analysis tools (definitions/browser_ai_code_analysis_tools.cpp)
const QJsonObject& browserOpen();
const QJsonObject& browserScreenshot();
const QJsonObject& browserEvaluate();
const QJsonObject& generateEmbeddings();
const QJsonObject& semanticSearch();
const QJsonObject& summarizeText();
const QJsonObject& astParse();
const QJsonObject& findReferences();
const QJsonObject& typeCheck();
const QJsonObject& dependencyGraph();
const QJsonObject& codeComplexity();

// Shell, process, system and network-check tools (definitions/shell_process_system_tools.cpp)
const QJsonObject& runCommand();
const QJsonObject& runBackground();
const QJsonObject& killProcess();
const QJsonObject& which();
const QJsonObject& systemRun();
const QJsonObject& systemNotify();
const QJsonObject& getEnv();
const QJsonObject& getCwd();
const QJsonObject& listEnv();
const QJsonObject& listProcesses();
const QJsonObject& diskUsage();
const QJsonObject& getSystemInfo();
const QJsonObject& listNetworkInterfaces();
const QJsonObject& pingHost();
const QJsonObject& resolveDns();
const QJsonObject& getProcessInfo();
const QJsonObject& portScan();
const QJsonObject& sslCheck();

// Clipboard, app, screen and media tools (definitions/clipboard_app_screen_media_tools.cpp)
const QJsonObject& clipboardRead();
const QJsonObject& clipboardWrite();
const QJsonObject& openURL();
const QJsonObject& openApp();
const QJsonObject& screenSnapshot();
const QJsonObject& screenRecord();
const QJsonObject& cameraSnap();
const QJsonObject& windowList();
const QJsonObject& windowSnapshot();
const QJsonObject& pdfExtract();
const QJsonObject& ttsSpeak();
const QJsonObject& qrGenerate();

// Date, text and data utility tools (definitions/utility_tools.cpp)
const QJsonObject& getCurrentTime();
const QJsonObject& formatDate();
const QJsonObject& calculate();
const QJsonObject& countWords();
const QJsonObject& extractUrls();
const QJsonObject& jsonParse();
const QJsonObject& yamlParse();
const QJsonObject& diffFiles();
const QJsonObject& fileHash();
const QJsonObject& backupFile();
const QJsonObject& hashString();
const QJsonObject& base64Encode();
const QJsonObject& base64Decode();
const QJsonObject& generateUuid();
const QJsonObject& getFileType();
const QJsonObject& detectLanguage();
const QJsonObject& regexReplace();
const QJsonObject& cronParse();
const QJsonObject& jsonSchemaValidate();

// Platform service and network-client tools (definitions/platform_service_network_client_tools.cpp)
const QJsonObject& spotlightSearch();
const QJsonObject& keychainRead();
const QJsonObject& keychainStore();
const QJsonObject& calendarEvents();
const QJsonObject& remindersList();
const QJsonObject& contactsSearch();
const QJsonObject& speechTranscribe();
const QJsonObject& ocrExtract();
const QJsonObject& imageClassify();
const QJsonObject& shortcutsRun();
const QJsonObject& systemAppearance();
const QJsonObject& websocketSend();
const QJsonObject& graphqlQuery();
const QJsonObject& bonjourDiscover();

// Xcode, simulator, package and project-audit tools (definitions/xcode_simulator_package_audit_tools.cpp)
const QJsonObject& xcodebuildTool();
const QJsonObject& xcrunSimctl();
const QJsonObject& swiftFormatTool();
const QJsonObject& swiftLintTool();
const QJsonObject& swiftPackageTool();
const QJsonObject& appleDocsSearch();
const QJsonObject& lspDiagnostics();
const QJsonObject& accessibilityAudit();
const QJsonObject& localizationAudit();
const QJsonObject& spmResolve();
const QJsonObject& appStoreChecklist();

// Ask-user, learning and goal tools (definitions/ask_user_learning_goal_tools.cpp)
const QJsonObject& askUser();
const QJsonObject& recordLesson();
const QJsonObject& rememberTool();
const QJsonObject& reflectTool();
const QJsonObject& proposeSkill();
const QJsonObject& addGoal();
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
