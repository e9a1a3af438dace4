#include "devservices/xcode_project_inspector.h"

#include "devservices/build_tool_location.h"
#include "tools/exec/child_process.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

namespace tolva {

namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kSettingsTimeout = 10s;
// The listing waits on the tool; a hung one must still end.
constexpr Clock::Duration kListTimeout = 60s;
constexpr Clock::Duration kGracePeriod = 2s;

std::optional<QString> containerIn(const QString& dir) {
    const QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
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

QList<XcodeScheme> sharedSchemes(const QString& containerPath) {
    QList<XcodeScheme> schemes;
    const QDir folder(containerPath + QStringLiteral("/xcshareddata/xcschemes"));
    for (const QString& file : folder.entryList({QStringLiteral("*.xcscheme")}, QDir::Files, QDir::Name)) {
        const QString name = file.chopped(QStringLiteral(".xcscheme").size());
        schemes.append({.id = name, .name = name, .isShared = true});
    }
    return schemes;
}

// Built outside the coroutines: g++ 12 cannot take a braced list of literals in one.
XcodeProjectInspector::ParseResult foundContainer(const QString& dir, const QString& container) {
    return XcodeProjectInspector::ParseResult{
        .name = QFileInfo(container).completeBaseName(),
        .path = QDir(dir).filePath(container),
        .configs = {QStringLiteral("Debug"), QStringLiteral("Release")},
    };
}

ChildCommand listCommand(const QString& xcodebuild, const QString& containerPath) {
    return ChildCommand{
        .program = xcodebuild,
        .arguments = {QStringLiteral("-list"), QStringLiteral("-json")},
        .workingDirectory = QFileInfo(containerPath).absolutePath(),
        .timeout = kListTimeout,
        .gracePeriod = kGracePeriod,
    };
}

ChildCommand settingsCommand(const QString& xcodebuild, const QString& containerPath, bool isWorkspace,
                             const QString& scheme, const QString& configuration) {
    return ChildCommand{
        .program = xcodebuild,
        .arguments = {isWorkspace ? QStringLiteral("-workspace") : QStringLiteral("-project"), containerPath,
                      QStringLiteral("-scheme"), scheme, QStringLiteral("-configuration"), configuration,
                      QStringLiteral("-showBuildSettings"), QStringLiteral("-json")},
        .timeout = kSettingsTimeout,
        .gracePeriod = kGracePeriod,
    };
}

std::optional<QString> textMember(const QJsonObject& object, QStringView key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

QCoro::Task<XcodeProjectInspector::ParseResult> XcodeProjectInspector::parse(QString dir, Clock& clock) {
    const std::optional<QString> container = containerIn(dir);
    if (!container) {
        co_return ParseResult{};
    }
    ParseResult result = foundContainer(dir, *container);
    result.schemes = sharedSchemes(result.path);
    if (!result.schemes.isEmpty()) {
        co_return result;
    }
    const std::optional<QString> xcodebuild = co_await locateDeveloperTool(QStringLiteral("xcodebuild"), clock);
    if (!xcodebuild) {
        co_return result;
    }
    ChildCommand command = listCommand(*xcodebuild, result.path);
    const auto outcome = co_await runChild(std::move(command), clock, CancellationToken());
    if (outcome && outcome->standardOutput.isComplete()) {
        result.schemes = parseSchemeListing(outcome->standardOutput.head().toUtf8());
    }
    co_return result;
}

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
XcodeProjectInspector::buildSettings(QString containerPath, bool isWorkspace, QString scheme, QString configuration,
                                     Clock& clock) {
    const std::optional<QString> xcodebuild = co_await locateDeveloperTool(QStringLiteral("xcodebuild"), clock);
    if (!xcodebuild) {
        co_return std::nullopt;
    }
    ChildCommand command = settingsCommand(*xcodebuild, containerPath, isWorkspace, scheme, configuration);
    const auto outcome = co_await runChild(std::move(command), clock, CancellationToken());
    if (!outcome || outcome->status != 0 || outcome->signalled || outcome->timedOut ||
        !outcome->standardOutput.isComplete()) {
        co_return std::nullopt;
    }
    co_return parseBuildSettings(outcome->standardOutput.head().toUtf8());
}

std::optional<XcodeProjectInspector::BuildSettings> XcodeProjectInspector::parseBuildSettings(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray() || document.array().isEmpty()) {
        return std::nullopt;
    }
    const QJsonObject settings = document.array().first().toObject().value(u"buildSettings").toObject();
    const std::optional<QString> dir = textMember(settings, u"TARGET_BUILD_DIR");
    const std::optional<QString> product = textMember(settings, u"FULL_PRODUCT_NAME");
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
