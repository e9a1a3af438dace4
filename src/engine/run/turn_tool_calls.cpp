/*
 * Feeds calls written as markup into the same merger as the streamed pieces and hands out the
 * merged list with a distinct id and a name on each call. Markup calls belong after the last
 * streamed piece, since they take indexes a later piece could still use.
 */
#include "engine/run/turn_tool_calls.h"

#include "core/conversation_tool_calls.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace tolva {

void TurnToolCalls::addMarkupCalls(const QList<ParsedXMLToolCall>& calls) {
    for (const ParsedXMLToolCall& call : calls) {
        QJsonObject arguments;
        for (auto it = call.arguments.constBegin(); it != call.arguments.constEnd(); ++it) {
            arguments.insert(it.key(), it.value());
        }
        // One past the last index, so a markup call never merges into a streamed one: after index
        // 2 comes 3.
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
    QSet<QString> taken;
    for (ToolCall& call : calls) {
        // Results find their calls by id, and providers refuse a history in which
        // two calls share one.
        while (call.id.isEmpty() || taken.contains(call.id)) {
            // Of two calls with the same id the first keeps it; the loop draws again if the new id
            // is taken too.
            call.id = generatedId(QStringLiteral("call_"));
        }
        taken.insert(call.id);
        if (call.name.trimmed().isEmpty()) {
            call.name = ConversationToolCalls::kNamelessCallName;
        }
    }
    return calls;
}

bool TurnToolCalls::namesNoTool(const ToolCall& call) {
    return call.name == ConversationToolCalls::kNamelessCallName;
}

QString TurnToolCalls::generatedId(const QString& prefix) {
    return ConversationToolCalls::generatedId(prefix);
}

} // namespace tolva
