// Answers a hostile or failing peer gives, through the real client of each wire
// format over loopback HTTP: cut short, unreadable, endless.
#include "providers/anthropic_messages.h"
#include "providers/gemini_content.h"
#include "providers/openai_compatible_service.h"
#include "stream_collector.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/process_state.h"
#include "support/temporary_home.h"

#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <random>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::BodyFraming;
using test::LoopbackHttpServer;
using test::resetPeakMemory;
using test::ScriptedChunk;
using test::ScriptedResponse;
using test::statusKiB;

// One event of a scripted answer: its bytes on the wire and the answer text it carries.
struct WireEvent {
    QByteArray bytes;
    QString text;
};

QByteArray dataLine(const QJsonObject& payload) {
    return "data: " + QJsonDocument(payload).toJson(QJsonDocument::Compact) + "\n\n";
}

// An answer that streams `texts`, in each wire format; its last event carries
// the format's end marker.
QList<WireEvent> openAIAnswer(const QStringList& texts) {
    QList<WireEvent> events;
    for (const QString& text : texts) {
        events.append({dataLine(QJsonObject{
                           {"choices", QJsonArray{QJsonObject{{"index", 0},
                                                              {"delta", QJsonObject{{"content", text}}},
                                                              {"finish_reason", QJsonValue::Null}}}}}),
                       text});
    }
    events.append({dataLine(QJsonObject{
                       {"choices", QJsonArray{QJsonObject{
                                       {"index", 0}, {"delta", QJsonObject{}}, {"finish_reason", "stop"}}}}}),
                   {}});
    events.append(WireEvent{"data: [DONE]\n\n", {}});
    return events;
}

QList<WireEvent> anthropicAnswer(const QStringList& texts) {
    const auto event = [](const char* name, const QJsonObject& payload) {
        return QByteArray("event: ") + name + "\n" + dataLine(payload);
    };
    QList<WireEvent> events{
        {event("message_start",
               QJsonObject{{"type", "message_start"},
                           {"message", QJsonObject{{"id", "msg_01"}, {"role", "assistant"}}}}),
         {}},
        {event("content_block_start",
               QJsonObject{{"type", "content_block_start"},
                           {"index", 0},
                           {"content_block", QJsonObject{{"type", "text"}, {"text", ""}}}}),
         {}},
    };
    for (const QString& text : texts) {
        events.append({event("content_block_delta",
                             QJsonObject{{"type", "content_block_delta"},
                                         {"index", 0},
                                         {"delta", QJsonObject{{"type", "text_delta"}, {"text", text}}}}),
                       text});
    }
    events.append(
        {event("content_block_stop", QJsonObject{{"type", "content_block_stop"}, {"index", 0}}), {}});
    events.append({event("message_delta", QJsonObject{{"type", "message_delta"},
                                                      {"delta", QJsonObject{{"stop_reason", "end_turn"}}}}),
                   {}});
    events.append({event("message_stop", QJsonObject{{"type", "message_stop"}}), {}});
    return events;
}

QList<WireEvent> geminiAnswer(const QStringList& texts) {
    QList<WireEvent> events;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QJsonObject candidate{
            {"content",
             QJsonObject{{"role", "model"}, {"parts", QJsonArray{QJsonObject{{"text", texts[i]}}}}}},
            {"index", 0}};
        if (i == texts.size() - 1) {
            candidate.insert("finishReason", "STOP");
        }
        events.append({dataLine(QJsonObject{{"candidates", QJsonArray{candidate}}}), texts[i]});
    }
    return events;
}

struct WireFormat {
    const char* name;
    QList<WireEvent> (*answer)(const QStringList& texts);
    QString path;
};

const WireFormat kFormats[] = {
    {"chat completions", openAIAnswer, QStringLiteral("/v1/chat/completions")},
    {"Anthropic", anthropicAnswer, QStringLiteral("/v1/messages")},
    {"Gemini", geminiAnswer, QStringLiteral("/v1/models/gemini-3-pro:streamGenerateContent")},
};

