#include "providers/openai_stream_parser.h"
#include "providers/sse_data_reader.h"
#include "providers/sse_line_splitter.h"
#include "providers/stream_error.h"
#include "providers/streamed_request.h"
#include "providers/tool_call_merger.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace tolva {
namespace {

struct ReadResult {
    QList<StreamEvent> events;
    std::optional<StreamError> error;
};

// Reads a status-200 body through the OpenAI parser, the body cut into the given reads.
ReadResult readBody(const QList<QByteArray>& reads,
                    qsizetype maxLineLength = SSELineSplitter::defaultMaxLineLength) {
    OpenAIStreamParser parser;
    ReadResult result;
    SSEDataReader reader(
        parser, [&](StreamEvent event) { result.events.append(std::move(event)); }, maxLineLength);
    for (const QByteArray& bytes : reads) {
        if (reader.feed(bytes) == SSEDataReader::State::ended) {
            break;
        }
    }
    reader.finish();
    result.error = reader.error();
    return result;
}

// The same body whole, one byte per read, and cut in two at every position, so
// every CR/LF pair and every multi-byte character is split by a read somewhere.
QList<QList<QByteArray>> cuttings(const QByteArray& body) {
    QList<QList<QByteArray>> all{{body}};
    QList<QByteArray> bytes;
    for (qsizetype i = 0; i < body.size(); ++i) {
        bytes.append(body.mid(i, 1));
    }
    if (bytes.size() > 1) {
        all.append(bytes);
    }
    for (qsizetype at = 1; at < body.size(); ++at) {
        all.append({body.left(at), body.mid(at)});
    }
    return all;
}

StreamEvent text(const char* t) {
    return StreamEvent::text(QString::fromUtf8(t));
}
StreamEvent done(const char* reason) {
    return StreamEvent::done(QString::fromUtf8(reason));
}
ToolCallDelta delta(std::optional<qint64> index, std::optional<QString> id, std::optional<QString> name,
                    std::optional<QString> arguments,
                    std::optional<QString> type = QStringLiteral("function")) {
    return ToolCallDelta{index, std::move(id), std::move(type),
                         ToolCallFunctionDelta{std::move(name), std::move(arguments)}};
}

const StreamError kInvalid = ServiceError::invalidResponse();
// What the reader says of an answer whose data ran out before "[DONE]"; the
// streamed request run adds the host.
const StreamError kCutShort = URLError{URLError::Code::networkConnectionLost, {}};
const QByteArray kDone = "data: [DONE]\n\n";

struct FramingCase {
    const char* name;
    QByteArray body;
    QList<StreamEvent> events;
    std::optional<StreamError> error;
};

void PrintTo(const FramingCase& c, std::ostream* out) {
    *out << c.name;
}

QByteArray content(const char* t) {
    return QByteArray(R"(data: {"choices":[{"index":0,"delta":{"content":")") + t +
           R"("},"finish_reason":null}]})" + "\n\n";
}

