#pragma once

#include "os/user_defaults.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace tolva {

// The enabled-skills allowlist: the full ids ("global:code-review") of the skills
// that may enter a system prompt, kept in the settings. The first read of an
// installation seeds it with the default skills; it is never seeded again, so a
// list the user emptied stays empty. Read it before every change, so that the
// seeding has happened before anything is written.
namespace SkillsSettingsStorage {

inline const QString kAllowlistKey = QStringLiteral("EnabledSkillsAllowlist");
inline const QString kHasSeededKey = QStringLiteral("SkillsAllowlistHasSeededDefaults");

// "code-review", then "documentation".
const QStringList& defaultEnabledBaseIds();

// The stored ids as a set; a stored value that is not an array of texts reads as
// empty. Seeds the list on the installation's first call.
QSet<QString> loadAllowlist(UserDefaults& defaults = UserDefaults::standard());

// Replaces the stored list with `allowlist` (sorted, for a stable file).
void storeAllowlist(const QSet<QString>& allowlist, UserDefaults& defaults = UserDefaults::standard());

} // namespace SkillsSettingsStorage

} // namespace tolva
