#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// One package a Swift package's manifest depends on.
struct SPMDependency {
    // The URL, as `url`.
    QString id;
    // The URL's last component without ".git".
    QString name;
    QString url;
    // After "from:" in the manifest line, else "unspecified".
    QString version;
    // As pinned in Package.resolved.
    std::optional<QString> resolvedVersion;
    bool isOutdated = false;

    bool operator==(const SPMDependency&) const = default;
};

struct SPMTarget {
    enum class TargetType { regular, test, executable, plugin, system, binary, macro };

    // The name, as `name`.
    QString id;
    QString name;
    TargetType type = TargetType::regular;
    QStringList dependencies;

    bool operator==(const SPMTarget&) const = default;

    static QString rawValue(TargetType type);
    static std::optional<TargetType> typeFromRaw(const QString& raw);
};

// What the files of a Swift package say, read as text: nothing is compiled or
// evaluated, and every problem gives an empty or partial result. Blocking (file
// reads, a child process), touching no shared state: for worker threads.
class SPMService {
public:
    SPMService() = delete;

    // The manifest's one-line ".package(... url: ...)" declarations, in manifest
    // order, each with the version Package.resolved pins for it (either layout).
    static QList<SPMDependency> parseDependencies(const QString& dir);
    // The manifest's targets, grouped by kind in a fixed order (regular, test,
    // executable, plugin, system library, binary), each group in text order.
    static QList<SPMTarget> parseTargets(const QString& dir);
    // "Swift version N.N..." from `swift --version`, else its whole output trimmed;
    // empty when Swift is not installed.
    static QString getSwiftVersion();
};

} // namespace tolva