class FramingTable : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTable, GivesTheSameEventsHoweverTheReadsFall) {
    const FramingCase& c = GetParam();
    for (const QList<QByteArray>& reads : cuttings(c.body)) {
        SCOPED_TRACE(testing::Message() << "reads: " << reads.size() << ", first: " << reads.first().size());
        const ReadResult result = readBody(reads);
        ASSERT_EQ(result.events, c.events);
        ASSERT_EQ(result.error, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    OpenAIStreams, FramingTable,
    ::testing::Values(
        FramingCase{"OnlyDoneIsInvalid", "data: [DONE]\n\n", {}, kInvalid},
        FramingCase{"EmptyBodyIsInvalid", "", {}, kInvalid},
        FramingCase{"EndWithoutDoneAfterTextIsCutShort", content("Hi"), {text("Hi")}, kCutShort},
        FramingCase{"EndWithoutDoneAfterAnEmptyChunkIsCutShort", content(""), {}, kCutShort},
        FramingCase{
            "LastLineWithoutTerminatorIsRead", content("Hi") + kDone.trimmed(), {text("Hi")}, std::nullopt},
        FramingCase{
            "EmptyContentOnlyIsInvalid", content("") + content("") + "data: [DONE]\n\n", {}, kInvalid},
        FramingCase{"FinishOnlyChunk",
                    R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"
                    "\n\ndata: [DONE]\n\n",
                    {done("stop")},
                    std::nullopt},
        FramingCase{
            "ToolCallsThenTextThenDoneFromOneChunk",
            R"(data: {"choices":[{"delta":{"content":"ok","tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"read_file","arguments":"{}"}}]},"finish_reason":"tool_calls"}]})"
            "\n" +
                kDone,
            {StreamEvent::toolCallDelta({delta(0, "call_1", "read_file", "{}")}), text("ok"),
             done("tool_calls")},
            std::nullopt},
        FramingCase{
            "TwoIndexedCallsInOneChunkAreOneEvent",
            R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"x","arguments":""}},{"index":1,"id":"b","function":{"name":"y","arguments":""}}]}}]})"
            "\n" +
                kDone,
            {StreamEvent::toolCallDelta({delta(0, "a", "x", "", std::nullopt),
                                         delta(1, "b", "y", "", std::nullopt)})},
            std::nullopt},
        FramingCase{"NothingAfterDoneIsParsed",
                    content("a") + "data: [DONE]\n\n" + content("b") +
                        R"(data: {"error":{"message":"late"}})"
                        "\n",
                    {text("a")},
                    std::nullopt},
        FramingCase{"DonePayloadIsNotTrimmed",
                    content("a") + "data: [DONE] \n" + content("b") + kDone,
                    {text("a"), text("b")},
                    std::nullopt},
        FramingCase{"DataWithoutSpaceIsSkipped",
                    R"(data:{"choices":[{"delta":{"content":"no"}}]})"
                    "\n" +
                        content("yes") + kDone,
                    {text("yes")},
                    std::nullopt},
        FramingCase{"JsonSplitOverTwoDataLinesIsSkipped",
                    "data: {\"choices\":[{\"delta\":\ndata: {\"content\":\"no\"}}]}\n\n" + content("yes") +
                        kDone,
                    {text("yes")},
                    std::nullopt},
        FramingCase{"CommentsEventNamesAndIdsAreSkipped",
                    ": keep-alive\n\nevent: message\nid: 7\nretry: 10\n" + content("a") + ":\n\n" + kDone,
                    {text("a")},
                    std::nullopt},
        FramingCase{"LineTerminatorsCrCrLfAndLf",
                    R"(data: {"choices":[{"delta":{"content":"a"}}]})"
                    "\r"
                    R"(data: {"choices":[{"delta":{"content":"b"}}]})"
                    "\r\n\r\n"
                    R"(data: {"choices":[{"delta":{"content":"c"}}]})"
                    "\n\r" +
                        kDone,
                    {text("a"), text("b"), text("c")},
                    std::nullopt},
        FramingCase{"MultiByteCharactersSurviveEveryCut",
                    content("caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC") + kDone,
                    {text("caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC")},
                    std::nullopt},
        FramingCase{"MalformedUtf8ReadsAsReplacement",
                    content("a\xFF"
                            "b") +
                        kDone,
                    {text("a\xEF\xBF\xBD"
                          "b")},
                    std::nullopt},
        FramingCase{
            "FunctionWithoutArgumentsGivesEmptyText",
            R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"ls"}},{"id":"x"},{"index":2,"function":{}}]}}]})"
            "\n" +
                kDone,
            {StreamEvent::toolCallDelta({delta(0, std::nullopt, "ls", "", std::nullopt),
                                         ToolCallDelta{std::nullopt, "x", std::nullopt, std::nullopt},
                                         delta(2, std::nullopt, std::nullopt, "", std::nullopt)})},
            std::nullopt},
        FramingCase{
            "AStringAmongToolCallsSpoilsThem",
            R"(data: {"choices":[{"delta":{"content":"t","tool_calls":[{"index":0,"id":"a"},"oops"]}}]})"
            "\n" +
                kDone,
            {text("t")},
            std::nullopt},
        FramingCase{"OnlyTheFirstChoiceIsRead",
                    R"(data: {"choices":[{"delta":{"content":"first"}},{"delta":{"content":"second"}}]})"
                    "\n" +
                        kDone,
                    {text("first")},
                    std::nullopt},
        FramingCase{"WrongTypesGiveNothing",
                    R"(data: {"choices":[{"delta":{"content":null,"tool_calls":[]},"finish_reason":null}]})"
                    "\n"
                    R"(data: {"choices":[{"delta":{"content":7},"finish_reason":1}]})"
                    "\n"
                    R"(data: {"choices":[{"delta":"text","finish_reason":"length"}]})"
                    "\n"
                    R"(data: [1,2])"
                    "\n"
                    R"(data: {"choices":[]})"
                    "\n"
                    R"(data: {"choices":["x"]})"
                    "\n" +
                        kDone,
                    {done("length")},
                    std::nullopt},
        FramingCase{"ReadingGoesOnAfterAFinishReason",
                    R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})"
                    "\n"
                    R"(data: {"choices":[],"usage":{"prompt_tokens":3}})"
                    "\n" +
                        content("late") + kDone,
                    {done("stop"), StreamEvent::usage(TokenUsage{3, std::nullopt}), text("late")},
                    std::nullopt},
        // Counts are no answer.
        FramingCase{"UsageOnlyIsInvalid",
                    R"(data: {"choices":[],"usage":{"prompt_tokens":9,"completion_tokens":0}})"
                    "\n\ndata: [DONE]\n",
                    {StreamEvent::usage(TokenUsage{9, 0})},
                    kInvalid},
        FramingCase{"ReasoningIsThinking",
                    R"(data: {"choices":[{"delta":{"content":"","reasoning":"Hm."}}]})"
                    "\n"
                    R"(data: {"choices":[{"delta":{"reasoning_content":"Ok.","reasoning":"Ok."}}]})"
                    "\n" +
                        content("Yes") + kDone,
                    {StreamEvent::thinking("Hm."), StreamEvent::thinking("Ok."), text("Yes")},
                    std::nullopt},
        FramingCase{"ErrorObjectInStreamIsAnApiError",
                    content("partial") +
                        R"(data: {"error":{"code":429,"message":"Rate limit reached"}})"
                        "\n" +
                        content("never"),
                    {text("partial")},
                    StreamError(ServiceError::apiError(429, QStringLiteral("Rate limit reached")))},
        FramingCase{"ErrorCodeThatIsNoStatusGives500",
                    R"(data: {"error":{"code":"server_error","message":""}})"
                    "\n",
                    {},
                    StreamError(ServiceError::apiError(500))},
        FramingCase{"ErrorCodesInTextGiveTheirStatus",
                    R"(data: {"error":{"code":"invalid_api_key","message":"Incorrect API key"}})"
                    "\n",
                    {},
                    StreamError(ServiceError::apiError(401, QStringLiteral("Incorrect API key")))},
        FramingCase{"AnErrorTypeGivesItsStatusWhenTheCodeGivesNone",
                    R"(data: {"error":{"code":null,"type":"insufficient_quota","message":"Quota"}})"
                    "\n",
                    {},
                    StreamError(ServiceError::apiError(429, QStringLiteral("Quota")))},
        FramingCase{"ErrorCodeOutsideTheErrorRangeGives500",
                    R"(data: {"error":{"code":200,"message":"odd"}})"
                    "\n",
                    {},
                    StreamError(ServiceError::apiError(500, QStringLiteral("odd")))},
        FramingCase{
            "ErrorBesideAnErrorChoiceIsAnApiError",
            R"(data: {"error":{"code":502,"message":"Upstream failed"},"choices":[{"delta":{"content":""},"finish_reason":"error"}]})"
            "\n",
            {},
            StreamError(ServiceError::apiError(502, QStringLiteral("Upstream failed")))},
        FramingCase{"AnErrorThatIsNoObjectIsSkipped",
                    R"(data: {"error":"nope"})"
                    "\n" +
                        content("a") + kDone,
                    {text("a")},
                    std::nullopt}),
    [](const ::testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

TEST(SSEDataReaderTest, ALineOverTheCapEndsTheStreamAsInvalidAfterEarlierEvents) {
    const QByteArray first = content("kept");
    const QByteArray huge = "data: " + QByteArray(200, 'x') + "\n";
    for (const QList<QByteArray>& reads :
         {QList<QByteArray>{first + huge}, QList<QByteArray>{first, huge.left(90), huge.mid(90)}}) {
        const ReadResult result = readBody(reads, 128);
        EXPECT_EQ(result.events, QList<StreamEvent>{text("kept")});
        EXPECT_EQ(result.error, kInvalid);
    }
}

TEST(SSEDataReaderTest, AnUnterminatedLineStopsGrowingAtTheCap) {
    OpenAIStreamParser parser;
    SSEDataReader reader(parser, [](StreamEvent) {}, 64);
    EXPECT_EQ(reader.feed(QByteArray(40, 'a')), SSEDataReader::State::reading);
    EXPECT_EQ(reader.feed(QByteArray(40, 'a')), SSEDataReader::State::ended);
    EXPECT_EQ(reader.error(), kInvalid);
}

TEST(SSEDataReaderTest, ALineExactlyAtTheCapIsRead) {
    const QByteArray line = content("fits").trimmed();
    const ReadResult result = readBody({line + "\n" + kDone}, line.size());
    EXPECT_EQ(result.events, QList<StreamEvent>{text("fits")});
    EXPECT_EQ(result.error, std::nullopt);
}

TEST(SSELineSplitterTest, EveryTerminatorEndsOneLineAcrossAnyCut) {
    const QByteArray body = "a\r\nb\rc\nd\r\r\n\n\re";
    const QList<QByteArray> expected{"a", "b", "c", "d", "", "", "", "e"};
    for (const QList<QByteArray>& reads : cuttings(body)) {
        SSELineSplitter splitter;
        QList<QByteArray> lines;
        const auto keep = [&](QByteArrayView line) {
            lines.append(line.toByteArray());
            return true;
        };
        for (const QByteArray& bytes : reads) {
            splitter.feed(bytes, keep);
        }
        splitter.finish(keep);
        ASSERT_EQ(lines, expected) << reads.size() << " reads, first " << reads.first().size();
    }
}

// The terminator after every line length up to beyond two blocks of the
// widest search (sixty-four bytes a step), with a line's end at every place in
// a block and a read.
TEST(SSELineSplitterTest, LinesOfEveryLengthEndWhereTheirTerminatorIs) {
    const char* const terminators[] = {"\n", "\r", "\r\n"};
    QByteArray body;
    QList<QByteArray> expected;
    for (int length = 0; length < 140; ++length) {
        const QByteArray line(length, char('a' + length % 26));
        body += line + terminators[length % 3];
        expected.append(line);
    }
    for (const qsizetype readSize : {body.size(), qsizetype(7), qsizetype(33)}) {
        SSELineSplitter splitter;
        QList<QByteArray> lines;
        const auto keep = [&](QByteArrayView line) {
            lines.append(line.toByteArray());
            return true;
        };
        for (qsizetype at = 0; at < body.size(); at += readSize) {
            splitter.feed(QByteArrayView(body).sliced(at, std::min(readSize, body.size() - at)), keep);
        }
        splitter.finish(keep);
        EXPECT_EQ(lines, expected) << "reads of " << readSize;
    }
}

TEST(SSELineSplitterTest, StopsWhenTheConsumerSaysSo) {
    SSELineSplitter splitter;
    QList<QByteArray> lines;
    const auto untilStop = [&](QByteArrayView line) {
        lines.append(line.toByteArray());
        return line != "stop";
    };
    EXPECT_EQ(splitter.feed("one\nstop\nthree\n", untilStop), SSELineSplitter::Outcome::stopped);
    EXPECT_EQ(splitter.feed("four\n", untilStop), SSELineSplitter::Outcome::stopped);
    EXPECT_EQ(lines, (QList<QByteArray>{"one", "stop"}));
}

TEST(ToolCallMergerTest, MergesFragmentsByIndexInIndexOrder) {
    ToolCallMerger merger;
    merger.add(StreamEvent::toolCallDelta(
        {delta(1, "call_b", "write_file", "{\"pa"), delta(0, "call_a", "read_file", "")}));
    merger.add(StreamEvent::text(QStringLiteral("ignored")));
    merger.add(StreamEvent::toolCallDelta(
        {delta(1, "", std::nullopt, "th\":1}"), delta(0, std::nullopt, std::nullopt, "{}")}));
    // Another id at a taken index is another call (servers that put every call
    // at index 0); the index's later pieces go to it.
    merger.add(ToolCallDelta{0, QStringLiteral("call_a2"), std::nullopt, ToolCallFunctionDelta{"list", ""}});
    merger.add(ToolCallDelta{0, std::nullopt, std::nullopt, ToolCallFunctionDelta{std::nullopt, "[]"}});
    EXPECT_EQ(merger.calls(), (QList<ToolCallMerger::Call>{{0, "call_a", "read_file", "{}"},
                                                           {1, "call_b", "write_file", "{\"path\":1}"},
                                                           {2, "call_a2", "list", "[]"}}));
    EXPECT_EQ(merger.toolCalls().at(1), (ToolCall{"call_b", "write_file", "{\"path\":1}"}));
}

TEST(ToolCallMergerTest, APieceWithoutIndexStartsACallOnlyWhenItPlainlyBeginsOne) {
    using Call = ToolCallMerger::Call;
    const std::optional<qint64> none;
    struct Case {
        const char* what;
        QList<ToolCallDelta> pieces;
        QList<Call> calls;
    };
    const Case cases[] = {
        {"a second name starts a call",
         {delta(none, std::nullopt, "a", "1"), delta(none, std::nullopt, std::nullopt, "2"),
          delta(none, std::nullopt, "b", "3")},
         {{0, "", "a", "12"}, {1, "", "b", "3"}}},
        {"another id starts a call, its own id keeps it",
         {delta(none, "c1", "get", "{\"city\":"), delta(none, "c1", std::nullopt, "1}"),
          delta(none, "c2", "get", "{}")},
         {{0, "c1", "get", "{\"city\":1}"}, {1, "c2", "get", "{}"}}},
        {"an id for a call that had none is its own",
         {delta(none, std::nullopt, "a", ""), delta(none, "c1", std::nullopt, "{}")},
         {{0, "c1", "a", "{}"}}},
        {"pieces with indices keep theirs, however they interleave",
         {delta(1, "c2", "b", ""), delta(0, "c1", "a", ""), delta(1, std::nullopt, "x", "2"),
          delta(0, std::nullopt, std::nullopt, "1")},
         {{0, "c1", "a", "1"}, {1, "c2", "bx", "2"}}},
        {"a piece without index goes on with the call of the last piece",
         {delta(0, "c1", "a", ""), delta(1, "c2", "b", ""), delta(none, std::nullopt, std::nullopt, "{}")},
         {{0, "c1", "a", ""}, {1, "c2", "b", "{}"}}},
    };
    for (const Case& c : cases) {
        ToolCallMerger merger;
        merger.add(c.pieces);
        EXPECT_EQ(merger.calls(), c.calls) << c.what;
    }
}

TEST(StreamErrorTest, Descriptions) {
    const QList<std::pair<StreamError, QString>> cases{
        {ServiceError::apiError(401, QStringLiteral("Incorrect API key provided")),
         "AI provider error (HTTP 401): Incorrect API key provided"},
        {ServiceError::apiError(500),
         "AI provider error (HTTP 500). Check your API key or model availability."},
        {ServiceError::apiError(503, QString()),
         "AI provider error (HTTP 503). Check your API key or model availability."},
        {ServiceError::missingAPIKey(), "Missing API key. Add your provider's API key in Settings."},
        {ServiceError::networkError(), "Network error. Please check your connection."},
        {ServiceError::invalidResponse(), "Received an invalid response from the AI provider."},
        {ServiceError::answerTooLong(16 * 1024 * 1024),
         "The answer passed the size limit of 16 MiB (16777216 characters) and was stopped there."},
        {ServiceError::answerTooLong(1000),
         "The answer passed the size limit of 1000 characters and was stopped there."},
        {AIServiceError{AIServiceError::Kind::apiError, 502}, "API error: 502"},
        {AIServiceError{AIServiceError::Kind::noModelSelected}, "No AI model selected"},
        {AIServiceError{AIServiceError::Kind::providerNotConfigured}, "AI provider not configured"},
        {AIServiceError{AIServiceError::Kind::networkError}, "Network error occurred"},
        {AIServiceError{AIServiceError::Kind::invalidResponse}, "Invalid response from server"},
        {URLError{URLError::Code::timedOut, QStringLiteral("api.example.com")},
         "The request timed out (api.example.com)."},
        {URLError{URLError::Code::badURL, {}}, "The provider address is not a valid web address."},
    };
    for (const auto& [error, description] : cases) {
        EXPECT_EQ(error.description(), description);
    }
}

TEST(StreamErrorTest, ApiErrorMessageFromErrorBodies) {
    const QList<std::pair<QByteArray, std::optional<QString>>> cases{
        {R"({"error":{"message":"Invalid key","type":"auth"}})", QStringLiteral("Invalid key")},
        {R"({"error":{"message":""}})", std::nullopt},
        {R"({"error":{"code":401}})", std::nullopt},
        {R"({"error":"Invalid key"})", std::nullopt},
        {R"({"error":7})", std::nullopt},
        {R"({"message":"top level"})", std::nullopt},
        {R"({"error":{"message":5}})", std::nullopt},
        {"<html>502 Bad Gateway</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, message] : cases) {
        EXPECT_EQ(StreamedRequest::parseAPIErrorMessage(body), message) << body.constData();
    }
}

TEST(ToolCallDeltaCodingTest, WritesOnlyPresentKeysAndReadsAbsentOrNullAsNone) {
    const ToolCallDelta full = delta(2, "call_1", "read_file", "{}");
    EXPECT_EQ(decodeToolCallDelta(encodeToolCallDelta(full)).value(), full);

    const ToolCallDelta sparse{std::nullopt, std::nullopt, std::nullopt,
                               ToolCallFunctionDelta{std::nullopt, QStringLiteral("x")}};
    EXPECT_EQ(JsonEncode::compact(encodeToolCallDelta(sparse)), R"({"function":{"arguments":"x"}})");

    const auto fromNulls =
        decodeToolCallDelta(QJsonDocument::fromJson(R"({"index":null,"id":null,"function":null})").object());
    EXPECT_EQ(fromNulls.value(), ToolCallDelta{});
    const auto wrongType =
        decodeToolCallDelta(QJsonDocument::fromJson(R"({"function":{"name":3}})").object());
    ASSERT_FALSE(wrongType.has_value());
    EXPECT_EQ(wrongType.error().path, "function.name");
}

} // namespace
} // namespace tolva
