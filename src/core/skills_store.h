#pragma once

#include "core/confined_file.h"
#include "core/skill.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// The skill folders: ~/.tolva/skills/<base id>/SKILL.md (global) and
// <working directory>/.tolva/skills/<base id>/SKILL.md (project). Every call reads
// the folders afresh. A SKILL.md that resolves outside its skills folder, a project
// skill that resolves outside the working directory (a .tolva or skills folder
// that links elsewhere), or one larger than ConfinedFile::kMaxTextBytes, is not
// read and counts as unreadable.
namespace SkillsStorage {

// Where the built-in skills ship: one "skill-<base id>.md" per skill.
inline const QString kBundledSkillsFolder = QStringLiteral(":/Skills");

// ~/.tolva/skills.
QString globalSkillsDirectory();
// <working directory, standard form>/.tolva/skills; "/dev/null" for an empty one.
QString projectSkillsDirectory(const QString& workingDirectory);

// A skill folder whose SKILL.md is there but could not be read (damaged, too
// large, a link out of its folder): left in place, and named so the user can
// mend it.
struct UnreadableSkill {
    // The SKILL.md as listed.
    QString file;
    Skill::Scope scope = Skill::Scope::global;
    ConfinedFile::ReadFailure failure = ConfinedFile::ReadFailure::unreadable;

    // "<file> is not valid UTF-8".
    QString description() const;
    bool operator==(const UnreadableSkill&) const = default;
};

struct SkillListing {
    QList<Skill> skills;
    // In the order of their folders, global first.
    QList<UnreadableSkill> unreadable;
};

// Global and project skills (the latter only for a non-empty working directory),
// sorted by name without regard to case, and the skill files that could not be
// read, each logged. A folder without a SKILL.md is no skill and is passed over.
SkillListing listSkills(const QString& workingDirectory);
// listSkills()'s skills.
QList<Skill> loadSkills(const QString& workingDirectory);

// Writes a new SKILL.md from the template into <skills folder>/<baseId>, leaving the
// folder's other files. None when that SKILL.md exists already (it is never
// replaced: see skillExists), for a project skill
// without a working directory, a base id that is not one plain folder name ("",
// "a/b", one beginning with "." such as "..", or holding NUL or another control
// character), or when the file cannot be written (a project skill only inside
// the working directory).
std::optional<Skill> createSkill(const QString& baseId, const QString& name, const QString& description,
                                 Skill::Scope scope, const QString& workingDirectory);

// Whether <skills folder of the scope>/<baseId>/SKILL.md is there (a link that leads
// nowhere included).
bool skillExists(const QString& baseId, Skill::Scope scope, const QString& workingDirectory);

// Rewrites the skill's SKILL.md whole; front-matter lines other than name and
// description stay as they were. False (and logged) when it cannot be written,
// a skill folder that is gone included: the folder is not made again.
bool updateSkill(const Skill& skill, const QString& newName, const QString& newDescription,
                 const QString& newBody);

// Copies each built-in skill whose folder is missing from `resources` into the
// global skills folder. A folder that exists, edited or not, is left alone.
void seedBundledSkillsIfNeeded(const QString& resources = kBundledSkillsFolder);

// The SKILL.md text of a skill: front matter with name, description and then
// `otherFrontmatter` line by line, an empty line, the body. Line breaks in name or
// description become spaces, since they would end the front-matter line.
QString skillFileText(const QString& name, const QString& description, const QString& body,
                      const QStringList& otherFrontmatter = {});
// The lines of a SKILL.md's front matter other than its name and description.
QStringList otherFrontmatterLines(const QString& text);
// Always gives a skill; `folder` names it when the front matter does not.
Skill parseSkill(const QString& text, const QString& folder, Skill::Scope scope);

} // namespace SkillsStorage

} // namespace tolva
