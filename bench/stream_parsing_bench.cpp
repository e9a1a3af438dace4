// How fast a recorded stream of each wire format (chat completions, Anthropic,
// Gemini) is cut into lines and parsed into events, beside the floors of parsing
// only its data lines with QJsonDocument::fromJson and with simdjson's DOM
// (apart, and paired in each iteration for a steady ratio on a loaded machine:
// "ratio" to fromJson, "ratio_to_simdjson"); the tool-call merger over
// 2 MB of parallel calls beside the same floor; and the line framing alone
// beside a plain memchr split of the same bytes, the two timed in turn in each
// iteration.
#include "openai_stream_reading.h"
#include "paired_timing.h"
#include "providers/anthropic_messages.h"
#include "providers/gemini_content.h"
#include "providers/sse_line_splitter.h"
#include "providers/tool_call_merger.h"

#include <QByteArray>
#include <QJsonDocument>
#include <benchmark/benchmark.h>
#include <cstring>
#include <functional>
#include <random>
#include <simdjson.h>
#include <time.h>
#include <vector>

namespace {

constexpr qsizetype kStreamSize = 32 * 1024 * 1024;
// What one network read typically hands over.
constexpr qsizetype kReadSize = 16 * 1024;

QByteArray textChunk(const QByteArray& text) {
    return R"(data: {"id":"chatcmpl-AqZ1x7kP2mN8","object":"chat.completion.chunk","created":1737465600,)"
           R"("model":"gpt-4o-2024-08-06","system_fingerprint":"fp_f9f4fb6dbf","choices":[{"index":0,)"
           R"("delta":{"content":")" +
           text +
           R"("},"logprobs":null,"finish_reason":null}]})"
           "\n\n";
}

QByteArray argumentChunk(int index, const QByteArray& piece) {
    return R"(data: {"id":"chatcmpl-AqZ1x7kP2mN8","object":"chat.completion.chunk","created":1737465600,)"
           R"("model":"gpt-4o-2024-08-06","system_fingerprint":"fp_f9f4fb6dbf","choices":[{"index":0,)"
           R"("delta":{"tool_calls":[{"index":)" +
           QByteArray::number(index) + R"(,"function":{"arguments":")" + piece +
           R"("}}]},"logprobs":null,"finish_reason":null}]})"
           "\n\n";
}

// Short answer texts, some with escapes and multi-byte characters, as JSON
// string contents.
QByteArray someWords(std::mt19937& random) {
    static const QList<QByteArray> words{"the",
                                         " build",
                                         " failed",
                                         " because",
                                         "\\n",
                                         " caf\xC3\xA9",
                                         " \xF0\x9F\x9A\x80",
                                         " `CMakeLists.txt`",
                                         " \\\"quoted\\\"",
                                         " function",
                                         "()",
                                         " returns",
                                         " 42",
                                         "."};
    std::uniform_int_distribution<int> wordCount(1, 4);
    std::uniform_int_distribution<qsizetype> pick(0, words.size() - 1);
    QByteArray text;
    for (int i = wordCount(random); i > 0; --i) {
        text += words[pick(random)];
    }
    return text;
}

// Mostly short text deltas, runs of tool-argument pieces, and now and then a
// keep-alive comment.
const QByteArray& openAIStream() {
    static const QByteArray stream = [] {
        std::mt19937 random(42);
        std::uniform_int_distribution<int> kind(0, 99);
        QByteArray body;
        body.reserve(kStreamSize + 4096);
        int call = 0;
        while (body.size() < kStreamSize) {
            const int k = kind(random);
            if (k < 2) {
                body += ": keep-alive\n\n";
            } else if (k < 12) {
                for (int i = 0; i < 20; ++i) {
                    body += argumentChunk(call, R"(\"path\":\"src/ui/chat_view.cpp\",)");
                }
                ++call;
            } else {
                body += textChunk(someWords(random));
            }
        }
        body += "data: [DONE]\n\n";
        return body;
    }();
    return stream;
}

QByteArray anthropicEvent(const char* name, const QByteArray& payload) {
    return QByteArray("event: ") + name + "\ndata: " + payload + "\n\n";
}

