#pragma once

#include "core/json_coding.h"
#include "providers/token_usage.h"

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
    // A fragment of the model's thinking, which every provider reports apart
    // from its answer; it is never answer text.
    struct Thinking {
        QString text;
        bool operator==(const Thinking&) const = default;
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
    // The provider's count of this request and its answer so far; a later one
    // updates it (TokenUsage::update).
    struct Usage {
        TokenUsage usage;
        bool operator==(const Usage&) const = default;
    };
    // Gemini's opaque signature of the thinking behind the answer text; it must
    // go back with that text in the next request, exactly as it came. A later
    // one replaces it.
    struct TextSignature {
        QString signature;
        bool operator==(const TextSignature&) const = default;
    };

    using Value = std::variant<Text, Thinking, ToolCallDeltas, Done, Usage, TextSignature>;

    static StreamEvent text(QString text) { return StreamEvent(Text{std::move(text)}); }
    static StreamEvent thinking(QString text) { return StreamEvent(Thinking{std::move(text)}); }
    static StreamEvent toolCallDelta(QList<ToolCallDelta> deltas) {
        return StreamEvent(ToolCallDeltas{std::move(deltas)});
    }
    // The event of one piece, moved in: a list made from braces would copy it.
    static StreamEvent toolCallPiece(ToolCallDelta piece) {
        QList<ToolCallDelta> deltas(1);
        deltas.first() = std::move(piece);
        return toolCallDelta(std::move(deltas));
    }
    static StreamEvent done(QString finishReason) { return StreamEvent(Done{std::move(finishReason)}); }
    static StreamEvent usage(TokenUsage usage) { return StreamEvent(Usage{usage}); }
    static StreamEvent textSignature(QString signature) {
        return StreamEvent(TextSignature{std::move(signature)});
    }

    const Text* asText() const { return std::get_if<Text>(&value_); }
    const Thinking* asThinking() const { return std::get_if<Thinking>(&value_); }
    const ToolCallDeltas* asToolCallDeltas() const { return std::get_if<ToolCallDeltas>(&value_); }
    const Done* asDone() const { return std::get_if<Done>(&value_); }
    const Usage* asUsage() const { return std::get_if<Usage>(&value_); }
    const TextSignature* asTextSignature() const { return std::get_if<TextSignature>(&value_); }
    const Value& value() const { return value_; }

    bool operator==(const StreamEvent&) const = default;

private:
    // Only the event kinds: an unconstrained template would make the event look
    // constructible from anything, which sends the checks of std::expected and
    // std::optional around it into a loop.
    template<typename V>
        requires std::same_as<V, Text> || std::same_as<V, Thinking> || std::same_as<V, ToolCallDeltas> ||
                 std::same_as<V, Done> || std::same_as<V, Usage> || std::same_as<V, TextSignature>
    explicit StreamEvent(V value) : value_(std::move(value)) {}
    Value value_;
};

} // namespace tolva
