#pragma once

#include "providers/stream_parser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace tolva {

// The parser of OpenAI-style chat-completion chunks. "[DONE]" stops the reading;
// every other payload is one JSON chunk, of which only the first choice is read
// (delta content, delta reasoning, delta tool calls, finish reason), and its
// "usage" (the last chunk of a stream asked for usage carries it beside an
// empty "choices"); anything that is no usable chunk is skipped. A stream
// that gave no answer at all is an invalid response, and one whose data ran
// out before "[DONE]" was cut short.
//
// The reasoning some servers stream beside the answer ("reasoning_content",
// or "reasoning" as Ollama and OpenRouter name it) is the model's thinking.
//
// An error object sent inside a successful stream ends it with apiError rather
// than being skipped, so a provider failure mid-answer never passes for a normal
// end; a text code such as "rate_limit_exceeded" gives its status.
class OpenAIStreamParser final : public StreamParser {
public:
    struct Chunk {
        std::optional<QString> text;
        std::optional<QString> thinking;
        QList<ToolCallDelta> toolCalls;
        std::optional<QString> finishReason;
        std::optional<TokenUsage> usage;
        bool operator==(const Chunk&) const = default;
    };
    // No chunk, a chunk, or the provider's in-stream error.
    using ParsedPayload = std::variant<std::monostate, Chunk, ServiceError>;

    static ParsedPayload parse(const QJsonObject& payload);

    // The chunk of a payload of the common form, read straight from its bytes:
    // when it gives one, parse() of the payload's object gives the same. No
    // value for anything else (no chunk, an error, or JSON the quick reading
    // leaves to the full one). `scratch` is reused between calls.
    static std::optional<Chunk> parsePlain(QByteArrayView utf8, QByteArray& scratch);

    std::expected<Step, StreamError> payload(QStringView payload, const Emit& emit) override;
    std::expected<Step, StreamError> payloadBytes(QByteArrayView utf8, const Emit& emit) override;
    std::optional<StreamError> finish() override;

private:
    void emitChunk(Chunk& chunk, const Emit& emit);

    bool yieldedAny_ = false;
    QByteArray scratch_;
    StreamCompletion completion_;
};

} // namespace tolva
