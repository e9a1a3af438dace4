#include "tools/tool_definitions.h"

#include "providers/tool_catalogue_source.h"

#include <QChar>
#include <QJsonValue>
#include <iterator>

namespace tolva::ToolDefinitions {

namespace {

// One row per tool in catalogue order: where its definition comes from, the
// category it is listed under (none for the tools shown under utilities without
// belonging there) and its own icon, if it has one.
struct CatalogueEntry {
    const QJsonObject& (*definition)();
    std::optional<ToolCategory> category;
    const char16_t* icon;
};

constexpr CatalogueEntry kCatalogue[] = {
    {&readFile, ToolCategory::file, u"doc.text"},
    {&batchReadFiles, ToolCategory::file, u"doc.on.doc"},
    {&writeFile, ToolCategory::file, u"pencil"},
    {&editFile, ToolCategory::file, u"square.and.pencil"},
    {&createFile, ToolCategory::file, u"doc.badge.plus"},
    {&deleteFile, ToolCategory::file, u"trash"},
    {&moveFile, ToolCategory::file, u"arrow.right.doc"},
    {&copyFile, ToolCategory::file, u"doc.on.doc.fill"},
    {&fileInfo, ToolCategory::file, u"info.circle"},
    {&pathExists, ToolCategory::file, u"questionmark.folder"},
    {&countLines, ToolCategory::file, u"list.number"},
    {&listDirectory, ToolCategory::file, u"folder"},
    {&treeView, ToolCategory::file, u"list.bullet.indent"},
    {&searchFiles, ToolCategory::file, u"magnifyingglass"},
    {&grepSearch, ToolCategory::file, u"text.magnifyingglass"},
    {&findAndReplace, ToolCategory::file, u"arrow.left.arrow.right"},
    {&appendFile, ToolCategory::file, u"plus.doc"},
    {&createDirectory, ToolCategory::file, u"folder.badge.plus"},
    {&compressFiles, ToolCategory::file, u"arrow.down.doc.zip"},
    {&extractArchive, ToolCategory::file, u"arrow.up.doc"},
    {&runCommand, ToolCategory::shell, u"terminal"},
    {&runBackground, ToolCategory::shell, u"play.circle"},
    {&killProcess, ToolCategory::shell, u"stop.circle"},
    {&which, ToolCategory::shell, u"magnifyingglass"},
    {&systemRun, ToolCategory::shell, u"terminal.fill"},
    {&systemNotify, ToolCategory::shell, u"bell.fill"},
    {&getEnv, ToolCategory::shell, u"leaf.arrow.circlepath"},
    {&getCwd, ToolCategory::shell, u"folder"},
    {&listEnv, ToolCategory::shell, u"list.bullet.rectangle.fill"},
    {&listProcesses, ToolCategory::shell, u"list.bullet.rectangle"},
    {&diskUsage, ToolCategory::shell, u"internaldrive"},
    {&clipboardRead, ToolCategory::clipboard, u"doc.on.clipboard"},
    {&clipboardWrite, ToolCategory::clipboard, u"doc.on.clipboard.fill"},
    {&openURL, ToolCategory::clipboard, u"link"},
    {&openApp, ToolCategory::clipboard, u"app.badge"},
    {&screenSnapshot, ToolCategory::screen, u"rectangle.dashed.badge.record"},
    {&screenRecord, ToolCategory::screen, u"record.circle"},
    {&cameraSnap, ToolCategory::screen, u"camera.fill"},
    {&windowList, ToolCategory::screen, u"list.bullet.rectangle"},
    {&windowSnapshot, ToolCategory::screen, u"macwindow"},
    {&webSearch, ToolCategory::web, u"globe"},
    {&readURL, ToolCategory::web, u"link"},
    {&fetchJson, ToolCategory::web, u"doc.text.magnifyingglass"},
    {&downloadFile, ToolCategory::web, u"arrow.down.doc"},
    {&viewCodeOutline, ToolCategory::code, u"chevron.left.forwardslash.chevron.right"},
    {&runBuild, ToolCategory::code, u"hammer.fill"},
    {&runFormat, ToolCategory::code, u"doc.richtext"},
    {&getPackageDeps, ToolCategory::code, u"shippingbox"},
    {&npmInstall, ToolCategory::code, u"square.stack.3d.up"},
    {&pipInstall, ToolCategory::code, u"rectangle.stack"},
    {&cargoAdd, ToolCategory::code, u"plus.rectangle.on.folder"},
    {&runLinter, ToolCategory::code, u"checkmark.seal"},
    {&runTests, ToolCategory::code, u"checkmark.circle"},
    {&gitStatus, ToolCategory::git, u"vault"},
    {&gitLog, ToolCategory::git, u"clock.arrow.circlepath"},
    {&gitDiff, ToolCategory::git, u"doc.diff"},
    {&gitBranch, ToolCategory::git, u"branch"},
    {&gitShow, ToolCategory::git, u"eye"},
    {&gitAdd, ToolCategory::git, u"plus.circle"},
    {&gitCommit, ToolCategory::git, u"checkmark.circle.fill"},
    {&gitStash, ToolCategory::git, u"tray.full"},
    {&gitCheckout, ToolCategory::git, u"arrow.triangle.branch"},
    {&gitPush, ToolCategory::git, u"square.and.arrow.up"},
    {&gitPull, ToolCategory::git, u"square.and.arrow.down"},
    {&getSystemInfo, ToolCategory::shell, u"info.circle.fill"},
    {&listNetworkInterfaces, ToolCategory::shell, u"network"},
    {&sqliteQuery, ToolCategory::database, u"cylinder.split.1x2"},
    {&sqliteSchema, ToolCategory::database, u"list.bullet.rectangle"},
    {&sqliteTables, ToolCategory::database, u"tablecells"},
    {&imageInfo, ToolCategory::image, u"photo"},
    {&imageResize, ToolCategory::image, u"arrow.up.left.and.arrow.down.right"},
    {&imageConvert, ToolCategory::image, u"photo.on.rectangle.angled"},
    {&httpRequest, ToolCategory::apiDevOps, u"arrow.triangle.2.circlepath"},
    {&readEnvFile, ToolCategory::apiDevOps, u"doc.text"},
    {&writeEnvFile, ToolCategory::apiDevOps, u"pencil.and.outline"},
    {&dockerPs, ToolCategory::apiDevOps, u"shippingbox.fill"},
    {&dockerImages, ToolCategory::apiDevOps, u"square.stack.3d.up.fill"},
    {&getCurrentTime, ToolCategory::utilities, u"clock"},
    {&formatDate, ToolCategory::utilities, u"calendar"},
    {&calculate, ToolCategory::utilities, u"function"},
    {&countWords, ToolCategory::utilities, u"text.word.spacing"},
    {&extractUrls, ToolCategory::utilities, u"link"},
    {&jsonParse, ToolCategory::utilities, u"curlybraces"},
    {&yamlParse, ToolCategory::utilities, u"doc.plaintext"},
    {&diffFiles, ToolCategory::utilities, u"doc.on.doc"},
    {&fileHash, ToolCategory::utilities, u"number"},
    {&backupFile, ToolCategory::utilities, u"doc.badge.plus"},
    {&gitRemote, ToolCategory::git, u"antenna.radiowaves.left.and.right"},
    {&gitTag, ToolCategory::git, u"tag"},
    {&gitReset, ToolCategory::git, u"arrow.uturn.backward"},
    {&pingHost, ToolCategory::utilities, u"network"},
    {&resolveDns, ToolCategory::utilities, u"globe"},
    {&hashString, ToolCategory::utilities, u"number"},
    {&base64Encode, ToolCategory::utilities, u"character.textbox"},
    {&base64Decode, ToolCategory::utilities, u"character.textbox.ko"},
    {&generateUuid, ToolCategory::utilities, u"number.circle"},
    {&getFileType, ToolCategory::utilities, u"doc.text"},
    {&detectLanguage, ToolCategory::utilities, u"character.book.closed"},
    {&getProcessInfo, ToolCategory::utilities, u"info.circle"},
    {&dockerRun, ToolCategory::docker, u"play.rectangle"},
    {&dockerBuild, ToolCategory::docker, u"hammer"},
    {&dockerLogs, ToolCategory::docker, u"doc.text.below.ecg"},
    {&dockerComposeUp, ToolCategory::docker, u"square.stack.3d.up"},
    {&dockerComposeDown, ToolCategory::docker, u"square.stack.3d.down.right"},
    {&kubectlGet, ToolCategory::docker, u"cloud"},
    {&kubectlApply, ToolCategory::docker, u"cloud.fill"},
    {&browserOpen, ToolCategory::browser, u"safari"},
    {&browserScreenshot, ToolCategory::browser, u"camera.viewfinder"},
    {&browserEvaluate, ToolCategory::browser, u"chevron.left.forwardslash.chevron.right"},
    {&generateEmbeddings, ToolCategory::ai, u"waveform"},
    {&semanticSearch, ToolCategory::ai, u"brain"},
    {&summarizeText, ToolCategory::ai, u"text.redaction"},
    {&vercelDeploy, ToolCategory::cloud, u"arrow.up.to.line"},
    {&vercelLogs, ToolCategory::cloud, u"doc.text.magnifyingglass"},
    {&netlifyDeploy, ToolCategory::cloud, u"arrow.up.to.line"},
    {&flyDeploy, ToolCategory::cloud, u"paperplane.fill"},
    {&regexReplace, ToolCategory::utilities, u"textformat.abc.dottedunderline"},
    {&portScan, ToolCategory::utilities, u"network"},
    {&sslCheck, ToolCategory::utilities, u"lock.shield"},
    {&cronParse, ToolCategory::utilities, u"clock.arrow.2.circlepath"},
    {&jsonSchemaValidate, ToolCategory::utilities, u"checkmark.seal"},
    {&astParse, ToolCategory::code, u"tree"},
    {&findReferences, ToolCategory::code, u"magnifyingglass.circle"},
    {&typeCheck, ToolCategory::code, u"checkmark.diamond"},
    {&dependencyGraph, ToolCategory::code, u"point.3.connected.trianglepath.dotted"},
    {&codeComplexity, ToolCategory::code, u"gauge.with.dots.needle.33percent"},
    {&spotlightSearch, ToolCategory::apple, u"magnifyingglass.circle.fill"},
    {&keychainRead, ToolCategory::apple, u"key.fill"},
    {&keychainStore, ToolCategory::apple, u"key.viewfinder"},
    {&calendarEvents, ToolCategory::apple, u"calendar.badge.clock"},
    {&remindersList, ToolCategory::apple, u"checklist"},
    {&contactsSearch, ToolCategory::apple, u"person.crop.rectangle.fill"},
    {&speechTranscribe, ToolCategory::apple, u"waveform.and.mic"},
    {&ocrExtract, ToolCategory::apple, u"text.viewfinder"},
    {&imageClassify, ToolCategory::apple, u"photo.badge.checkmark"},
    {&shortcutsRun, ToolCategory::apple, u"arrow.right.circle.fill"},
    {&systemAppearance, ToolCategory::apple, u"paintbrush.pointed.fill"},
    {&xcodebuildTool, ToolCategory::code, u"hammer.circle.fill"},
    {&xcrunSimctl, ToolCategory::code, u"iphone"},
    {&swiftFormatTool, ToolCategory::code, u"text.alignleft"},
    {&swiftLintTool, ToolCategory::code, u"checkmark.seal.fill"},
    {&swiftPackageTool, ToolCategory::code, u"shippingbox.fill"},
    {&pdfExtract, ToolCategory::media, u"doc.richtext.fill"},
    {&ttsSpeak, ToolCategory::media, u"speaker.wave.3.fill"},
    {&qrGenerate, ToolCategory::media, u"qrcode"},
    {&websocketSend, ToolCategory::network, u"arrow.up.arrow.down.circle"},
    {&graphqlQuery, ToolCategory::network, u"arrow.triangle.branch"},
    {&bonjourDiscover, ToolCategory::network, u"antenna.radiowaves.left.and.right"},
    {&appleDocsSearch, std::nullopt, u"book.fill"},
    {&lspDiagnostics, std::nullopt, u"stethoscope"},
    {&accessibilityAudit, std::nullopt, u"figure.stand"},
    {&localizationAudit, std::nullopt, u"globe"},
    {&spmResolve, std::nullopt, u"shippingbox.fill"},
    {&appStoreChecklist, std::nullopt, u"bag.fill"},
    {&askUser, std::nullopt, u"questionmark.circle.fill"},
    {&recordLesson, std::nullopt, nullptr},
    {&rememberTool, std::nullopt, nullptr},
    {&reflectTool, std::nullopt, nullptr},
    {&proposeSkill, std::nullopt, nullptr},
    {&addGoal, std::nullopt, nullptr},
};

constexpr std::size_t kToolCount = std::size(kCatalogue);
static_assert(kToolCount == 160);

QString iconText(const char16_t* icon) {
    return icon ? QString::fromUtf16(icon)
                : QString::fromUtf16(kDefaultToolIcon.data(), qsizetype(kDefaultToolIcon.size()));
}

bool isTrimmedSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Line breaks stay: an entry that carries one is not the tool's name.
QString trimmedOfSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isTrimmedSpace(text.at(end - 1))) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

class CatalogueSource final : public ToolCatalogueSource {
public:
    QJsonArray allTools() const override { return ToolDefinitions::allTools(); }
};

} // namespace

