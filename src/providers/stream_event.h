#pragma once

#include "core/json_coding.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <concepts>
#include <optional>
#include <variant>

namespace tolva {

// A piece of the function part of a streamed tool call.
struct ToolCallFunctionDelta {
    std::optional<QString> name;
    std::optional<QString> arguments;
    bool operator==(const ToolCallFunctionDelta&) const = default;
};

// A piece of a streamed tool call; every piece of one call carries the same index.
struct ToolCallDelta {
    std::optional<qint64> index;
    std::optional<QString> id;
    std::optional<QString> type;
    std::optional<ToolCallFunctionDelta> function;
    // Gemini's opaque signature of the model's thinking behind the call; it must
    // go back on the same call in the next request.
    std::optional<QString> thoughtSignature;
    bool operator==(const ToolCallDelta&) const = default;
};

// The JSON form of the two records: every key optional, an absent field not
// written, an absent or null key read as no value. The stream parsers build the
// records from the provider's JSON themselves; this form is for storage and tests.
QJsonObject encodeToolCallDelta(const ToolCallDelta& delta);
Decoded<ToolCallDelta> decodeToolCallDelta(const QJsonValue& value, const QString& path = {});
QJsonObject encodeToolCallFunctionDelta(const ToolCallFunctionDelta& function);
Decoded<ToolCallFunctionDelta> decodeToolCallFunctionDelta(const QJsonValue& value, const QString& path = {});

// One provider-neutral item of a streamed model answer.
class StreamEvent {
public:
    struct Text {
        QString text;
        bool operator==(const Text&) const = default;
    };
    struct ToolCallDeltas {
        QList<ToolCallDelta> deltas; // never empty
        bool operator==(const ToolCallDeltas&) const = default;
    };
    // The finish reason in the chat-completions vocabulary ("stop", "tool_calls" ...).
    struct Done {
        QString finishReason;
        bool operator==(const Done&) const = default;
    };

    static StreamEvent text(QString text) { return StreamEvent(Text{std::move(text)}); }
    static StreamEvent toolCallDelta(QList<ToolCallDelta> deltas) {
        return StreamEvent(ToolCallDeltas{std::move(deltas)});
    }
    static StreamEvent done(QString finishReason) { return StreamEvent(Done{std::move(finishReason)}); }

    const Text* asText() const { return std::get_if<Text>(&value_); }
    const ToolCallDeltas* asToolCallDeltas() const { return std::get_if<ToolCallDeltas>(&value_); }
    const Done* asDone() const { return std::get_if<Done>(&value_); }
    const std::variant<Text, ToolCallDeltas, Done>& value() const { return value_; }

    bool operator==(const StreamEvent&) const = default;

private:
    // Only the three kinds: an unconstrained template would make the event look
    // constructible from anything, which sends the checks of std::expected and
    // std::optional around it into a loop.
    template <typename V>
        requires std::same_as<V, Text> || std::same_as<V, ToolCallDeltas> || std::same_as<V, Done>
    explicit StreamEvent(V value) : value_(std::move(value)) {}
    std::variant<Text, ToolCallDeltas, Done> value_;
};

} // namespace tolva
