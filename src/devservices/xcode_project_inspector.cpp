/*
 * Finds the Xcode container in a folder, reads its targets and shared schemes from the files as
 * text, and asks xcodebuild for what those files do not give. parse scans the folder on a worker
 * first and runs the tool's listing when a container has no shared schemes; buildSettings is a
 * separate query for one scheme and configuration. Both take the same path: locate the tool, build
 * a command, await the child, then hand its complete output to a JSON reader. The functions share
 * constant tables but no mutable state, and a failure shows as an empty list or no value.
 */
#include "devservices/xcode_project_inspector.h"

#include "core/worker_task.h"
#include "devservices/build_tool_location.h"
#include "tools/exec/child_process.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>
#include <chrono>

namespace tolva {

namespace {

using namespace std::chrono_literals;

using TargetType = XcodeTarget::TargetType;

// Serves rawValue and fromRaw alike, so each enumerator needs one row and each name must be
// unique. An enumerator without a row would come out as an empty string.
constexpr std::pair<TargetType, QStringView> kTargetTypeNames[] = {
    {TargetType::app, u"Application"},
    {TargetType::framework, u"Framework"},
    {TargetType::staticLibrary, u"Static Library"},
    {TargetType::unitTest, u"Unit Tests"},
    {TargetType::uiTest, u"UI Tests"},
    {TargetType::appExtension, u"App Extension"},
    {TargetType::watchApp, u"Watch App"},
    {TargetType::widgetExtension, u"Widget Extension"},
    {TargetType::unknown, u"Unknown"},
};

// Tested in this order: "framework" before "static", "application" first.
constexpr std::pair<QStringView, TargetType> kProductTypeMarks[] = {
    {u"application", TargetType::app},        {u"framework", TargetType::framework},
    {u"static", TargetType::staticLibrary},   {u"unit-test", TargetType::unitTest},
    {u"ui-testing", TargetType::uiTest},      {u"app-extension", TargetType::appExtension},
    {u"appex", TargetType::appExtension},     {u"watchkit", TargetType::watchApp},
    {u"widget", TargetType::widgetExtension},
};

// Gives a bare file name, not a path. The listing is sorted, so the first candidate by name wins,
// and workspaces are tried before projects: a folder with App.xcodeproj and Zed.xcworkspace gives
// Zed.xcworkspace.
std::optional<QString> containerIn(const QString& dir) {
    const QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        if (name.endsWith(QStringLiteral(".xcworkspace")) && !name.startsWith(u'.')) {
            return name;
        }
    }
    for (const QString& name : names) {
        if (name.endsWith(QStringLiteral(".xcodeproj"))) {
            return name;
        }
    }
    return std::nullopt;
}

// The value of a "key = value;" line: a quoted value read to its closing quote
// with its escapes undone, so a name holding ";", a quote or "name = " comes out
// as written; a bare one up to the ";".
QString propertyValue(QStringView line, QStringView key) {
    QStringView rest = line.mid(key.size()).trimmed();
    if (!rest.startsWith(u'"')) {
        // Without a ";" the whole rest of the line is the value.
        const qsizetype end = rest.indexOf(u';');
        return (end < 0 ? rest : rest.left(end)).trimmed().toString();
    }
    QString value;
    for (qsizetype i = 1; i < rest.size(); ++i) {
        const QChar c = rest[i];
        if (c == u'"') {
            break;
        }
        // A backslash takes the next character with it, so an escaped quote does not end the
        // value: "A\"B" gives A"B. A backslash that ends the line has nothing to escape and is
        // kept.
        if (c == u'\\' && i + 1 < rest.size()) {
            const QChar escaped = rest[++i];
            value.append(escaped == u'n' ? QChar(u'\n') : escaped == u't' ? QChar(u'\t') : escaped);
            continue;
        }
        value.append(c);
    }
    return value.trimmed();
}

// The folder part of a parse, run on a worker: listings, the project file and the
// shared schemes.
XcodeProjectInspector::ParseResult scanFolder(const QString& dir) {
    const std::optional<QString> container = containerIn(dir);
    if (!container) {
        // The empty path of this result is how parse recognises that there is no container.
        return {};
    }
    // Both configurations are fixed values, not read from the project. The name loses just its
    // last extension: My.App.xcodeproj gives My.App.
    XcodeProjectInspector::ParseResult result{
        .name = QFileInfo(*container).completeBaseName(),
        .path = QDir(dir).filePath(*container),
        .configs = {{.id = QStringLiteral("Debug"), .name = QStringLiteral("Debug")},
                    {.id = QStringLiteral("Release"), .name = QStringLiteral("Release")}},
    };
    result.targets = XcodeProjectInspector::parsePbxproj(result.path);
    result.schemes = XcodeProjectInspector::sharedSchemes(result.path);
    return result;
}

// The arguments name no container; the tool looks for it in its working directory, so that has to
// be the folder holding it.
ChildCommand listCommand(const QString& xcodebuild, const QString& containerPath) {
    return ChildCommand{
        .program = xcodebuild,
        .arguments = {QStringLiteral("-list"), QStringLiteral("-json")},
        .workingDirectory = QFileInfo(containerPath).absolutePath(),
        .timeout = XcodeProjectInspector::kToolTimeout,
        .gracePeriod = XcodeProjectInspector::kToolGracePeriod,
    };
}

// Unlike listCommand, this names the container in its arguments and sets no working directory.
// isWorkspace is taken as the caller gives it and is not compared with the path's extension.
ChildCommand settingsCommand(const QString& xcodebuild, const QString& containerPath, bool isWorkspace,
                             const QString& scheme, const QString& configuration) {
    return ChildCommand{
        .program = xcodebuild,
        .arguments = {isWorkspace ? QStringLiteral("-workspace") : QStringLiteral("-project"), containerPath,
                      QStringLiteral("-scheme"), scheme, QStringLiteral("-configuration"), configuration,
                      QStringLiteral("-showBuildSettings"), QStringLiteral("-json")},
        .timeout = XcodeProjectInspector::kToolTimeout,
        .gracePeriod = XcodeProjectInspector::kToolGracePeriod,
    };
}

// A missing key and a value of another type both give no value; an empty string still counts as
// one.
std::optional<QString> textMember(const QJsonObject& object, QStringView key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

QString XcodeTarget::rawValue(TargetType type) {
    for (const auto& [candidate, name] : kTargetTypeNames) {
        if (candidate == type) {
            return name.toString();
        }
    }
    return {};
}

// The inverse of rawValue, case included: "Unit Tests" gives unitTest, while "unit tests" gives no
// value rather than unknown.
std::optional<XcodeTarget::TargetType> XcodeTarget::fromRaw(const QString& raw) {
    for (const auto& [type, name] : kTargetTypeNames) {
        if (name == raw) {
            return type;
        }
    }
    return std::nullopt;
}

// The first mark found anywhere in the text wins, so the table's order decides when several fit:
// com.apple.product-type.framework.static holds both "framework" and "static" and becomes
// framework. Matching is case-sensitive.
XcodeTarget::TargetType XcodeProjectInspector::mapProductType(const QString& productType) {
    for (const auto& [mark, type] : kProductTypeMarks) {
        if (productType.contains(mark)) {
            return type;
        }
    }
    return TargetType::unknown;
}

// Reads line by line and relies on the layout of the file: one property per line, with isa before
// name and name before productType. A target's id and name wait in two locals until its
// productType line stores it. A file that cannot be opened gives an empty list.
QList<XcodeTarget> XcodeProjectInspector::parsePbxproj(const QString& projectPath) {
    QString project = projectPath;
    if (project.endsWith(u".xcworkspace")) {
        // /w/App.xcworkspace becomes /w/App.xcodeproj. If no project of that name is there, the
        // open below fails and no targets are listed.
        const QFileInfo workspace(project);
        project =
            workspace.dir().filePath(workspace.fileName().replace(u".xcworkspace"_qs, u".xcodeproj"_qs));
    }
    QFile file(project + QStringLiteral("/project.pbxproj"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString text = QString::fromUtf8(file.readAll());
    static constexpr QStringView kName = u"name = ";
    static constexpr QStringView kProductType = u"productType = ";
    QList<XcodeTarget> targets;
    bool inSection = false;
    QString id;
    QString name;
    // The pieces are views into text, which must stay alive and unchanged throughout the loop.
    for (const QStringView raw : QStringView(text).split(u'\n')) {
        const QStringView line = raw.trimmed();
        if (line.contains(u"/* Begin PBXNativeTarget section */")) {
            inSection = true;
            continue;
        }
        if (line.contains(u"/* End PBXNativeTarget section */")) {
            inSection = false;
            continue;
        }
        // Other sections, such as the build configurations, have name lines too; those must not be
        // taken for targets.
        if (!inSection) {
            continue;
        }
        if (line.contains(u"isa = PBXNativeTarget")) {
            id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        }
        // Tested at the start of the trimmed line, so "productName = App;" is not mistaken for the
        // name.
        if (line.startsWith(kName)) {
            name = propertyValue(line, kName);
        }
        if (line.startsWith(kProductType)) {
            const TargetType type = mapProductType(propertyValue(line, kProductType));
            if (!name.isEmpty()) {
                targets.append({.id = id.isEmpty() ? name : id, .name = name, .type = type});
            }
            // Cleared so that a following target without its own isa or name line cannot inherit
            // these.
            id.clear();
            name.clear();
        }
    }
    return targets;
}

// A missing folder lists as empty, so a container without shared schemes gives an empty list,
// which is what sends parse on to the build tool.
QList<XcodeScheme> XcodeProjectInspector::sharedSchemes(const QString& containerPath) {
    QList<XcodeScheme> schemes;
    const QDir folder(containerPath + QStringLiteral("/xcshareddata/xcschemes"));
    for (const QString& file : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (file.endsWith(u".xcscheme")) {
            // Only the suffix goes: App.v2.xcscheme gives App.v2. The listing has App
            // Tests.xcscheme before App.xcscheme, because a space sorts below a dot, hence the
            // second sort below.
            const QString name = file.chopped(QStringLiteral(".xcscheme").size());
            schemes.append({.id = name, .name = name, .isShared = true});
        }
    }
    // By the scheme's name, not its file's: "App" comes before "App Tests".
    std::stable_sort(schemes.begin(), schemes.end(),
                     [](const XcodeScheme& a, const XcodeScheme& b) { return a.name < b.name; });
    return schemes;
}

// The clock is used by reference after suspensions, so the caller must keep it alive until the
// task ends. The folder and the token are the coroutine's own copies.
QCoro::Task<XcodeProjectInspector::ParseResult> XcodeProjectInspector::parse(QString dir, Clock& clock,
                                                                             CancellationToken cancellation) {
    QCoro::Task<ParseResult> scanning = runOnWorker([dir] { return scanFolder(dir); });
    ParseResult result = co_await scanning;
    // One shared scheme is enough to skip the tool, so schemes that are not shared then do not
    // appear in the result.
    if (result.path.isEmpty() || !result.schemes.isEmpty()) {
        co_return result;
    }
    const std::optional<QString> xcodebuild =
        co_await locateDeveloperTool(QStringLiteral("xcodebuild"), clock, cancellation);
    // From here on a failure still returns what the scan found: name, path and targets stay, and
    // the schemes remain empty.
    if (!xcodebuild) {
        co_return result;
    }
    ChildCommand command = listCommand(*xcodebuild, result.path);
    const auto outcome = co_await runChild(std::move(command), clock, std::move(cancellation));
    // The exit status is not looked at: a listing with a warning still lists.
    if (outcome && !outcome->timedOut && outcome->standardOutput.isComplete()) {
        result.schemes = parseSchemeListing(outcome->standardOutput.head().toUtf8());
    }
    co_return result;
}

// Invalid JSON gives a null document, which fails the object test.
// {"project":{"schemes":["App","Kit"]}} gives App and then Kit; the tool's order is kept, and the
// service selects the first.
QList<XcodeScheme> XcodeProjectInspector::parseSchemeListing(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) {
        return {};
    }
    const QJsonObject top = document.object();
    const QJsonObject listing = top.value(u"project").isObject()     ? top.value(u"project").toObject()
                                : top.value(u"workspace").isObject() ? top.value(u"workspace").toObject()
                                                                     : QJsonObject();
    QList<XcodeScheme> schemes;
    for (const QJsonValue& name : listing.value(u"schemes").toArray()) {
        if (name.isString()) {
            schemes.append({.id = name.toString(), .name = name.toString(), .isShared = false});
        }
    }
    return schemes;
}

QCoro::Task<std::optional<XcodeProjectInspector::BuildSettings>>
XcodeProjectInspector::buildSettings(QString containerPath, bool isWorkspace, QString scheme,
                                     QString configuration, Clock& clock, CancellationToken cancellation) {
    const std::optional<QString> xcodebuild =
        co_await locateDeveloperTool(QStringLiteral("xcodebuild"), clock, cancellation);
    if (!xcodebuild) {
        co_return std::nullopt;
    }
    ChildCommand command = settingsCommand(*xcodebuild, containerPath, isWorkspace, scheme, configuration);
    const auto outcome = co_await runChild(std::move(command), clock, std::move(cancellation));
    // Stricter than parse: a nonzero exit status or a signal also rejects the answer, so settings
    // are never taken from a failed run.
    if (!outcome || outcome->status != 0 || outcome->signalled || outcome->timedOut ||
        !outcome->standardOutput.isComplete()) {
        co_return std::nullopt;
    }
    co_return parseBuildSettings(outcome->standardOutput.head().toUtf8());
}

std::optional<XcodeProjectInspector::BuildSettings>
XcodeProjectInspector::parseBuildSettings(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray() || document.array().isEmpty()) {
        return std::nullopt;
    }
    // Only the first entry is read, even if the tool lists several. A missing or mistyped step
    // turns into an empty object, which then fails the test for the two required settings.
    const QJsonObject settings = document.array().first().toObject().value(u"buildSettings").toObject();
    const std::optional<QString> dir = textMember(settings, u"TARGET_BUILD_DIR");
    const std::optional<QString> product = textMember(settings, u"FULL_PRODUCT_NAME");
    // These two together locate the product: /out and App.app make /out/App.app. The other two
    // settings may be absent.
    if (!dir || !product) {
        return std::nullopt;
    }
    return BuildSettings{
        .targetBuildDir = *dir,
        .fullProductName = *product,
        .bundleId = textMember(settings, u"PRODUCT_BUNDLE_IDENTIFIER"),
        .productName = textMember(settings, u"PRODUCT_NAME"),
    };
}

} // namespace tolva
