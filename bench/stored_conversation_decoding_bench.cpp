// Decoding a stored conversation of 10,000 messages from the pages of the file
// held open, paired in each iteration with reading its bytes into a buffer of
// their own first and decoding that: both meet the same load, so the ratio is
// what the mapping costs or saves once the memory is warm. The first call in the
// process (first_call_ms, run alone with --benchmark_filter) is the mapped one.
#include "core/conversation_coding.h"
#include "core/conversation_tool_calls.h"
#include "core/conversations_file_index.h"
#include "core/stored_form_reader.h"
#include "first_call.h"
#include "paired_timing.h"
#include "sample_conversations.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace tolva {
namespace {

void BM_DecodeAStoredConversationFromItsPages(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("conversations.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the conversations file");
        return;
    }
    file.write(encodeConversationsJson(
        bench::sampleConversations(bench::SampleHistorySize{.conversations = 1, .messagesEach = 10'000})));
    file.close();
    const auto held = HeldFile::open(path);
    if (!held) {
        state.SkipWithError("cannot open the conversations file");
        return;
    }
    const auto stored = ConversationsFileIndex::of(*held);
    if (!stored || stored->size() != 1) {
        state.SkipWithError("cannot index the conversations file");
        return;
    }
    const StoredSpan& span = stored->first().span;
    bench::reportFirstCall(state, "stored_conversation_decoding", benchmark::kMillisecond,
                           [&] { benchmark::DoNotOptimize(decodeStoredConversation(span)); });
    bench::PairedTiming pair(state, "copied", benchmark::kMillisecond);
    for (auto _ : state) {
        pair.ours([&] { benchmark::DoNotOptimize(decodeStoredConversation(span)); });
        pair.floor([&] {
            const auto bytes = span.file->read(span.offset, span.length);
            auto conversation = readStoredConversation(*bytes);
            ConversationToolCalls::repairStored(conversation->messages);
            benchmark::DoNotOptimize(conversation);
        });
    }
    state.counters["messages"] = 10'000;
}
BENCHMARK(BM_DecodeAStoredConversationFromItsPages)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

} // namespace
} // namespace tolva
