/*
 * Checks which models keep the images of tool results in the messages sent to them, and how a kept
 * image is laid out in a Gemini request. The first test passes messages through the filter and
 * compares images and text afterwards; the second builds a request body directly from a message
 * that still has its image.
 */
#include "providers/gemini_content.h"
#include "providers/stream_collector.h"
#include "providers/tool_result_images.h"

#include <gtest/gtest.h>

namespace tolva {

namespace {

using Role = Message::Role;
using test::json;
using test::message;

EnhancedAIModel modelOf(AIProvider provider, const QString& id, bool vision = true) {
    EnhancedAIModel m;
    m.provider = provider;
    m.modelID = id;
    m.capabilities.supportsVision = vision;
    return m;
}

TEST(ToolResultImages, OnlyTheProvidersThatTakeImagesInToolResultsKeepThem) {
    struct Case {
        EnhancedAIModel model;
        const char* mimeType;
        bool kept;
    };
    // The provider decides before the model's name does: a Claude model reached through OpenRouter
    // loses the image that the same model keeps under Anthropic. Even there the image goes if the
    // model has no vision or the type is SVG. For Google the model's generation counts, with or
    // without the "models/" prefix.
    const Case cases[] = {
        {modelOf(AIProvider::anthropic, "claude-sonnet-5"), "image/png", true},
        {modelOf(AIProvider::anthropic, "claude-sonnet-5"), "image/svg+xml", false},
        {modelOf(AIProvider::anthropic, "claude-sonnet-5", false), "image/png", false},
        {modelOf(AIProvider::google, "gemini-3-pro"), "image/jpeg", true},
        {modelOf(AIProvider::google, "models/gemini-3-pro"), "image/png", true},
        // Older Gemini models take no media in a function response.
        {modelOf(AIProvider::google, "gemini-2.5-flash"), "image/png", false},
        // Chat completions take images from the user alone.
        {modelOf(AIProvider::openAI, "gpt-5.2"), "image/png", false},
        {modelOf(AIProvider::openRouter, "anthropic/claude-sonnet-5"), "image/png", false},
        {modelOf(AIProvider::ollama, "llava"), "image/png", false},
    };
    // Past the size one image may have, the name alone goes.
    Message large = message(Role::tool, "[image: big]", "c2");
    // Base64 grows in groups of four characters, so this is one group past the limit.
    large.images = {{QStringLiteral("image/png"), QString(ToolResultImages::kMaxImageBase64 + 4, u'A')}};
    EXPECT_TRUE(ToolResultImages::forModel({large}, modelOf(AIProvider::anthropic, "claude-sonnet-5"))
                    .first()
                    .images.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.modelID.toStdString() + " " + c.mimeType);
        Message tool = message(Role::tool, "[image: x]", "c1");
        tool.images = {{QString::fromLatin1(c.mimeType), QStringLiteral("AAAA")}};
        const QList<Message> sent = ToolResultImages::forModel({message(Role::user, "hi"), tool}, c.model);
        ASSERT_EQ(sent.size(), 2);
        // Only the image may go. The message itself and its text stay, so the model still reads
        // that there was an image.
        EXPECT_EQ(sent[1].images.size(), c.kept ? 1 : 0);
        EXPECT_EQ(sent[1].content, tool.content);
    }
}

TEST(ToolResultImages, GeminiSendsThemAsInlineDataOfTheFunctionResponse) {
    Message tool = message(Role::tool, "Here:\n[image: image/png, 3 bytes]", "c1");
    tool.images = {{QStringLiteral("image/png"), QStringLiteral("AAAA")}};
    const QJsonObject body =
        GeminiContent::body({message(Role::user, "go"),
                             message(Role::assistant, "", {}, QList<ToolCall>{{"c1", "shot", "{}"}}), tool},
                            100, {});
    // Index 2 is the tool message, after the user's and the assistant's. It carries only the call
    // id "c1"; the name "shot" comes from the assistant's call with that id. In the raw string \n
    // stays an escape, which the JSON parser turns into the same line break as in the content
    // above.
    EXPECT_EQ(body["contents"][2], json(R"({"role": "user", "parts": [
        {"functionResponse": {"name": "shot", "response": {"result": "Here:\n[image: image/png, 3 bytes]"},
                              "parts": [{"inlineData": {"mimeType": "image/png", "data": "AAAA"}}]}}]})"));
}

} // namespace

} // namespace tolva
