#pragma once

#include "core/raw_enum.h"

#include <QSet>
#include <QString>
#include <string_view>
#include <utility>

namespace tolva {

// One skill: a named block of Markdown instructions read from a SKILL.md in a skill
// folder. Two skills are the same skill when their ids are equal.
struct Skill {
    enum class Scope {
        global,
        project,
        // Accepted when creating a skill, which places it like a global one; loading
        // never gives it.
        builtIn,
    };

    // The scope's raw value, a colon and the folder's name: "global:code-review".
    QString id;
    // The front matter's name, else the folder's name.
    QString name;
    // The front matter's description, else empty.
    QString description;
    // The skill's folder (not the SKILL.md inside it).
    QString path;
    Scope scope = Scope::global;
    // The instructions after the front matter, without white space at either end.
    QString body;

    bool operator==(const Skill& other) const { return id == other.id; }

    // The folder's name: the part of the id after its first colon.
    QString baseId() const;

    // How well the skill fits a request, from 0 to 1: words shared with the name and
    // description, keywords of the working directory's file types (extensions with
    // their leading dot, such as ".swift") and long query words found in the body.
    double relevanceScore(const QString& query, const QSet<QString>& fileExtensions) const;

    // The base ids of the skills the application ships. A skill with one of these
    // base ids counts as built-in whatever its scope.
    static const QSet<QString>& builtInBaseIds();
};

// The part of a skill id after its first colon, or the whole id when it has none.
QString skillBaseId(const QString& id);

template<> struct RawValues<Skill::Scope> {
    static constexpr std::pair<Skill::Scope, std::u16string_view> table[] = {
        {Skill::Scope::global, u"global"},
        {Skill::Scope::project, u"project"},
        {Skill::Scope::builtIn, u"builtIn"},
    };
};

} // namespace tolva
