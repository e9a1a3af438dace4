#pragma once

#include "os/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolva {

struct XcodeScheme {
    // Equal to the name.
    QString id;
    QString name;
    // From a shared scheme file rather than the build tool's listing.
    bool isShared = false;

    bool operator==(const XcodeScheme&) const = default;
};

// What the build service needs to know of an Xcode project on disk: its schemes
// and, for one scheme and configuration, where the built app lands. Failures give
// empty lists or no value; nothing is thrown or shown.
class XcodeProjectInspector {
public:
    struct ParseResult {
        // The container's file name without its extension; empty when there is none.
        QString name;
        QString path;
        QList<XcodeScheme> schemes;
        QStringList configs;
    };

    struct BuildSettings {
        QString targetBuildDir;
        // The product's file name, with its extension.
        QString fullProductName;
        std::optional<QString> bundleId;
        std::optional<QString> productName;

        bool operator==(const BuildSettings&) const = default;
    };

    // The workspace (else project) directly inside `dir` and its schemes: the
    // shared scheme files, else the build tool's "-list -json".
    static QCoro::Task<ParseResult> parse(QString dir, Clock& clock);

    // "-showBuildSettings -json" of the scheme, given up on after 10 s.
    static QCoro::Task<std::optional<BuildSettings>> buildSettings(QString containerPath, bool isWorkspace,
                                                                   QString scheme, QString configuration,
                                                                   Clock& clock);
    static std::optional<BuildSettings> parseBuildSettings(const QByteArray& json);
    // The scheme names of a "-list -json" answer, of its project or else its workspace.
    static QList<XcodeScheme> parseSchemeListing(const QByteArray& json);
};

} // namespace tolva
