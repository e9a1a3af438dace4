#pragma once

#include "core/json_coding.h"
#include "core/skill.h"
#include "os/user_defaults.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tolva {

// A built-in, named group of skills for one kind of work that the user switches on
// or off as a whole. Packs name their skills by base id, so enabling a pack enables
// the skill of each listed base id in every scope it is loaded in: a project's
// skill for that project only.
struct SkillPack {
    QString id;
    QString name;
    QString description;
    // In display order.
    QStringList skillBaseIds;
    // The key of the pack's symbol in the icon map.
    QString icon;

    bool operator==(const SkillPack&) const = default;

    // Adds the id of every given skill whose base id the pack lists to the allowlist
    // and stores it (seeding it first on the installation's first read).
    void enable(const QList<Skill>& allSkills, UserDefaults& defaults = UserDefaults::standard()) const;
    // Removes those ids and stores the allowlist. Packs keep no count of each other:
    // a skill that another enabled pack also lists is switched off too.
    void disable(const QList<Skill>& allSkills, UserDefaults& defaults = UserDefaults::standard()) const;

    // `into` plus "global:<base id>" for every base id of every pack of `packs` whose
    // id is in `selecting`, whether or not the skills exist yet. Stores nothing.
    static QSet<QString> mergedAllowlist(const QSet<QString>& selecting, const QSet<QString>& into,
                                         const QList<SkillPack>& packs);

    static const QList<SkillPack>& builtInPacks();
};

// All five keys, by their field names.
QJsonObject encodeSkillPack(const SkillPack& pack);
Decoded<SkillPack> decodeSkillPack(const QJsonValue& value, const QString& path = {});

} // namespace tolva