QString label(ToolCategory category) {
    return rawValue(category);
}

std::optional<QString> toolName(const QJsonObject& definition) {
    const QJsonValue name =
        definition.value(QLatin1StringView("function")).toObject().value(QLatin1StringView("name"));
    return name.isString() ? std::optional(name.toString()) : std::nullopt;
}

const QJsonArray& allTools() {
    static const QJsonArray tools = [] {
        QJsonArray list;
        for (const CatalogueEntry& entry : kCatalogue) {
            list.append(entry.definition());
        }
        return list;
    }();
    return tools;
}

const QHash<QString, ToolCategory>& toolCategoryMap() {
    static const QHash<QString, ToolCategory> map = [] {
        QHash<QString, ToolCategory> categories;
        for (const CatalogueEntry& entry : kCatalogue) {
            if (entry.category) {
                categories.insert(*toolName(entry.definition()), *entry.category);
            }
        }
        return categories;
    }();
    return map;
}

const QList<ToolDisplayInfo>& toolDisplayInfo() {
    static const QList<ToolDisplayInfo> pairs = [] {
        QList<ToolDisplayInfo> list;
        list.reserve(qsizetype(kToolCount));
        for (const CatalogueEntry& entry : kCatalogue) {
            list.append(ToolDisplayInfo{*toolName(entry.definition()), iconText(entry.icon)});
        }
        return list;
    }();
    return pairs;
}

