// Feeds arbitrary model replies to the reader of a reflection's operations and
// checks what must hold for any input: no crash or undefined behaviour, only
// operations that carry what they need, the same operations from the reply in
// a fenced block, and the same operations again once written back as JSON.

#include "brain/reflection_ops.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using tolva::Lesson;
using tolva::ReflectionOp;

// Aborts rather than using assert, so the checks still run in builds that define NDEBUG, and the
// fuzzer keeps the input that broke one.
void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// Joins the lambdas passed to it into one visitor, so that std::visit picks the branch by the
// operation's type. None of the branches below is generic, so a new kind of operation does not
// compile until it has a branch of its own.
template<class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};

// The keys and the "op" names must be the ones parseOps reads, because the fuzz target parses this
// object again and compares the result. A field added to an operation needs its key here too, or
// the round trip can lose it.
QJsonObject written(const ReflectionOp& op) {
    return std::visit(
        Overloaded{
            [](const ReflectionOp::Add& add) {
                check(!add.text.isEmpty());
                return QJsonObject{{QStringLiteral("op"), QStringLiteral("add")},
                                   {QStringLiteral("text"), add.text},
                                   {QStringLiteral("category"), tolva::rawValue(add.category)},
                                   {QStringLiteral("keywords"), QJsonArray::fromStringList(add.keywords)},
                                   {QStringLiteral("scope"), tolva::rawValue(add.scope)}};
            },
            [](const ReflectionOp::Reinforce& reinforce) {
                return QJsonObject{{QStringLiteral("op"), QStringLiteral("reinforce")},
                                   {QStringLiteral("id"), reinforce.id}};
            },
            [](const ReflectionOp::Weaken& weaken) {
                return QJsonObject{{QStringLiteral("op"), QStringLiteral("weaken")},
                                   {QStringLiteral("id"), weaken.id}};
            },
            [](const ReflectionOp::Revise& revise) {
                return QJsonObject{{QStringLiteral("op"), QStringLiteral("revise")},
                                   {QStringLiteral("id"), revise.id},
                                   {QStringLiteral("text"), revise.text}};
            },
            [](const ReflectionOp::ProposeSkill& propose) {
                const tolva::SkillProposalDraft& draft = propose.draft;
                // Counts the lessons a proposal rests on: three ids pass, two abort.
                check(draft.lessonIds.size() >= 3);
                return QJsonObject{
                    {QStringLiteral("op"), QStringLiteral("propose_skill")},
                    {QStringLiteral("skill_id"), draft.skillId},
                    {QStringLiteral("name"), draft.name},
                    {QStringLiteral("description"), draft.description},
                    {QStringLiteral("body"), draft.body},
                    {QStringLiteral("rationale"), draft.rationale},
                    {QStringLiteral("lesson_ids"), QJsonArray::fromStringList(draft.lessonIds)}};
            },
        },
        op.value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tolva::ReflectionOps::parseOps;
    // Malformed UTF-8 turns into replacement characters here, so the parser meets odd text but
    // never raw bytes.
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<ReflectionOp> ops = parseOps(reply);

    // With no operations this stays empty and is written as [], which must then read as no
    // operations too.
    QJsonArray array;
    for (const ReflectionOp& op : ops) {
        array.append(written(op));
    }
    const QString json = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    // Whole lists are compared, so the number and order of the operations count as well.
    check(parseOps(json) == ops);

    // A reply in a fenced block reads as the reply alone.
    if (!reply.trimmed().startsWith(QStringLiteral("```"))) {
        // The reply [] becomes three lines: an opening json fence, [] and a closing fence. A reply
        // that already opens with a fence, even after blanks, is left out because wrapping it
        // would put one fence inside another.
        check(parseOps(QStringLiteral("```json\n") + reply + QStringLiteral("\n```")) == ops);
    }
    return 0;
}
