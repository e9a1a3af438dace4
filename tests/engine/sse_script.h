#pragma once

// A model's streamed answer in the chat-completions format, written the way a
// loopback server plays it: the scripts of the agent scenarios and of the runs
// driven without a chat.

#include "support/loopback_http_server.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tolva::test {

// One streamed answer, an event per written chunk, ended by "[DONE]".
class SseScript {
public:
    SseScript& text(const QString& text) { return delta(QJsonObject{{QStringLiteral("content"), text}}); }
    // Thinking, in the field the local servers stream it in.
    SseScript& thinking(const QString& text) {
        return delta(QJsonObject{{QStringLiteral("reasoning"), text}});
    }

    // A piece of tool call `index`; absent parts are left out of the piece.
    SseScript& call(int index, std::optional<QString> id, std::optional<QString> name,
                    std::optional<QString> arguments) {
        QJsonObject function;
        if (name) {
            function.insert(QStringLiteral("name"), *name);
        }
        if (arguments) {
            function.insert(QStringLiteral("arguments"), *arguments);
        }
        QJsonObject piece{{QStringLiteral("index"), index},
                          {QStringLiteral("type"), QStringLiteral("function")}};
        if (id) {
            piece.insert(QStringLiteral("id"), *id);
        }
        if (!function.isEmpty()) {
            piece.insert(QStringLiteral("function"), function);
        }
        return delta(QJsonObject{{QStringLiteral("tool_calls"), QJsonArray{piece}}});
    }

    SseScript& finish(const QString& reason) { return chunk(QJsonObject(), reason); }

    // A whole call in one piece, with the finish reason "tool_calls" after it.
    static SseScript toolCall(const QString& id, const QString& name,
                              const QString& arguments = QStringLiteral("{}")) {
        SseScript script;
        script.call(0, id, name, arguments).finish(QStringLiteral("tool_calls"));
        return script;
    }
    static SseScript answer(const QString& text) {
        SseScript script;
        script.text(text).finish(QStringLiteral("stop"));
        return script;
    }

    ScriptedResponse response() const {
        ScriptedResponse response = ScriptedResponse::sse(QByteArray()).withFraming(BodyFraming::chunked);
        for (const QByteArray& event : events_) {
            response.chunks.append(ScriptedChunk{event});
        }
        response.chunks.append(ScriptedChunk{"data: [DONE]\n\n"});
        return response;
    }
    // The response stops, open and silent, after its first `events` events.
    ScriptedResponse stalledAfter(int events) const { return response().stallAfter(events); }

private:
    SseScript& delta(const QJsonObject& delta) { return chunk(delta, std::nullopt); }
    SseScript& chunk(const QJsonObject& delta, const std::optional<QString>& finishReason) {
        const QJsonObject choice{
            {QStringLiteral("index"), 0},
            {QStringLiteral("delta"), delta},
            {QStringLiteral("finish_reason"), finishReason ? QJsonValue(*finishReason) : QJsonValue()},
        };
        const QJsonObject body{
            {QStringLiteral("id"), QStringLiteral("chatcmpl-1")},
            {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
            {QStringLiteral("model"), QStringLiteral("gpt-5.2")},
            {QStringLiteral("choices"), QJsonArray{choice}},
        };
        events_.append("data: " + QJsonDocument(body).toJson(QJsonDocument::Compact) + "\n\n");
        return *this;
    }

    QList<QByteArray> events_;
};

} // namespace tolva::test
