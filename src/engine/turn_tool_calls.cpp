/*
 * Feeds tool calls found as markup into the merger in the form of deltas, then hands out the
 * merged list with an id for every call.
 */
#include "engine/turn_tool_calls.h"

#include "core/uuid_text.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tolva {

void TurnToolCalls::addMarkupCalls(const QList<ParsedXMLToolCall>& calls) {
    for (const ParsedXMLToolCall& call : calls) {
        QJsonObject arguments;
        for (auto it = call.arguments.constBegin(); it != call.arguments.constEnd(); ++it) {
            arguments.insert(it.key(), it.value());
        }
        // One past the last call's index, so 3 after a call at 2: a markup call does not share the
        // index of the call before it.
        const qint64 index = merger_.isEmpty() ? 0 : merger_.calls().last().index + 1;
        merger_.add(ToolCallDelta{
            index,
            generatedId(QStringLiteral("xml-")),
            std::nullopt,
            ToolCallFunctionDelta{call.name,
                                  QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))},
        });
    }
}

QList<ToolCall> TurnToolCalls::toolCalls() const {
    QList<ToolCall> calls = merger_.toolCalls();
    for (ToolCall& call : calls) {
        if (call.id.isEmpty()) {
            // The id goes into the returned copy, not into the merger: a second toolCalls() would
            // give the same call another id, so keep the list.
            call.id = generatedId(QStringLiteral("call_"));
        }
    }
    return calls;
}

QString TurnToolCalls::generatedId(const QString& prefix) {
    return prefix + uuidText(QUuid::createUuid()).left(8);
}

} // namespace tolva