// The same mix in Anthropic's events: text deltas of one text block, tool-use
// blocks whose input comes in JSON pieces, and pings.
const QByteArray& anthropicStream() {
    static const QByteArray stream = [] {
        std::mt19937 random(43);
        std::uniform_int_distribution<int> kind(0, 99);
        QByteArray body = anthropicEvent(
            "message_start",
            R"({"type":"message_start","message":{"id":"msg_01XFDUDYJgAACzvnptvVoYEL","type":"message","role":"assistant","model":"claude-opus-4-8","content":[],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":2095,"output_tokens":1}}})");
        body.reserve(kStreamSize + 4096);
        int block = 0;
        while (body.size() < kStreamSize) {
            const int k = kind(random);
            const QByteArray index = QByteArray::number(block);
            if (k < 2) {
                body += anthropicEvent("ping", R"({"type": "ping"})");
            } else if (k < 12) {
                body += anthropicEvent(
                    "content_block_start",
                    R"({"type":"content_block_start","index":)" + index +
                        R"(,"content_block":{"type":"tool_use","id":"toolu_01T1x1fJ34qAmk2tNTrN7Up6","name":"read_file","input":{}}})");
                for (int i = 0; i < 20; ++i) {
                    body += anthropicEvent(
                        "content_block_delta",
                        R"({"type":"content_block_delta","index":)" + index +
                            R"(,"delta":{"type":"input_json_delta","partial_json":"{\"path\": \"src/ui/chat_view.cpp\","}})");
                }
                body += anthropicEvent("content_block_stop",
                                       R"({"type":"content_block_stop","index":)" + index + "}");
                ++block;
            } else {
                body += anthropicEvent("content_block_delta",
                                       R"({"type":"content_block_delta","index":)" + index +
                                           R"(,"delta":{"type":"text_delta","text":")" + someWords(random) +
                                           R"("}})");
            }
        }
        body += anthropicEvent(
            "message_delta",
            R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":15}})");
        body += anthropicEvent("message_stop", R"({"type":"message_stop"})");
        return body;
    }();
    return stream;
}

QByteArray geminiChunk(const QByteArray& parts, const QByteArray& finish = {}) {
    return R"(data: {"candidates": [{"content": {"parts": [)" + parts + R"(],"role": "model"},)" + finish +
           R"("index": 0}],"usageMetadata": {"promptTokenCount": 2095,"candidatesTokenCount": 3,"totalTokenCount": 2098},"modelVersion": "gemini-3-pro","responseId": "mG9UaOyvB5ahz7IPk8GY0Qk"})"
           "\r\n\r\n";
}

// The same mix in Gemini's chunks: text parts, now and then a whole function
// call with its thought signature.
const QByteArray& geminiStream() {
    static const QByteArray stream = [] {
        std::mt19937 random(44);
        std::uniform_int_distribution<int> kind(0, 99);
        QByteArray body;
        body.reserve(kStreamSize + 4096);
        while (body.size() < kStreamSize) {
            if (kind(random) < 5) {
                body += geminiChunk(
                    R"({"functionCall": {"name": "read_file","args": {"path": "src/ui/chat_view.cpp","limit": 200}},"thoughtSignature": "CiQBjz1rX+/7yQ2Xk0wTzPq4u9Ev/ZLMBfvAeYx1oq8Gq+3XL8Iy=="})");
            } else {
                body += geminiChunk(R"({"text": ")" + someWords(random) + R"("})");
            }
        }
        body += geminiChunk(R"({"text": "."})", R"("finishReason": "STOP",)");
        return body;
    }();
    return stream;
}

// The payloads of the stream's data lines, as the framing hands them over.
QList<QByteArray> dataPayloads(const QByteArray& stream) {
    QList<QByteArray> payloads;
    tolva::SSELineSplitter splitter;
    const auto keep = [&](QByteArrayView line) {
        if (line.startsWith("data: ")) {
            payloads.append(line.sliced(6).toByteArray());
        }
        return true;
    };
    splitter.feed(stream, keep);
    splitter.finish(keep);
    return payloads;
}

