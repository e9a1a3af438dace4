#pragma once

#include "core/conversation.h"
#include "providers/enhanced_ai_model.h"
#include "tools/offered_tools.h"

#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace tolva {

// Whether one request fits the context of the model it goes to, told in the
// estimate the history is cut by (four characters to a token): a local server
// cuts a prompt too long for its context without a word, so the user is told
// before the send, and of what takes the room.
namespace RequestFit {

struct Size {
    // The system messages: the prompt and its notes.
    qint64 instructions = 0;
    // Every other message.
    qint64 conversation = 0;
    // The function definitions sent beside the messages.
    qint64 tools = 0;
    // The room the request keeps for the answer (its max_tokens).
    qint64 answer = 0;

    qint64 total() const { return instructions + conversation + tools + answer; }
};

// The definitions as they travel: compact JSON, a token to four characters.
qint64 toolTokens(const QJsonArray& tools);

// `request` with tool definitions of `toolTokens` (toolTokens()) to `model`; a
// model that takes no tools is sent none.
Size measure(const QList<Message>& request, qint64 toolTokens, const EnhancedAIModel& model);

// What the user is told when `size` passes the model's context; none when it fits.
std::optional<QString> notice(const Size& size, const EnhancedAIModel& model);

// The few tools a coding run cannot do without: reading, writing and editing
// files, listing and searching the project, and running a command. What a run
// keeps when the model's context has no room for more.
const QSet<QString>& coreToolNames();

// The tools a run offers `model`, chosen once when its tool list is fixed.
struct FittedTools {
    OfferedTools tools;
    qint64 tokens = 0;
    // Why the run offers fewer tools than it was given, in one sentence; none
    // when they all fit.
    std::optional<QString> notice;
};

// `tools` when their definitions take at most half of what a request to
// `model` leaves beside instructions of `instructionTokens` and the room for
// the answer (the other half is the conversation's); else the first that does
// of: the built-in tools alone (what the preset or the project admits, without
// the MCP servers' tools), the core file, search and shell tools among them,
// and no tools. A model whose context is unknown, or that takes no tools,
// keeps them all.
FittedTools fitTools(OfferedTools tools, qint64 instructionTokens, const EnhancedAIModel& model);

} // namespace RequestFit

} // namespace tolva
