// Reads arbitrary bytes as one data-line payload of each stream format. Each
// format's quick reading either gives up or must give what its full reading of
// the same bytes gives (the Gemini chunks from each state a chunk may come in,
// the Anthropic events with tool blocks open); the JSON reader under them has
// a target of its own. What must hold for any input: no crash, overread or
// undefined behaviour, and those agreements.

#include "fuzz_failure.h"
#include "support/plain_reading_check.h"

#include <cstddef>
#include <cstdint>

namespace {

using tolva::test::QuickReadingCheck;

void require(const QuickReadingCheck& check, const char* format, QByteArrayView payload) {
    if (!check.fault.empty()) {
        tolva::fuzz::fail(format, check.fault, "payload", payload);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView payload(data, static_cast<qsizetype>(size));
    // One scratch for every reading, as a parser keeps one for its whole stream.
    QByteArray scratch;
    require(tolva::test::checkChatChunk(payload, scratch), "the chat-completion chunk", payload);
    require(tolva::test::checkAnthropicEvent(payload, tolva::test::anthropicStateWithTools(), scratch),
            "the Anthropic event", payload);
    for (const tolva::GeminiContent::StreamState& state : tolva::test::geminiStartStates()) {
        require(tolva::test::checkGeminiChunk(payload, state, scratch), "the Gemini chunk", payload);
    }
    return 0;
}
