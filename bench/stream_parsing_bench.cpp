// How fast a recorded chat-completions stream is cut into lines and parsed into
// events, beside the floor of a plain memchr split of the same bytes.
#include "openai_stream_reading.h"
#include "providers/sse_line_splitter.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>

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

// Mostly short text deltas (some with escapes and multi-byte characters), runs of
// tool-argument pieces, and now and then a keep-alive comment.
const QByteArray& recordedStream() {
    static const QByteArray stream = [] {
        std::mt19937 random(42);
        const QList<QByteArray> words{"the",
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
                QByteArray text;
                for (int i = wordCount(random); i > 0; --i) {
                    text += words[pick(random)];
                }
                body += textChunk(text);
            }
        }
        body += "data: [DONE]\n\n";
        return body;
    }();
    return stream;
}

void BM_MemchrLineSplit(benchmark::State& state) {
    const QByteArray& stream = recordedStream();
    for (auto _ : state) {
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
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_MemchrLineSplit)->Unit(benchmark::kMillisecond);

void BM_SSELineSplitter(benchmark::State& state) {
    const QByteArray& stream = recordedStream();
    for (auto _ : state) {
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
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_SSELineSplitter)->Unit(benchmark::kMillisecond);

void BM_SplitterAndOpenAIParser(benchmark::State& state) {
    const QByteArray& stream = recordedStream();
    for (auto _ : state) {
        const qsizetype events = tolva::bench::readOpenAIStream(stream, kReadSize);
        if (events < 0) {
            state.SkipWithError("the stream failed");
        }
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_SplitterAndOpenAIParser)->Unit(benchmark::kMillisecond);

} // namespace