class BrokenStreamsTest : public ::testing::Test {
protected:
    // The chat-completions client reads the answer's limit from the settings.
    EventStream start(const WireFormat& format, qint64 answerLimit = AnswerSizeLimit::kDefault) {
        const QList<Message> messages{Message::make(Message::Role::user, QStringLiteral("Hello"))};
        const QString base = server.url(QStringLiteral("/v1")).toString();
        const QString key = QStringLiteral("test-key");
        if (format.answer == openAIAnswer) {
            defaults.set(AnswerSizeLimit::kSettingKey, answerLimit);
            return OpenAICompatibleService(OpenAICompatibleService::Configuration::openAI(base), defaults)
                .streamMessage(messages, key, QStringLiteral("gpt-5.2"), 1024, QJsonArray{});
        }
        if (format.answer == anthropicAnswer) {
            return AnthropicMessages::stream(messages, QStringLiteral("claude-opus-4-8"), 1024, std::nullopt,
                                             base, key, answerLimit);
        }
        return GeminiContent::stream(messages, QStringLiteral("gemini-3-pro"), 1024, std::nullopt, base, key,
                                     answerLimit);
    }

    static QString textOf(const test::CollectedStream& stream) {
        QString text;
        for (const StreamEvent& event : stream.events) {
            if (const auto* piece = event.asText()) {
                text += piece->text;
            }
        }
        return text;
    }

    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    LoopbackHttpServer server;
};

// The peer drops the connection of a chunked answer somewhere before its end
// marker: between two chunks, or inside one. Whichever way the transport
// reports the cut (an error, or a body that looks complete), the answer is a
// lost connection with the text that arrived whole, never a finished answer.
TEST_F(BrokenStreamsTest, AnAnswerCutBeforeItsEndMarkerIsALostConnectionWithTheTextSoFar) {
    const QStringList texts{QStringLiteral("The build "),     QStringLiteral("failed in "),
                            QStringLiteral("caf\u00e9.cpp "), QStringLiteral("at line 42, "),
                            QStringLiteral("where the "),     QStringLiteral("loop ends.")};
    const StreamError lost = URLError{URLError::Code::networkConnectionLost, QStringLiteral("127.0.0.1")};
    std::mt19937 random(20240611);
    for (const WireFormat& format : kFormats) {
        const QList<WireEvent> events = format.answer(texts);
        for (const bool insideAChunk : {false, true}) {
            for (int run = 0; run < 100; ++run) {
                // At least one whole event comes first, so the answer has begun.
                const int cutAt = std::uniform_int_distribution<int>(1, int(events.size()) - 1)(random);
                SCOPED_TRACE(testing::Message()
                             << format.name << (insideAChunk ? ", inside chunk " : ", after chunk ") << cutAt
                             << ", run " << run);
                ScriptedResponse response =
                    ScriptedResponse::sse(QByteArray()).withFraming(BodyFraming::chunked);
                for (const WireEvent& event : events) {
                    const auto pause =
                        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1)(random));
                    response.chunks.append(ScriptedChunk{event.bytes, pause});
                }
                if (insideAChunk) {
                    // Short of the closing brace, so the piece never reads as a whole event.
                    const qsizetype length = events[cutAt].bytes.size();
                    response.cutInside(cutAt,
                                       std::uniform_int_distribution<qsizetype>(1, length - 3)(random));
                } else {
                    response.disconnectAfter(cutAt);
                }
                server.enqueue("POST", format.path, response);
                QString expected;
                for (int i = 0; i < cutAt; ++i) {
                    expected += events[i].text;
                }

                const test::CollectedStream result = test::collect(start(format));
                ASSERT_EQ(result.error, lost);
                ASSERT_EQ(textOf(result), expected);
            }
        }
    }
}

TEST_F(BrokenStreamsTest, AWholeAnswerEndsNormallyInEveryFormat) {
    for (const WireFormat& format : kFormats) {
        SCOPED_TRACE(format.name);
        ScriptedResponse response = ScriptedResponse::sse(QByteArray()).withFraming(BodyFraming::chunked);
        for (const WireEvent& event : format.answer({QStringLiteral("Whole "), QStringLiteral("answer.")})) {
            response.chunks.append(ScriptedChunk{event.bytes});
        }
        server.enqueue("POST", format.path, response);
        const test::CollectedStream result = test::collect(start(format));
        EXPECT_EQ(result.error, std::nullopt);
        EXPECT_EQ(textOf(result), QStringLiteral("Whole answer."));
    }
}

