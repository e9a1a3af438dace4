// A run against a Gemini model on the loopback server, speaking its streamed
// format: what the model thinks, what it calls, and what goes back to it.
#include "agent_scenario.h"
#include "core/conversation_coding.h"
#include "engine/run/turn_tool_calls.h"
#include "support/fixtures.h"

#include <QFile>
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
// thinking shows apart from the answer and is never stored as its text; the
// call is stored with its signature, which survives the conversations file
// and goes back, byte for byte, on the same call in the next request.
TEST_F(GeminiTurns, ThoughtsAreThinkingAndTheCallsSignatureGoesBackWithIt) {
    start();
    serve(kRead, QStringLiteral("# Tolva"));
    server.enqueue(
        "POST", kGeminiPath,
        geminiAnswer({
            R"({"candidates":[{"content":{"role":"model","parts":[{"text":"The user asks about the readme.","thought":true}]},"index":0}]})",
            R"({"candidates":[{"content":{"role":"model","parts":[{"text":"Reading it."},{"functionCall":{"name":"read_file","args":{"path":"README.md"}},"thoughtSignature":"CiQBjz1rX+/7yQ2Xk0wTzPq4u9Ev/ZLMBfvAeYx1oq8Gq+3XL8Iy=="}]},"finishReason":"STOP","index":0}]})",
        }));
    server.enqueue(
        "POST", kGeminiPath,
        geminiAnswer({
            R"({"candidates":[{"content":{"role":"model","parts":[{"text":"Thinking again.","thought":true}]},"index":0}]})",
            R"({"candidates":[{"content":{"role":"model","parts":[{"text":"It names the project."}]},"finishReason":"STOP","index":0}]})",
        }));
    send(QStringLiteral("What does README.md say?"));
    ASSERT_TRUE(finishRuns());

    EXPECT_EQ(vm().thinkingContent(), QStringLiteral("Thinking again."));
    const QList<Message> stored = messages();
    ASSERT_EQ(test::shapeOf(stored),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[read_file]"),
                           QStringLiteral("tool"), QStringLiteral("assistant")}));
    EXPECT_EQ(stored[1].content, QStringLiteral("Reading it."));
    EXPECT_EQ(stored[1].toolCalls->first().thoughtSignature, kSignature);
    EXPECT_EQ(stored[3].content, QStringLiteral("It names the project."));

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

ScriptedResponse recorded(const QString& name) {
    QFile fixture(test::fixturePath(QStringLiteral("streams/gemini/") + name + QStringLiteral(".sse")));
    EXPECT_TRUE(fixture.open(QIODevice::ReadOnly)) << name.toStdString();
    return ScriptedResponse::sse(fixture.readAll());
}

// A recorded answer whose signature stands on a text part of no text: it is
// kept with the answer text, stored with it, and goes back on that text,
// byte for byte, in the request of the next message. The provider's counts
// are the stream's.
TEST_F(GeminiTurns, TheSignatureOfAnAnswersTextGoesBackWithTheTextAndItsCountsAreTheProvidersOwn) {
    start();
    server.enqueue("POST", kGeminiPath, recorded(QStringLiteral("usage_and_text_signature")));
    server.enqueue("POST", kGeminiPath, recorded(QStringLiteral("plain_text")));
    send(QStringLiteral("Why does the build fail?"));
    ASSERT_TRUE(finishRuns());
    const QString signature = QStringLiteral(
        "EpsECpgEAdHtim9+0v/"
        "ZyQk4Wn2o8uX3+Hq1bLc7sD0eR5fT6gU8hV9iW1jX2kY3lZ4mA5nB6oC7pD8qE9rF0sG1tH2uI3vJ4wK5xL6yM7zN8==");
    ASSERT_EQ(messages().size(), 2);
    EXPECT_EQ(messages()[1].thoughtSignature, signature);
    const StreamMetrics& metrics = *vm().streamMetrics();
    EXPECT_EQ(metrics.totalTokens(), 135);
    EXPECT_EQ(metrics.inputTokens(), 812);
    EXPECT_FALSE(metrics.totalTokensEstimated());

    send(QStringLiteral("Thanks"));
    ASSERT_TRUE(finishRuns());
    const QList<test::RecordedRequest> sent = server.requests();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_TRUE(sent.last().body.contains(
        R"({"text":"The build fails because `util.h` is not on the include path.","thoughtSignature":")" +
        signature.toUtf8() + R"("})"))
        << sent.last().body.toStdString();
    const auto file = h.storedConversations();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->first().messages[1].thoughtSignature, signature);
}

// A recorded call without a name is a call, answered with the error every
// provider's nameless call gets, and the run goes on; nothing is run.
TEST_F(GeminiTurns, ACallWithoutANameGetsTheErrorResult) {
    start();
    server.enqueue("POST", kGeminiPath, recorded(QStringLiteral("call_without_name")));
    server.enqueue("POST", kGeminiPath, recorded(QStringLiteral("plain_text")));
    send(QStringLiteral("Read the readme"));
    ASSERT_TRUE(finishRuns());
    const QList<Message> stored = messages();
    ASSERT_EQ(test::shapeOf(stored),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[unnamed_tool]"),
                           QStringLiteral("tool"), QStringLiteral("assistant")}));
    EXPECT_EQ(stored[2].content, TurnToolCalls::kNamelessCallResult);
    EXPECT_TRUE(toolUses.isEmpty());
    EXPECT_EQ(geminiRequests().size(), 2);
}

// Files written before signatures were kept still load, and calls without one
// are written as before.
TEST(ToolCallStoredForm, TheSignatureIsAnOptionalKey) {
    const QJsonObject old{{"id", "call_1"}, {"name", "read_file"}, {"arguments", "{}"}};
    const auto decoded = decodeToolCall(old);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->thoughtSignature, std::nullopt);

    Message message = Message::make(
        Message::Role::assistant, QString(), std::nullopt,
        QList<ToolCall>{ToolCall{"call_1", "read_file", "{}"}, ToolCall{"call_2", "ls", "{}", kSignature}});
    Conversation conversation;
    conversation.id = QUuid::createUuid();
    conversation.title = QStringLiteral("t");
    conversation.messages = {message};
    const QByteArray json = encodeConversationsJson({conversation});
    EXPECT_TRUE(json.contains(R"({"id":"call_1","name":"read_file","arguments":"{}"})"))
        << json.toStdString();
    const auto back = decodeConversationsJson(json);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->first().messages.first().toolCalls, message.toolCalls);
}

} // namespace
} // namespace tolva
