/*
 * Turns a model's free-form reply into typed operations in two stages: parseOps finds a JSON array
 * of objects in the text, and parseSingleOp makes one operation, or none, of each object. The
 * helpers give none for a value that is missing or of the wrong type, and parseSingleOp decides
 * whether that drops the operation or falls back to a default. Ids are passed on as read, without
 * a look at which lessons exist.
 */
#include "brain/reflection_ops.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>

namespace tolva::ReflectionOps {

namespace {

// A top-level JSON array whose elements are all objects.
std::optional<QJsonArray> objectArray(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    const QJsonArray array = document.array();
    // One stray element rejects the whole array: [{}, 1] gives none. An empty array passes, so
    // "[]" is a valid reply with no operations.
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); })) {
        return std::nullopt;
    }
    return array;
}

// A missing key reads as an undefined value and ends as none, just like a number or a null. An
// empty text still counts as a value.
std::optional<QString> textOf(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// An array of texts only; anything else is none.
std::optional<QStringList> textsOf(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isArray()) {
        return std::nullopt;
    }
    QStringList texts;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) {
            return std::nullopt;
        }
        texts.append(item.toString());
    }
    return texts;
}

} // namespace

QList<ReflectionOp> parseOps(const QString& reply) {
    QString t = reply.trimmed();
    if (t.startsWith(QStringLiteral("```"))) {
        QStringList pieces = t.split(u'\n');
        // The first line goes with any language tag on it, and so does the last: "```json", "[]",
        // "```" leaves "[]". If text follows the closing fence, that fence stays in t and the
        // bracket search below has to cut it off.
        pieces = pieces.size() > 2 ? pieces.mid(1, pieces.size() - 2) : QStringList();
        t = pieces.join(u'\n');
    }
    std::optional<QJsonArray> objects = objectArray(t);
    if (!objects) {
        const qsizetype open = t.indexOf(u'[');
        const qsizetype close = t.lastIndexOf(u']');
        if (open < 0 || close < 0 || close < open) {
            return {};
        }
        // Both brackets belong to the slice: in "Here: [{}] ok" they stand at 6 and 9, so 4
        // characters are taken.
        objects = objectArray(t.sliced(open, close - open + 1));
        if (!objects) {
            return {};
        }
    }
    QList<ReflectionOp> ops;
    for (const QJsonValue& value : *objects) {
        // An unusable object is skipped alone; the operations around it still count.
        if (auto op = parseSingleOp(value.toObject())) {
            ops.append(std::move(*op));
        }
    }
    return ops;
}

std::optional<ReflectionOp> parseSingleOp(const QJsonObject& object) {
    const auto op = textOf(object, QStringLiteral("op"));
    if (!op) {
        return std::nullopt;
    }
    if (*op == QStringLiteral("add")) {
        const auto text = textOf(object, QStringLiteral("text"));
        if (!text || text->isEmpty()) {
            return std::nullopt;
        }
        // A missing category and an unknown one both end as process below.
        const auto category = textOf(object, QStringLiteral("category")).and_then([](const QString& raw) {
            return fromRaw<Lesson::Category>(raw);
        });
        // Only the exact text "global" widens the scope; a missing or differently cased value
        // stays with the project.
        return ReflectionOp{ReflectionOp::Add{
            *text,
            category.value_or(Lesson::Category::process),
            textsOf(object, QStringLiteral("keywords")).value_or(QStringList()),
            textOf(object, QStringLiteral("scope")) == QStringLiteral("global") ? Lesson::Scope::global
                                                                                : Lesson::Scope::project,
        }};
    }
    if (*op == QStringLiteral("reinforce") || *op == QStringLiteral("weaken")) {
        const auto id = textOf(object, QStringLiteral("id"));
        if (!id) {
            return std::nullopt;
        }
        return *op == QStringLiteral("reinforce") ? ReflectionOp{ReflectionOp::Reinforce{*id}}
                                                  : ReflectionOp{ReflectionOp::Weaken{*id}};
    }
    if (*op == QStringLiteral("revise")) {
        const auto id = textOf(object, QStringLiteral("id"));
        const auto text = textOf(object, QStringLiteral("text"));
        if (!id || !text) {
            return std::nullopt;
        }
        return ReflectionOp{ReflectionOp::Revise{*id, *text}};
    }
    if (*op == QStringLiteral("propose_skill")) {
        const auto skillId = textOf(object, QStringLiteral("skill_id"));
        const auto name = textOf(object, QStringLiteral("name"));
        const auto body = textOf(object, QStringLiteral("body"));
        const QStringList lessonIds = textsOf(object, QStringLiteral("lesson_ids")).value_or(QStringList());
        // A missing or malformed lesson list has become an empty one, so the minimum of three
        // rejects it too. Description and rationale may be absent and then become empty texts.
        if (!skillId || !name || !body || lessonIds.size() < 3) {
            return std::nullopt;
        }
        return ReflectionOp{ReflectionOp::ProposeSkill{SkillProposalDraft{
            *skillId,
            *name,
            textOf(object, QStringLiteral("description")).value_or(QString()),
            *body,
            textOf(object, QStringLiteral("rationale")).value_or(QString()),
            lessonIds,
        }}};
    }
    return std::nullopt;
}

} // namespace tolva::ReflectionOps
