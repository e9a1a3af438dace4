// Encoding and decoding the conversations file on their own; a whole save,
// with its write and the GUI thread's share, is in conversation_saving_bench.cpp.
#include "core/conversation_coding.h"
#include "sample_conversations.h"

#include <benchmark/benchmark.h>

namespace tolva {
namespace {

const QByteArray& encodedConversations() {
    static const QByteArray bytes = encodeConversationsJson(bench::largeSampleHistory());
    return bytes;
}

void BM_DecodeConversationsFile(benchmark::State& state) {
    const QByteArray& bytes = encodedConversations();
    for (auto _ : state) {
        auto decoded = decodeConversationsJson(bytes);
        if (!decoded) {
            state.SkipWithError("the generated file did not decode");
            break;
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_DecodeConversationsFile)->Unit(benchmark::kMillisecond);

// The whole text as one buffer, as encodeConversationsJson() gives it.
void BM_EncodeConversationsFile(benchmark::State& state) {
    const QList<Conversation>& list = bench::largeSampleHistory();
    for (auto _ : state) {
        QByteArray bytes = encodeConversationsJson(list);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * encodedConversations().size());
    state.counters["file_MB"] = encodedConversations().size() / 1e6;
}
BENCHMARK(BM_EncodeConversationsFile)->Unit(benchmark::kMillisecond);

// As a save encodes: in pieces through one small buffer, here dropped at once.
void BM_EncodeConversationsFileInPieces(benchmark::State& state) {
    const QList<Conversation>& list = bench::largeSampleHistory();
    for (auto _ : state) {
        const bool written = writeConversationsJson(list, [](QByteArrayView piece) {
            benchmark::DoNotOptimize(piece.data());
            return true;
        });
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * encodedConversations().size());
}
BENCHMARK(BM_EncodeConversationsFileInPieces)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tolva