// The floor of a format's reading: each of its data lines parsed as JSON, nothing more.
void parseEach(const QList<QByteArray>& payloads) {
    for (const QByteArray& payload : payloads) {
        QJsonDocument document = QJsonDocument::fromJson(payload);
        benchmark::DoNotOptimize(document);
    }
}

void fromJsonOfDataLines(benchmark::State& state, const QByteArray& stream) {
    const QList<QByteArray> payloads = dataPayloads(stream);
    for (auto _ : state) {
        parseEach(payloads);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}

using MakeParser = std::unique_ptr<tolva::StreamParser> (*)();

std::unique_ptr<tolva::StreamParser> makeOpenAIParser() {
    return std::make_unique<tolva::OpenAIStreamParser>();
}

// One reading of the whole stream; false when it failed.
bool readOnce(const QByteArray& stream, MakeParser makeParser) {
    const std::unique_ptr<tolva::StreamParser> parser = makeParser();
    const qsizetype events = tolva::bench::readStream(*parser, stream, kReadSize);
    benchmark::DoNotOptimize(events);
    return events >= 0;
}

void readWith(benchmark::State& state, const QByteArray& stream, MakeParser makeParser) {
    for (auto _ : state) {
        if (!readOnce(stream, makeParser)) {
            state.SkipWithError("the stream failed");
        }
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The data lines as simdjson reads them: each with the padding past its end
// that its parser needs, made once; the end marker "[DONE]", which is no JSON,
// left out.
std::vector<simdjson::padded_string> paddedPayloads(const QList<QByteArray>& payloads) {
    std::vector<simdjson::padded_string> padded;
    padded.reserve(size_t(payloads.size()));
    for (const QByteArray& payload : payloads) {
        if (payload != "[DONE]") {
            padded.emplace_back(payload.constData(), size_t(payload.size()));
        }
    }
    return padded;
}

// The other floor: each data line parsed into simdjson's DOM, nothing more;
// false when one does not parse.
bool parseEachWithSimdjson(simdjson::dom::parser& parser,
                           const std::vector<simdjson::padded_string>& payloads) {
    for (const simdjson::padded_string& payload : payloads) {
        simdjson::dom::element document;
        if (parser.parse(payload).get(document) != simdjson::SUCCESS) {
            return false;
        }
        benchmark::DoNotOptimize(document);
    }
    return true;
}

// A reading of the whole stream; false when it failed.
using ReadOnce = std::function<bool(const QByteArray& stream)>;

// A reading and its floors right after each other in every iteration, so that
// all meet the same load of a busy machine; "ratio" is the reading's time over
// fromJson's, "ratio_to_simdjson" over simdjson's, in this thread's processor
// time.
void besideFloor(benchmark::State& state, const QByteArray& stream, const ReadOnce& read) {
    const QList<QByteArray> payloads = dataPayloads(stream);
    const std::vector<simdjson::padded_string> padded = paddedPayloads(payloads);
    simdjson::dom::parser parser;
    double reading = 0;
    double floor = 0;
    double simdjsonFloor = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        parseEach(payloads);
        const double parsed = threadSeconds();
        if (!parseEachWithSimdjson(parser, padded)) {
            state.SkipWithError("simdjson refused a data line");
        }
        const double simdjsonParsed = threadSeconds();
        if (!read(stream)) {
            state.SkipWithError("the stream failed");
        }
        floor += parsed - start;
        simdjsonFloor += simdjsonParsed - parsed;
        reading += threadSeconds() - simdjsonParsed;
    }
    state.counters["ratio"] = floor > 0 ? reading / floor : 0;
    state.counters["ratio_to_simdjson"] = simdjsonFloor > 0 ? reading / simdjsonFloor : 0;
    state.SetBytesProcessed(state.iterations() * stream.size());
}

void readingBesideFloor(benchmark::State& state, const QByteArray& stream, MakeParser makeParser) {
    besideFloor(state, stream, [makeParser](const QByteArray& bytes) { return readOnce(bytes, makeParser); });
}

void BM_OpenAIReadingBesideFromJson(benchmark::State& state) {
    readingBesideFloor(state, openAIStream(), makeOpenAIParser);
}
// The first reading of the stream in the process, before the warm ones.
BENCHMARK(BM_OpenAIReadingBesideFromJson)
    ->Name("BM_OpenAIReadingFirstCall")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAIReadingBesideFromJson)->Unit(benchmark::kMillisecond);

void BM_AnthropicReadingBesideFromJson(benchmark::State& state) {
    readingBesideFloor(state, anthropicStream(), tolva::AnthropicMessages::makeParser);
}
BENCHMARK(BM_AnthropicReadingBesideFromJson)
    ->Name("BM_AnthropicReadingFirstCall")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnthropicReadingBesideFromJson)->Unit(benchmark::kMillisecond);

