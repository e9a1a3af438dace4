#pragma once

#include <QString>
#include <QStringList>

namespace tolva {

// A skill the agent would like to add or change.
struct SkillProposalDraft {
    // The skill's folder name; proposals for one skill are told apart by it.
    QString skillId;
    QString name;
    QString description;
    QString body;
    QString rationale;
    QStringList lessonIds;

    bool operator==(const SkillProposalDraft&) const = default;
};

} // namespace tolva
