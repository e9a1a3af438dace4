/*
 * Turns a conversation into the system text and the turns that a native format sends, leaving the
 * shape of each piece to the functions in Format. convert walks the messages once, in order, and
 * holds tool results back until a user or assistant message, or the end, writes them out. The
 * helpers after it read tool calls and tool definitions for the formats.
 */
#include "providers/native_turns.h"

#include <QJsonDocument>
#include <QStringList>

namespace tolva::NativeTurns {

namespace {

QJsonObject turn(const QString& role, const QString& partsKey, QJsonArray parts) {
    return QJsonObject{{QStringLiteral("role"), role}, {partsKey, std::move(parts)}};
}

} // namespace

Conversation convert(const QList<Message>& messages, const Format& format) {
    QStringList systemTexts;
    QJsonArray pendingResults;
    QJsonArray turns;
    const QString user = QStringLiteral("user");

    // std::exchange leaves the list empty, so the next run starts afresh. With nothing waiting
    // this adds no turn, which is why it can be called ahead of every user and assistant message.
    const auto flushToolResults = [&] {
        if (!pendingResults.isEmpty()) {
            turns.append(turn(user, format.partsKey, std::exchange(pendingResults, {})));
        }
    };

    for (const Message& message : messages) {
        switch (message.role) {
        case Message::Role::system:
            systemTexts.append(message.content);
            break;
        case Message::Role::tool:
            // Tool, system, tool, user becomes two turns: one user turn with both results, then
            // the user's own.
            pendingResults.append(format.resultPart(message));
            break;
        case Message::Role::user:
            flushToolResults();
            turns.append(turn(user, format.partsKey, QJsonArray{format.textPart(message.content)}));
            break;
        case Message::Role::assistant: {
            flushToolResults();
            QJsonArray parts;
            // When answerPart is set it alone decides, even for empty content; its no value does
            // not fall back to textPart.
            if (format.answerPart) {
                if (std::optional<QJsonObject> part = format.answerPart(message)) {
                    parts.append(*part);
                }
            } else if (!message.content.isEmpty()) {
                parts.append(format.textPart(message.content));
            }
            for (const ToolCall& call : message.toolCalls.value_or(QList<ToolCall>{})) {
                parts.append(format.callPart(call));
            }
            // An assistant message with neither text nor calls would leave an empty list of
            // pieces, so it gets no turn.
            if (!parts.isEmpty()) {
                turns.append(turn(format.assistantRole, format.partsKey, std::move(parts)));
            }
            break;
        }
        }
    }
    // A conversation may end in tool results, with no later message to write them out.
    flushToolResults();

    Conversation result{std::nullopt, std::move(turns)};
    // Only empty system texts would join into bare separators: nothing to say.
    if (std::any_of(systemTexts.cbegin(), systemTexts.cend(),
                    [](const QString& t) { return !t.isEmpty(); })) {
        // Empty texts among others still get their separators.
        result.systemText = systemTexts.join(QStringLiteral("\n\n"));
    }
    return result;
}

QJsonObject argumentsObject(const QString& arguments) {
    // Text that fails to parse gives a null document, which is no object either, so both cases end
    // in {}.
    const QJsonDocument document = QJsonDocument::fromJson(arguments.toUtf8());
    return document.isObject() ? document.object() : QJsonObject{};
}

std::optional<QJsonObject> namedFunction(const QJsonValue& tool) {
    const QJsonObject object = tool.toObject();
    const QJsonValue nested = object.value(QStringLiteral("function"));
    const QJsonObject function = nested.isObject() ? nested.toObject() : object;
    const QJsonValue name = function.value(QStringLiteral("name"));
    if (!name.isString() || name.toString().isEmpty()) {
        return std::nullopt;
    }
    return function;
}

QString description(const QJsonObject& function) {
    return function.value(QStringLiteral("description")).toString();
}

} // namespace tolva::NativeTurns