void BM_GeminiReadingBesideFromJson(benchmark::State& state) {
    readingBesideFloor(state, geminiStream(), tolva::GeminiContent::makeParser);
}
BENCHMARK(BM_GeminiReadingBesideFromJson)
    ->Name("BM_GeminiReadingFirstCall")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeminiReadingBesideFromJson)->Unit(benchmark::kMillisecond);

void BM_OpenAIFromJsonOfDataLines(benchmark::State& state) {
    fromJsonOfDataLines(state, openAIStream());
}
BENCHMARK(BM_OpenAIFromJsonOfDataLines)->Unit(benchmark::kMillisecond);

void BM_AnthropicFromJsonOfDataLines(benchmark::State& state) {
    fromJsonOfDataLines(state, anthropicStream());
}
BENCHMARK(BM_AnthropicFromJsonOfDataLines)->Unit(benchmark::kMillisecond);

void BM_SplitterAndAnthropicParser(benchmark::State& state) {
    readWith(state, anthropicStream(), tolva::AnthropicMessages::makeParser);
}
BENCHMARK(BM_SplitterAndAnthropicParser)->Unit(benchmark::kMillisecond);

void BM_GeminiFromJsonOfDataLines(benchmark::State& state) {
    fromJsonOfDataLines(state, geminiStream());
}
BENCHMARK(BM_GeminiFromJsonOfDataLines)->Unit(benchmark::kMillisecond);

void BM_SplitterAndGeminiParser(benchmark::State& state) {
    readWith(state, geminiStream(), tolva::GeminiContent::makeParser);
}
BENCHMARK(BM_SplitterAndGeminiParser)->Unit(benchmark::kMillisecond);

// ---- the tool-call merger over parallel calls ----

constexpr qsizetype kParallelCallsSize = 2 * 1024 * 1024;

QByteArray chatChunk(const QByteArray& toolCalls) {
    return R"(data: {"id":"chatcmpl-AqZ1x7kP2mN8","object":"chat.completion.chunk","created":1737465600,)"
           R"("model":"gpt-4o-2024-08-06","system_fingerprint":"fp_f9f4fb6dbf","choices":[{"index":0,)"
           R"("delta":{"tool_calls":[)" +
           toolCalls + R"(]},"logprobs":null,"finish_reason":null}]})" + "\n\n";
}

// Four calls at a time, their argument pieces interleaved by index, as
// OpenAI streams parallel calls.
const QByteArray& interleavedCallsStream() {
    static const QByteArray stream = [] {
        QByteArray body;
        body.reserve(kParallelCallsSize + 4096);
        for (int group = 0; body.size() < kParallelCallsSize; group += 4) {
            for (int call = group; call < group + 4; ++call) {
                body += chatChunk(R"({"index":)" + QByteArray::number(call) + R"(,"id":"call_)" +
                                  QByteArray::number(call) +
                                  R"(","type":"function","function":{"name":"read_file","arguments":""}})");
            }
            for (int piece = 0; piece < 6; ++piece) {
                for (int call = group; call < group + 4; ++call) {
                    body += chatChunk(R"({"index":)" + QByteArray::number(call) +
                                      R"(,"function":{"arguments":"{\"path\": \"src/ui/chat_view.cpp\","}})");
                }
            }
        }
        body += "data: [DONE]\n\n";
        return body;
    }();
    return stream;
}

