#pragma once

#include "brain/code_change.h"
#include "core/conversation.h"
#include "os/date.h"

#include <QList>
#include <QString>

namespace tolva {

// The two messages that ask a model to review a run's changes, and what the
// model's reply yields.
namespace AdversarialReviewRequest {

inline constexpr qsizetype kContentCharacters = 2000;
inline constexpr qsizetype kContextCharacters = 1000;

// The reviewer's instructions: 29 lines, no line feed after the last.
const QString& systemPrompt();

// "**Edited** `path`", then the first 2000 characters of the content, if any,
// between two fence lines.
QString renderChange(const CodeChange& change);
// The changes in order, each rendered, then the first 1000 characters of the
// conversation context.
QString userContent(const QList<CodeChange>& changes, const QString& conversationContext);
// The system and user messages, made at `now`.
QList<Message> messages(const QList<CodeChange>& changes, const QString& conversationContext, Date now);

} // namespace AdversarialReviewRequest

} // namespace tolva
