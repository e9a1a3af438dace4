#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// One native target of an Xcode project.
struct XcodeTarget {
    // The raw values are the display names.
    enum class TargetType {
        app,
        framework,
        staticLibrary,
        unitTest,
        uiTest,
        appExtension,
        watchApp,
        widgetExtension,
        unknown,
    };

    // A fresh upper-case UUID when the scan saw the target's isa line, else the
    // name: two scans of one project give different ids.
    QString id;
    QString name;
    TargetType type = TargetType::unknown;
    // Never filled by the scan.
    std::optional<QString> bundleId;
    std::optional<QString> deploymentTarget;

    static QString rawValue(TargetType type);
    // Only the exact display names.
    static std::optional<TargetType> fromRaw(const QString& raw);

    bool operator==(const XcodeTarget&) const = default;
};

struct XcodeBuildConfig {
    // Equal to the name.
    QString id;
    QString name;

    bool operator==(const XcodeBuildConfig&) const = default;
};

struct XcodeScheme {
    // Equal to the name.
    QString id;
    QString name;
    // From a shared scheme file rather than the build tool's listing.
    bool isShared = false;

    bool operator==(const XcodeScheme&) const = default;
};

// What an Xcode project on disk holds, read without Xcode: the workspace or
// project of a folder, its native targets and schemes, and, for one scheme and
// configuration, where the built app lands. Failures give empty lists or no
// value; nothing is thrown or shown. Every run of the build tool reads the null
// device and is ended after 10 s.
class XcodeProjectInspector {
public:
    struct ParseResult {
        // The container's file name without its extension; empty when there is none.
        QString name;
        QString path;
        QList<XcodeTarget> targets;
        QList<XcodeScheme> schemes;
        // Debug and Release once a container was found.
        QList<XcodeBuildConfig> configs;

        bool operator==(const ParseResult&) const = default;
    };

    struct BuildSettings {
        QString targetBuildDir;
        // The product's file name, with its extension.
        QString fullProductName;
        std::optional<QString> bundleId;
        std::optional<QString> productName;

        bool operator==(const BuildSettings&) const = default;
    };

    // Given up on after this long, then ended as every child is.
    static constexpr Clock::Duration kToolTimeout{10000};
    static constexpr Clock::Duration kToolGracePeriod{2000};

    // The workspace (else project) directly inside `dir`, its targets and its
    // schemes: the shared scheme files, else the build tool's "-list -json". The
    // files are read on a worker thread.
    static QCoro::Task<ParseResult> parse(QString dir, Clock& clock, CancellationToken cancellation = {});
    // The native targets of the project of `projectPath` (a workspace reads the
    // project of its own name beside it), in file order.
    static QList<XcodeTarget> parsePbxproj(const QString& projectPath);
    static XcodeTarget::TargetType mapProductType(const QString& productType);
    // The shared scheme files inside the container, sorted by name.
    static QList<XcodeScheme> sharedSchemes(const QString& containerPath);

    // "-showBuildSettings -json" of the scheme.
    static QCoro::Task<std::optional<BuildSettings>> buildSettings(QString containerPath, bool isWorkspace,
                                                                   QString scheme, QString configuration,
                                                                   Clock& clock,
                                                                   CancellationToken cancellation = {});
    static std::optional<BuildSettings> parseBuildSettings(const QByteArray& json);
    // The scheme names of a "-list -json" answer, of its project or else its workspace.
    static QList<XcodeScheme> parseSchemeListing(const QByteArray& json);
};

} // namespace tolva