// Pairs of whole calls without an index, each with its own id, as Ollama's
// compatible endpoint streams parallel calls.
const QByteArray& callsWithoutIndexStream() {
    static const QByteArray stream = [] {
        QByteArray body;
        body.reserve(kParallelCallsSize + 4096);
        for (int call = 0; body.size() < kParallelCallsSize; call += 2) {
            const auto whole = [](int id) {
                return R"({"id":"call_)" + QByteArray::number(id) +
                       R"(","type":"function","function":{"name":"get_weather","arguments":"{\"city\":\"Paris\",\"unit\":\"celsius\"}"}})";
            };
            body += chatChunk(whole(call) + ',' + whole(call + 1));
        }
        body += "data: [DONE]\n\n";
        return body;
    }();
    return stream;
}

// The stream read as the agent loop reads it: events from the parser, their
// tool-call pieces merged into whole calls. False when it failed.
bool mergeOnce(const QByteArray& stream) {
    tolva::OpenAIStreamParser parser;
    tolva::ToolCallMerger merger;
    tolva::SSEDataReader reader(parser, [&merger](tolva::StreamEvent event) { merger.add(event); });
    for (qsizetype at = 0; at < stream.size(); at += kReadSize) {
        reader.feed(QByteArrayView(stream).sliced(at, std::min(kReadSize, stream.size() - at)));
    }
    reader.finish();
    const QList<tolva::ToolCall> calls = merger.toolCalls();
    benchmark::DoNotOptimize(calls);
    return !reader.error() && !calls.isEmpty();
}

// Reading and merging beside the floor of parsing the data lines.
void mergingBesideFloor(benchmark::State& state, const QByteArray& stream) {
    besideFloor(state, stream, mergeOnce);
}

void BM_MergingInterleavedCallsBesideFromJson(benchmark::State& state) {
    mergingBesideFloor(state, interleavedCallsStream());
}
void BM_MergingCallsWithoutIndexBesideFromJson(benchmark::State& state) {
    mergingBesideFloor(state, callsWithoutIndexStream());
}
// The first reading of each stream in the process, before the warm ones.
BENCHMARK(BM_MergingInterleavedCallsBesideFromJson)
    ->Name("BM_MergingInterleavedCallsFirstCall")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergingCallsWithoutIndexBesideFromJson)
    ->Name("BM_MergingCallsWithoutIndexFirstCall")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergingInterleavedCallsBesideFromJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergingCallsWithoutIndexBesideFromJson)->Unit(benchmark::kMillisecond);

// The lines of `stream` split at each line feed with memchr: the floor of any
// line framing.
void memchrSplit(const QByteArray& stream) {
    qsizetype lines = 0;
    qsizetype longest = 0;
    const char* at = stream.constData();
    const char* const end = at + stream.size();
    while (at < end) {
        const char* lineFeed = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (lineFeed == nullptr) {
            lineFeed = end;
        }
        longest = std::max<qsizetype>(longest, lineFeed - at);
        ++lines;
        at = lineFeed + 1;
    }
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(longest);
}

// The lines of `stream` framed by the splitter, fed in pieces as a socket
// delivers them.
void splitterSplit(const QByteArray& stream) {
    tolva::SSELineSplitter splitter;
    qsizetype dataLines = 0;
    const auto count = [&](QByteArrayView line) {
        dataLines += line.startsWith("data: ");
        return true;
    };
    for (qsizetype at = 0; at < stream.size(); at += kReadSize) {
        splitter.feed(QByteArrayView(stream).sliced(at, std::min(kReadSize, stream.size() - at)), count);
    }
    splitter.finish(count);
    benchmark::DoNotOptimize(dataLines);
}

// Both in each iteration, each first in every other one; the goal is at least
// half the speed of memchr's split (ratio_to_memchr at most 2).
void BM_SSELineSplitterBesideMemchr(benchmark::State& state) {
    const QByteArray& stream = openAIStream();
    tolva::bench::PairedTiming pair(state, "memchr", benchmark::kMillisecond);
    for (auto _ : state) {
        pair.inTurn([&] { splitterSplit(stream); }, [&] { memchrSplit(stream); });
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_SSELineSplitterBesideMemchr)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SplitterAndOpenAIParser(benchmark::State& state) {
    readWith(state, openAIStream(), makeOpenAIParser);
}
BENCHMARK(BM_SplitterAndOpenAIParser)->Unit(benchmark::kMillisecond);

} // namespace
