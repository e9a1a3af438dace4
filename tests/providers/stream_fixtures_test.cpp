// Every recorded provider stream under tests/fixtures/streams/<kind>/<name>.sse
// (or under $TOLVA_STREAM_FIXTURES_DIR) goes through the real client of its kind
// over loopback HTTP, once whole and once in small random pieces, and must fold
// into <name>.json beside it.
#include "core/uuid_text.h"
#include "providers/anthropic_messages.h"
#include "providers/gemini_content.h"
#include "providers/openai_compatible_service.h"
#include "providers/tool_call_merger.h"
#include "stream_collector.h"
#include "support/fixtures.h"
#include "support/loopback_http_server.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <random>

namespace tolva {
namespace {

using namespace std::chrono_literals;

struct StreamFixture {
    QString kind; // "anthropic", "openai" or "gemini"
    QString name;
    QString directory;

    QString path(const QString& extension) const { return directory + u'/' + kind + u'/' + name + extension; }
};

void PrintTo(const StreamFixture& fixture, std::ostream* out) {
    *out << (fixture.kind + u'/' + fixture.name).toStdString();
}

QString fixturesRoot() {
    const QString configured = qEnvironmentVariable("TOLVA_STREAM_FIXTURES_DIR");
    return configured.isEmpty() ? test::fixturePath(QStringLiteral("streams")) : configured;
}

std::vector<StreamFixture> listFixtures() {
    const QString root = fixturesRoot();
    std::vector<StreamFixture> fixtures;
    for (const QString& kind :
         {QStringLiteral("anthropic"), QStringLiteral("gemini"), QStringLiteral("openai")}) {
        const QDir folder(root + u'/' + kind);
        for (const QString& file : folder.entryList({QStringLiteral("*.sse")}, QDir::Files, QDir::Name)) {
            fixtures.push_back({kind, file.chopped(4), root});
        }
    }
    if (fixtures.empty()) {
        fixtures.push_back(
            {QStringLiteral("none"), QStringLiteral("found"), root}); // fails, naming the folder
    }
    return fixtures;
}

// Identifiers drawn at random can only be compared by their shape: a whole UUID,
// or Gemini's "gemini_call_<n>_" with eight characters of one.
QString stableId(const QString& id) {
    if (parseUuid(id)) {
        return QStringLiteral("<uuid>");
    }
    static const QRegularExpression gemini(QStringLiteral("^(gemini_call_\\d+_)[0-9A-Fa-f]{8}$"));
    if (const auto match = gemini.match(id); match.hasMatch()) {
        return match.captured(1) + QStringLiteral("<uuid>");
    }
    return id;
}

// Thinking, usage and a text signature are folded in only where a stream has them.
QJsonObject fold(const test::CollectedStream& stream) {
    QString text;
    QString thinking;
    TokenUsage usage;
    std::optional<QString> textSignature;
    ToolCallMerger merger;
    QJsonValue finishReason = QJsonValue::Null;
    for (const StreamEvent& event : stream.events) {
        if (const auto* fragment = event.asText()) {
            text += fragment->text;
        } else if (const auto* thought = event.asThinking()) {
            thinking += thought->text;
        } else if (const auto* done = event.asDone()) {
            finishReason = done->finishReason;
        } else if (const auto* counts = event.asUsage()) {
            usage.update(counts->usage);
        } else if (const auto* signature = event.asTextSignature()) {
            textSignature = signature->signature;
        }
        merger.add(event);
    }
    QJsonArray toolCalls;
    for (const ToolCallMerger::Call& call : merger.calls()) {
        QJsonObject folded{{"index", call.index},
                           {"id", stableId(call.id)},
                           {"name", call.name},
                           {"arguments", call.arguments}};
        if (call.thoughtSignature) {
            folded.insert("thoughtSignature", *call.thoughtSignature);
        }
        toolCalls.append(folded);
    }
    QJsonObject folded{
        {"text", text},
        {"toolCalls", toolCalls},
        {"finishReason", finishReason},
        {"error", stream.error ? QJsonValue(stream.error->description()) : QJsonValue(QJsonValue::Null)},
    };
    if (!thinking.isEmpty()) {
        folded.insert("thinking", thinking);
    }
    if (!usage.isEmpty()) {
        QJsonObject counts;
        if (usage.inputTokens) {
            counts.insert("inputTokens", *usage.inputTokens);
        }
        if (usage.outputTokens) {
            counts.insert("outputTokens", *usage.outputTokens);
        }
        folded.insert("usage", counts);
    }
    if (textSignature) {
        folded.insert("textSignature", *textSignature);
    }
    return folded;
}

class StreamFixtureTest : public ::testing::TestWithParam<StreamFixture> {
protected:
    test::CollectedStream serve(const StreamFixture& fixture, test::ScriptedResponse response) {
        server.setDefaultResponse(std::move(response));
        const QList<Message> messages{Message::make(Message::Role::user, QStringLiteral("Hello"))};
        const QString base = server.url(QStringLiteral("/v1")).toString();
        const QString key = QStringLiteral("dummy-key");
        if (fixture.kind == u"openai") {
            const OpenAICompatibleService service(OpenAICompatibleService::Configuration::ollama(base),
                                                  defaults);
            return test::collect(
                service.streamMessage(messages, QString(), QStringLiteral("llama3.2"), 1024, QJsonArray{}));
        }
        if (fixture.kind == u"anthropic") {
            return test::collect(AnthropicMessages::stream(messages, QStringLiteral("claude-test"), 1024,
                                                           std::nullopt, base, key));
        }
        return test::collect(
            GeminiContent::stream(messages, QStringLiteral("gemini-test"), 1024, std::nullopt, base, key));
    }

    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    test::LoopbackHttpServer server;
};

// Pieces of 1 to 17 bytes; some wait a moment so that they reach the client in
// separate reads rather than coalesced.
test::ScriptedResponse randomPieces(const QByteArray& body, std::mt19937& random) {
    test::ScriptedResponse response =
        test::ScriptedResponse::sse(body).withFraming(test::BodyFraming::chunked);
    response.chunks.clear();
    std::uniform_int_distribution<int> size(1, 17);
    std::uniform_int_distribution<int> pause(0, 3);
    for (qsizetype at = 0; at < body.size();) {
        const qsizetype length = std::min<qsizetype>(size(random), body.size() - at);
        response.chunks.append({body.mid(at, length), pause(random) == 0 ? 1ms : 0ms});
        at += length;
    }
    return response;
}

TEST_P(StreamFixtureTest, FoldsIntoItsExpectedResult) {
    const StreamFixture& fixture = GetParam();
    QFile bodyFile(fixture.path(QStringLiteral(".sse")));
    ASSERT_TRUE(bodyFile.open(QIODevice::ReadOnly))
        << "no stream fixtures in " << fixture.directory.toStdString();
    const QByteArray body = bodyFile.readAll();

    const QJsonObject whole = fold(serve(fixture, test::ScriptedResponse::sse(body)));
    QFile expectedFile(fixture.path(QStringLiteral(".json")));
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly))
        << "missing " << expectedFile.fileName().toStdString() << "; the stream folds into\n"
        << QJsonDocument(whole).toJson().toStdString();
    QJsonParseError parseError;
    const QJsonObject expected = QJsonDocument::fromJson(expectedFile.readAll(), &parseError).object();
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << expectedFile.fileName().toStdString();

    EXPECT_EQ(whole, expected) << "served whole, folds into\n" << QJsonDocument(whole).toJson().toStdString();

    const std::uint32_t seed = qEnvironmentVariableIsSet("TOLVA_STREAM_FIXTURES_SEED")
                                   ? std::uint32_t(qEnvironmentVariableIntValue("TOLVA_STREAM_FIXTURES_SEED"))
                                   : std::random_device{}();
    std::mt19937 random(seed);
    const QJsonObject pieces = fold(serve(fixture, randomPieces(body, random)));
    EXPECT_EQ(pieces, expected) << "served in random pieces (TOLVA_STREAM_FIXTURES_SEED=" << seed
                                << "), folds into\n"
                                << QJsonDocument(pieces).toJson().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Recorded, StreamFixtureTest, ::testing::ValuesIn(listFixtures()),
                         [](const ::testing::TestParamInfo<StreamFixture>& info) {
                             QString name = info.param.kind + u'_' + info.param.name;
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                          QStringLiteral("_"));
                             return name.toStdString();
                         });

} // namespace
} // namespace tolva
