#pragma once

#include "core/skill.h"
#include "os/user_defaults.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace tolva {

// The enabled-skills allowlist: the entries of the skills that may enter a system
// prompt, kept in the settings. A global skill's entry is its id
// ("global:code-review"); a project skill's entry also names the project's real
// path ("project:deploy@/home/me/app"), so that switching it on in one project
// switches on no skill of the same folder name in another, a cloned one say.
// Entries of the older form "project:deploy" are kept but enable nothing. The
// first read of an installation seeds the list with the default skills; it is
// never seeded again, so a list the user emptied stays empty. Read it before
// every change, so that the seeding has happened before anything is written.
namespace SkillsSettingsStorage {

inline const QString kAllowlistKey = QStringLiteral("EnabledSkillsAllowlist");
inline const QString kHasSeededKey = QStringLiteral("SkillsAllowlistHasSeededDefaults");

// "code-review", then "documentation".
const QStringList& defaultEnabledBaseIds();

// The stored ids as a set; a stored value that is not an array of texts reads as
// empty. Seeds the list on the installation's first call.
QSet<QString> loadAllowlist(UserDefaults& defaults = UserDefaults::standard());

// The entry that enables `skill`; empty for a project skill that does not lie in
// <project>/.tolva/skills/<base id> of a project folder that is there, which
// nothing enables.
QString allowlistId(const Skill& skill);
// Whether `allowlist` holds the skill's entry.
bool isEnabled(const Skill& skill, const QSet<QString>& allowlist);

// Replaces the stored list with `allowlist` (sorted, for a stable file).
void storeAllowlist(const QSet<QString>& allowlist, UserDefaults& defaults = UserDefaults::standard());

} // namespace SkillsSettingsStorage

} // namespace tolva
