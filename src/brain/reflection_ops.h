#pragma once

#include "brain/lesson.h"
#include "brain/skill_proposal_draft.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace tolva {

// One change a reflection asks for.
struct ReflectionOp {
    struct Add {
        QString text;
        Lesson::Category category = Lesson::Category::process;
        QStringList keywords;
        Lesson::Scope scope = Lesson::Scope::project;
        bool operator==(const Add&) const = default;
    };
    struct Reinforce {
        QString id;
        bool operator==(const Reinforce&) const = default;
    };
    struct Weaken {
        QString id;
        bool operator==(const Weaken&) const = default;
    };
    struct Revise {
        QString id;
        QString text;
        bool operator==(const Revise&) const = default;
    };
    struct ProposeSkill {
        SkillProposalDraft draft;
        bool operator==(const ProposeSkill&) const = default;
    };

    std::variant<Add, Reinforce, Weaken, Revise, ProposeSkill> value;

    bool operator==(const ReflectionOp&) const = default;
};

// Reading a reflection's reply: plain text in, operations out, nothing else
// touched, so any reply can be thrown at it.
namespace ReflectionOps {

// The usable operations of a reply, in order: the bare array, the array inside
// a fenced block, or the text from the first "[" to the last "]".
QList<ReflectionOp> parseOps(const QString& reply);
// None for an object that names no known operation or lacks what it needs.
std::optional<ReflectionOp> parseSingleOp(const QJsonObject& object);

} // namespace ReflectionOps

} // namespace tolva
