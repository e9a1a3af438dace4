#pragma once

#include "os/user_defaults.h"

#include <QString>

namespace tolva {

// The stored settings that the application shell itself reads, with the value a
// missing or mistyped entry counts as. Each read goes to the store, so a change
// made elsewhere (the settings window writes all of them) counts at once.
namespace AppSettings {

inline const QString kShowMenuBarExtraKey = QStringLiteral("ShowMenuBarExtra");
inline const QString kEnableMCPServerKey = QStringLiteral("EnableMCPServer");
inline const QString kHasCompletedOnboardingKey = QStringLiteral("HasCompletedOnboarding");
inline const QString kShowWelcomeWindowOnLaunchKey = QStringLiteral("ShowWelcomeWindowOnLaunch");

inline bool showMenuBarExtra(const UserDefaults& defaults) {
    return defaults.boolean(kShowMenuBarExtraKey).value_or(false);
}

inline bool enableMCPServer(const UserDefaults& defaults) {
    return defaults.boolean(kEnableMCPServerKey).value_or(false);
}

inline bool hasCompletedOnboarding(const UserDefaults& defaults) {
    return defaults.boolean(kHasCompletedOnboardingKey).value_or(false);
}

inline bool showWelcomeWindowOnLaunch(const UserDefaults& defaults) {
    return defaults.boolean(kShowWelcomeWindowOnLaunchKey).value_or(true);
}

} // namespace AppSettings

} // namespace tolva
