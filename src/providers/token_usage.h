#pragma once

#include <QtGlobal>
#include <optional>

namespace tolva {

// A provider's own count of the tokens of one request and its answer. Each
// figure is the provider's, never an estimate; one it did not give is unknown.
struct TokenUsage {
    // The request: prompt, history and tool definitions, cached parts included.
    std::optional<qint64> inputTokens;
    // The answer so far, thinking included.
    std::optional<qint64> outputTokens;

    bool isEmpty() const { return !inputTokens && !outputTokens; }

    // Providers report running totals: a later figure replaces an earlier one,
    // and a figure the later report leaves out stays as it was.
    void update(const TokenUsage& later) {
        if (later.inputTokens) {
            inputTokens = later.inputTokens;
        }
        if (later.outputTokens) {
            outputTokens = later.outputTokens;
        }
    }

    bool operator==(const TokenUsage&) const = default;
};

} // namespace tolva
