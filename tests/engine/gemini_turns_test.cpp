// A run against a Gemini model on the loopback server, speaking its streamed
// format: what the model thinks, what it calls, and what goes back to it.
#include "agent_scenario.h"

#include "core/conversation_coding.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::ScriptedResponse;

using test::kRead;
const QString kGeminiPath = QStringLiteral("/v1beta/models/gemini-3-pro:streamGenerateContent");
// Opaque to the client; the characters a careless encoder would touch.
const QString kSignature = QStringLiteral("CiQBjz1rX+/7yQ2Xk0wTzPq4u9Ev/ZLMBfvAeYx1oq8Gq+3XL8Iy==");

ScriptedResponse geminiAnswer(const QList<QByteArray>& chunks) {
    ScriptedResponse response = ScriptedResponse::sse(QByteArray()).withFraming(test::BodyFraming::chunked);
    for (const QByteArray& chunk : chunks) {
        response.chunks.append(test::ScriptedChunk{"data: " + chunk + "\n\n"});
    }
    return response;
}

class GeminiTurns : public test::AgentScenario {
protected:
    void SetUp() override {
        AgentScenario::SetUp();
        h.defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("google"));
        h.defaults.set(QStringLiteral("CurrentAIModel"), QStringLiteral("gemini-3-pro"));
        h.registry->updateProviderConfiguration(AIProvider::google, QStringLiteral("g-test"),
                                                server.url(QStringLiteral("/v1beta")).toString());
    }

    QList<QJsonObject> geminiRequests() const {
        QList<QJsonObject> bodies;
        for (const test::RecordedRequest& request : server.requests()) {
            if (request.path == kGeminiPath) {
                bodies.append(QJsonDocument::fromJson(request.body).object());
            }
        }
        return bodies;
    }
};

// The model thinks in thought parts, then calls a tool with a signature. The
// thinking shows apart from the answer; the call is stored with its signature,
// which survives the conversations file and goes back, byte for byte, on the
// same call in the next request.
TEST_F(GeminiTurns, ThoughtsAreThinkingAndTheCallsSignatureGoesBackWithIt) {
    start();
    serve(kRead, QStringLiteral("# Tolva"));
    server.enqueue("POST", kGeminiPath, geminiAnswer({
        R"({"candidates":[{"content":{"role":"model","parts":[{"text":"The user asks about the readme.","thought":true}]},"index":0}]})",
        R"({"candidates":[{"content":{"role":"model","parts":[{"text":"Reading it."},{"functionCall":{"name":"read_file","args":{"path":"README.md"}},"thoughtSignature":"CiQBjz1rX+/7yQ2Xk0wTzPq4u9Ev/ZLMBfvAeYx1oq8Gq+3XL8Iy=="}]},"finishReason":"STOP","index":0}]})",
    }));
    server.enqueue("POST", kGeminiPath, geminiAnswer({
        R"({"candidates":[{"content":{"role":"model","parts":[{"text":"Thinking again.","thought":true}]},"index":0}]})",
        R"({"candidates":[{"content":{"role":"model","parts":[{"text":"It names the project."}]},"finishReason":"STOP","index":0}]})",
    }));
    send(QStringLiteral("What does README.md say?"));
    ASSERT_TRUE(finishRuns());

    EXPECT_EQ(vm().thinkingContent(), QStringLiteral("Thinking again."));
    const QList<Message> stored = messages();
    ASSERT_EQ(test::shapeOf(stored),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[read_file]"), QStringLiteral("tool"),
                           QStringLiteral("assistant")}));
    EXPECT_EQ(stored[1].content, QStringLiteral("<thinking>The user asks about the readme.</thinking>Reading it."));
    EXPECT_EQ(stored[1].toolCalls->first().thoughtSignature, kSignature);
    EXPECT_EQ(stored[3].content, QStringLiteral("<thinking>Thinking again.</thinking>It names the project."));

    const QList<QJsonObject> sent = geminiRequests();
    ASSERT_EQ(sent.size(), 2);
    const QJsonArray contents = sent[1].value(QStringLiteral("contents")).toArray();
    ASSERT_EQ(contents.size(), 3);
    const QJsonObject callPart = contents[1][QStringLiteral("parts")].toArray().last().toObject();
    EXPECT_EQ(callPart.value(QStringLiteral("functionCall"))[QStringLiteral("name")].toString(), kRead);
    EXPECT_EQ(callPart.value(QStringLiteral("thoughtSignature")).toString(), kSignature);
    EXPECT_TRUE(server.requests().last().body.contains(
        R"("thoughtSignature":"CiQBjz1rX+/7yQ2Xk0wTzPq4u9Ev/ZLMBfvAeYx1oq8Gq+3XL8Iy==")"));

    // The next launch sends it again from the file.
    const auto file = h.storedConversations();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->first().messages[1].toolCalls->first().thoughtSignature, kSignature);
}

// Files written before signatures were kept still load, and calls without one
// are written as before.
TEST(ToolCallStoredForm, TheSignatureIsAnOptionalKey) {
    const QJsonObject old{{"id", "call_1"}, {"name", "read_file"}, {"arguments", "{}"}};
    const auto decoded = decodeToolCall(old);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->thoughtSignature, std::nullopt);

    Message message = Message::make(Message::Role::assistant, QString(), std::nullopt,
                                    QList<ToolCall>{ToolCall{"call_1", "read_file", "{}"},
                                                    ToolCall{"call_2", "ls", "{}", kSignature}});
    Conversation conversation;
    conversation.id = QUuid::createUuid();
    conversation.title = QStringLiteral("t");
    conversation.messages = {message};
    const QByteArray json = encodeConversationsJson({conversation});
    EXPECT_TRUE(json.contains(R"({"id":"call_1","name":"read_file","arguments":"{}"})")) << json.toStdString();
    const auto back = decodeConversationsJson(json);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->first().messages.first().toolCalls, message.toolCalls);
}

} // namespace
} // namespace tolva
