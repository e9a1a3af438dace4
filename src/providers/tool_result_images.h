#pragma once

#include "core/conversation.h"
#include "providers/enhanced_ai_model.h"

#include <QList>
#include <QString>

namespace tolva {

// Which providers take images inside a tool result, in their own wire forms:
// Anthropic's messages (an image block in the tool_result content) and
// Gemini 3's function responses (inline data parts of the response). The
// chat-completions endpoints take images from the user role only, so OpenAI,
// OpenRouter and Ollama read the named form the result text holds.
namespace ToolResultImages {

// The largest image sent, as base64 text: Anthropic's limit for one image.
// A larger one is read by its name alone rather than failing the request.
inline constexpr qsizetype kMaxImageBase64 = 5 * 1024 * 1024;

// Whether `model`'s requests may carry `image` in a tool result.
bool accepts(const EnhancedAIModel& model, const ImageAttachment& image);

// The messages with every image the model cannot take in a tool result taken
// off; the tool text still names it. Unchanged when nothing carries images.
QList<Message> forModel(const QList<Message>& messages, const EnhancedAIModel& model);

} // namespace ToolResultImages

} // namespace tolva