// A status-200 body in which nothing of the format ever comes.
TEST_F(BrokenStreamsTest, ANativeAnswerWithNothingOfItsFormatIsAnInvalidResponse) {
    std::mt19937 random(7);
    QByteArray noise(8192, '\0');
    for (char& byte : noise) {
        byte = char(std::uniform_int_distribution<int>(0, 255)(random));
    }
    const QByteArray html = "<!DOCTYPE html>\n<html><head><title>Sign in</title></head>\n"
                            "<body><form action=\"/login\">data: none</form></body></html>\n";
    const QList<ScriptedResponse> bodies{
        ScriptedResponse::text(200, html, "text/html; charset=utf-8"),
        ScriptedResponse::text(200, html, "text/html; charset=utf-8").withFraming(BodyFraming::chunked),
        ScriptedResponse::text(200, noise, "application/octet-stream"),
        ScriptedResponse::sse(noise, 512).withFraming(BodyFraming::chunked),
    };
    for (const WireFormat& format : {kFormats[1], kFormats[2]}) {
        for (qsizetype i = 0; i < bodies.size(); ++i) {
            SCOPED_TRACE(testing::Message() << format.name << ", body " << i);
            server.enqueue("POST", format.path, bodies[i]);
            const test::CollectedStream result = test::collect(start(format));
            EXPECT_TRUE(result.events.isEmpty());
            EXPECT_EQ(result.error, StreamError(ServiceError::invalidResponse()));
        }
    }
}

// An error answer whose body never ends, sent as fast as the client takes it:
// the status is the answer, and the client neither waits for the end nor
// gathers the body in memory.
TEST_F(BrokenStreamsTest, AnEndlessErrorBodyEndsAtOnceAsTheStatusWithoutFillingMemory) {
    for (const WireFormat& format : kFormats) {
        SCOPED_TRACE(format.name);
        server.enqueue(
            "POST", format.path,
            ScriptedResponse::json(500, R"({"error": {"message": ")").endlessly(QByteArray(4096, 'x')));
        test::LogCapture log; // the body is logged, as an unreadable error body is
        ASSERT_TRUE(test::resetPeakMemory());
        const qint64 before = test::statusKiB("VmRSS");

        // The body never ends: the stream ending at all is the check.
        const test::CollectedStream result = test::collect(start(format));

        EXPECT_EQ(result.error, StreamError(ServiceError::apiError(500)));
        const qint64 growth = test::statusKiB("VmHWM") - before;
        EXPECT_LT(growth, 16 * 1024) << "peak growth in KiB";
        EXPECT_TRUE(server.waitForClientClose(server.requests().size() - 1)) << "the reply was not aborted";
    }
}

// An answer that never ends, its text arriving as fast as the client reads
// it, in every format: it ends at the size limit with the text up to there
// and an error naming the limit, the connection closed, and memory bounded
// by the text kept. A limit of 1 Mi characters keeps the test quick, and
// keeps what the address sanitizer holds back of the bytes that passed
// through (its quarantine of freed blocks) from reading as growth; the
// reading is the same at the default 16 Mi.
TEST_F(BrokenStreamsTest, AnEndlessAnswerEndsAtItsSizeLimitWithThePartialText) {
    constexpr qint64 limit = qint64(1) * 1024 * 1024;
    const QString piece(4000, u'x');
    for (const WireFormat& format : kFormats) {
        SCOPED_TRACE(format.name);
        // The answer's opening events, then one text event again and again.
        const QList<WireEvent> opening = format.answer({QStringLiteral("Start: ")});
        ScriptedResponse response = ScriptedResponse::sse(QByteArray()).withFraming(BodyFraming::chunked);
        response.chunks.clear();
        const qsizetype openingEvents = format.answer == openAIAnswer      ? 1
                                        : format.answer == anthropicAnswer ? 3
                                                                           : 0;
        for (qsizetype i = 0; i < openingEvents; ++i) {
            response.chunks.append(ScriptedChunk{opening[i].bytes});
        }
        const QList<WireEvent> repeated = format.answer({piece, piece});
        response.endlessly(repeated[format.answer == anthropicAnswer ? 2 : 0].bytes);
        server.enqueue("POST", format.path, response);
        ASSERT_TRUE(resetPeakMemory());
        const qint64 before = statusKiB("VmRSS");

        const test::CollectedStream result = test::collect(start(format, limit));

        EXPECT_EQ(result.error, StreamError(ServiceError::answerTooLong(limit)));
        const QString text = textOf(result);
        EXPECT_EQ(text.size(), limit);
        EXPECT_TRUE(text.startsWith(openingEvents > 0 ? QStringLiteral("Start: x") : QStringLiteral("xxx")));
        const qint64 growth = statusKiB("VmHWM") - before;
        EXPECT_LT(growth, (limit * 2 + 64 * 1024 * 1024) / 1024) << "peak growth in KiB";
        EXPECT_TRUE(server.waitForClientClose(server.requests().size() - 1)) << "the reply was not aborted";
    }
}

} // namespace
} // namespace tolva
