#pragma once

#include "core/conversation.h"
#include "engine/chat_services.h"
#include "os/date.h"
#include "providers/enhanced_ai_model.h"

#include <QList>
#include <QString>
#include <optional>

namespace tolva {

// The messages one request sends: the run's system prompt with notes on the
// user's latest message, then the conversation's history, cut to the model's
// context budget. Sizes are estimated from characters (grapheme clusters), four
// to a token; no tokenizer is involved. Messages made here (the system message,
// the context note, shortened tool messages, results of calls that were not run)
// exist only in the request and are never stored.
namespace RequestMessages {

// Kept free of the history for the answer and for what the estimate misses.
inline constexpr qint64 kReservedTokens = 2000;
// The history always gets at least this much room (about 4000 characters), so a
// model whose output limit eats its whole window still sees the recent turns.
inline constexpr qint64 kHistoryFloorTokens = 1000;
// Longer tool messages are cut when the history must shrink.
inline constexpr qsizetype kToolMessageCutChars = 8000;
// The least a result of the run's latest calls keeps when those calls alone
// overflow the history, and what the cut's marker adds to it.
inline constexpr qsizetype kLeastToolResultChars = 200;
inline constexpr qsizetype kCutMarkerChars = 48;

// max(characters ÷ 4, 1) + 4, plus for every tool call max(name ÷ 4, 1) +
// max(arguments ÷ 4, 1) + 18.
qint64 estimateMessageTokens(const Message& message);

// The history in the shape providers accept: every assistant tool call answered
// by exactly one tool message right after it (a call with none gets
// ConversationToolCalls::kCallNotRunResult), tool messages that answer no call of the assistant message
// before them left out, and system messages found among a call's results moved
// after them. A well-formed history comes back unchanged.
QList<Message> pairToolResults(const QList<Message>& history, Date now);

// The newest messages that fit `targetTokens`, with the system messages in front
// (only the last one when they alone exceed the target) and a note saying how
// many were left out. An assistant message and its tool results are kept or
// dropped together, the walk from the newest stops at the first group that does
// not fit, tool messages over kToolMessageCutChars are cut, and the newest user
// message is always kept, as are the run's latest calls after it, their results
// cut alike to what is left. The history gets at least kHistoryFloorTokens.
QList<Message> truncateMessages(const QList<Message>& messages, qint64 targetTokens, Date now);

// The model's context window less its output limit and kReservedTokens.
qint64 historyBudget(const EnhancedAIModel& model);

struct RequestInput {
    QString prompt;
    AppleIntelligence::UserIntent intent = AppleIntelligence::UserIntent::general;
    bool userFrustrated = false;
    // No value when there is no current conversation.
    std::optional<QList<Message>> history;
    qint64 budgetTokens = 0;
    Date now;
};

// One system message with the prompt and the notes (none when both are empty),
// then the history, cut by truncateMessages when its estimate exceeds what the
// budget leaves beside the system message.
QList<Message> buildRequest(const RequestInput& input);

} // namespace RequestMessages

} // namespace tolva
