/*
 * Decides which images a model's request may carry in tool results and takes the others off a copy
 * of the messages: forModel() puts each image to accepts(), which weighs vision, size, provider
 * and type.
 */
#include "providers/tool_result_images.h"

#include <algorithm>

namespace tolva {

namespace ToolResultImages {

namespace {

bool isGemini3(const QString& modelID) {
    QStringView name(modelID);
    if (name.startsWith(u"models/")) {
        // Seven is the length of "models/", so "models/gemini-3-x" and "gemini-3-x" are judged
        // alike.
        name = name.sliced(7);
    }
    return name.startsWith(u"gemini-3");
}

} // namespace

bool accepts(const EnhancedAIModel& model, const ImageAttachment& image) {
    // The limit itself still passes: 5242880 characters of base64 are taken, 5242881 are not.
    if (!model.capabilities.supportsVision || image.base64Data.size() > kMaxImageBase64) {
        return false;
    }
    const QString& mimeType = image.mimeType;
    switch (model.provider) {
    case AIProvider::anthropic: {
        static const QStringList types{QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                       QStringLiteral("image/gif"), QStringLiteral("image/webp")};
        return types.contains(mimeType);
    }
    case AIProvider::google: {
        static const QStringList types{QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                       QStringLiteral("image/webp")};
        return isGemini3(model.modelID) && types.contains(mimeType);
    }
    case AIProvider::openAI:
    case AIProvider::openRouter:
    case AIProvider::ollama:
        return false;
    }
    // Reached only by a provider value that no case names.
    return false;
}

QList<Message> forModel(const QList<Message>& messages, const EnhancedAIModel& model) {
    if (std::ranges::all_of(messages, [](const Message& message) { return message.images.isEmpty(); })) {
        return messages;
    }
    // The list is copied on write, so the caller's messages keep their images.
    QList<Message> sent = messages;
    for (Message& message : sent) {
        message.images.removeIf([&](const ImageAttachment& image) { return !accepts(model, image); });
    }
    return sent;
}

} // namespace ToolResultImages

} // namespace tolva
