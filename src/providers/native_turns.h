#pragma once

#include "core/conversation.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tolva {

// The conversation walk both native formats share: system texts are gathered
// apart, and each run of tool results becomes one user turn placed before the
// next user or assistant turn (or at the end), so a system message in the middle
// of a run does not split it.
namespace NativeTurns {

// How one format writes the pieces of a turn.
struct Format {
    QString assistantRole; // the role of the model's own turns
    QString partsKey;      // the key of a turn's list of pieces
    std::function<QJsonObject(const QString& text)> textPart;
    // The text part of the model's own turn, for a format that sends more with
    // it; no value for no part. Unset: textPart of a non-empty content.
    std::function<std::optional<QJsonObject>(const Message& assistant)> answerPart;
    // Called in conversation order, so a format may remember calls for the
    // results that follow them.
    std::function<QJsonObject(const ToolCall& call)> callPart;
    std::function<QJsonObject(const Message& tool)> resultPart;
};

struct Conversation {
    // No value when there are no system texts or all of them are empty.
    std::optional<QString> systemText;
    QJsonArray turns;
};

Conversation convert(const QList<Message>& messages, const Format& format);

// A call's argument text as a JSON object; {} when it is no JSON object.
QJsonObject argumentsObject(const QString& arguments);

// The function part of an OpenAI-form tool ({"type": "function", "function": {...}})
// or the flat tool itself; no value when it has no non-empty "name".
std::optional<QJsonObject> namedFunction(const QJsonValue& tool);

// The "description" of a function when it is text, else empty text.
QString description(const QJsonObject& function);

} // namespace NativeTurns

} // namespace tolva
