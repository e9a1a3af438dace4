#pragma once

#include "core/conversation.h"

#include <QList>
#include <QString>

namespace tolva {

// Keeps the tool calls of a stored conversation in the shape every provider
// accepts when the history is sent again: within one assistant message each
// call has an id of its own and a name, and each is answered by one tool message
// among the tool and system messages right after the assistant message.
namespace ConversationToolCalls {

// Stored for a call that was still running when the file was written. Never in
// memory: the call's real result replaces it at the next write.
inline const QString kRunningResult =
    QStringLiteral("Error: the tool call was still running when the conversation was saved.");
// What a call still running at the last write became once the chat was opened
// again (the program ended before the call returned).
inline const QString kInterruptedResult = QStringLiteral(
    "Error: the tool call was interrupted before it returned a result; its effects are unknown.");
// The result sent, and stored, for a call that was not run.
inline const QString kCallNotRunResult = QStringLiteral("Error: the tool call was not run.");
// The name stored for a call whose stream gave it none.
inline const QString kNamelessCallName = QStringLiteral("unnamed_tool");

// The text unchanged when it has at most `maxChars` characters; else its first
// three quarters of `maxChars` and its last quarter with a marker naming the
// characters left out between them.
QString truncateToolResult(const QString& text, qsizetype maxChars);

// `prefix` and the first 8 characters of a new UUID, such as "call_3F2A9C01".
QString generatedId(const QString& prefix);

// Every call without a result gets a tool message with `result`, after the
// answers its message already has. Whether anything changed.
bool answerOpenCalls(QList<Message>& messages, const QString& result);

// A conversation read back from its file: a call stored as still running, or
// stored without a result, is answered as interrupted; a call whose id an
// earlier call of its message has gets a fresh one, and so does the result that
// answers it (the n-th result with an id answers the n-th call with it); a call
// without a name gets kNamelessCallName. Whether anything changed.
bool repairStored(QList<Message>& messages);

} // namespace ConversationToolCalls

} // namespace tolva
