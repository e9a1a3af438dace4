#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tolva {

// One readiness check of an App Store submission.
struct AppStoreCheck {
    enum class CheckCategory { icons, privacy, entitlements, infoPlist, deployment, localization };
    enum class CheckStatus { pass, fail, warning, notChecked };

    // Stable: "app-icon", "privacy-manifest", "bundle-name", "version", "build",
    // "info-plist", "entitlements", "deployment".
    QString id;
    QString title;
    CheckCategory category = CheckCategory::icons;
    CheckStatus status = CheckStatus::notChecked;
    QString detail;

    bool operator==(const AppStoreCheck&) const = default;
};

// The readiness checks of a project folder, read from its files alone: nothing is
// written and nothing started. Static, blocking and stateless: for worker threads.
class AppStoreService {
public:
    AppStoreService() = delete;

    // In a fixed order: app icon set, privacy manifest, the Info.plist's bundle
    // name, version and build number (or one "info-plist" warning when no usable
    // Info.plist is found), entitlements file, and the deployment platforms of a
    // Package.swift directly in the folder (only when there is one that reads as
    // UTF-8). Never fails: every problem is a status.
    static QList<AppStoreCheck> performChecks(const QString& dir);

    // The first entry below `dir`, in walk order (names sorted), whose relative path
    // contains `searched` or whose name equals it; .build, node_modules, .git and
    // DerivedData are not entered.
    static std::optional<QString> findFile(const QString& dir, const QString& searched);
};

} // namespace tolva