QList<ToolDisplayInfo> toolsByCategory(ToolCategory category) {
    const auto& map = toolCategoryMap();
    QList<ToolDisplayInfo> pairs;
    for (const ToolDisplayInfo& info : toolDisplayInfo()) {
        if (map.value(info.name, ToolCategory::utilities) == category) {
            pairs.append(info);
        }
    }
    return pairs;
}

QJsonArray toolsFiltered(const std::optional<QStringList>& allowlist, const QSet<QString>& userDenylist) {
    // An empty allowlist sets no filter. Only a list that names tools narrows the
    // catalogue, and one whose names match none of them leaves nothing.
    std::optional<QSet<QString>> admitted;
    if (allowlist && !allowlist->isEmpty()) {
        admitted.emplace();
        for (const QString& entry : *allowlist) {
            admitted->insert(trimmedOfSpaces(entry));
        }
    }
    if (!admitted && userDenylist.isEmpty()) {
        return allTools();
    }
    QJsonArray kept;
    for (const QJsonValue& value : allTools()) {
        const std::optional<QString> name = toolName(value.toObject());
        if (!name || (admitted && !admitted->contains(*name)) || userDenylist.contains(*name)) {
            continue;
        }
        kept.append(value);
    }
    return kept;
}

} // namespace tolva::ToolDefinitions

namespace tolva {

void installToolCatalogue() {
    static const ToolDefinitions::CatalogueSource source;
    ToolCatalogueSource::install(&source);
}

} // namespace tolva
