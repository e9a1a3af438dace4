/*
 * Keeps the set of enabled skill entries in the user defaults and decides whether a given skill is
 * in it. Loading seeds the defaults once, guarded by a flag; the lookup derives an entry from the
 * skill's scope and path and tests it against a set the caller has loaded.
 */
#include "core/skills_settings_storage.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace tolva::SkillsSettingsStorage {

const QStringList& defaultEnabledBaseIds() {
    static const QStringList ids{QStringLiteral("code-review"), QStringLiteral("documentation")};
    return ids;
}

QSet<QString> loadAllowlist(UserDefaults& defaults) {
    if (defaults.boolean(kHasSeededKey).value_or(false)) {
        const QStringList stored = defaults.stringList(kAllowlistKey).value_or(QStringList());
        return QSet<QString>(stored.cbegin(), stored.cend());
    }
    // The flag goes first: a crash between the two writes must not seed twice.
    defaults.set(kHasSeededKey, true);
    QStringList seeded;
    for (const QString& baseId : defaultEnabledBaseIds()) {
        seeded.append(QStringLiteral("global:") + baseId);
    }
    defaults.setStringList(kAllowlistKey, seeded);
    return QSet<QString>(seeded.cbegin(), seeded.cend());
}

QString allowlistId(const Skill& skill) {
    if (skill.scope != Skill::Scope::project) {
        return skill.id;
    }
    // Cleaning drops a trailing slash and "..", so the suffix test sees the plain form.
    const QString folder = QDir::cleanPath(skill.path);
    const QString inProject = QStringLiteral("/.tolva/skills/") + skill.baseId();
    if (!folder.endsWith(inProject)) {
        return {};
    }
    // For "/home/me/app/.tolva/skills/deploy" this resolves "/home/me/app". Links are followed, so
    // two routes to one project share an entry; a missing folder gives an empty path.
    const QString project = QFileInfo(folder.chopped(inProject.size())).canonicalFilePath();
    return project.isEmpty() ? QString() : skill.id + u'@' + project;
}

bool isEnabled(const Skill& skill, const QSet<QString>& allowlist) {
    const QString id = allowlistId(skill);
    return !id.isEmpty() && allowlist.contains(id);
}

void storeAllowlist(const QSet<QString>& allowlist, UserDefaults& defaults) {
    QStringList ids(allowlist.cbegin(), allowlist.cend());
    std::sort(ids.begin(), ids.end());
    defaults.setStringList(kAllowlistKey, ids);
}

} // namespace tolva::SkillsSettingsStorage
