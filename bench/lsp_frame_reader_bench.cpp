// The language-server reader over 10,000 publishDiagnostics of 1 to 100 KB in
// random reads: framing alone, and framing with each body read as the client
// reads it (the diagnostics picked out, the rest stepped over).
// bench/lsp_reader_peer.cjs measures the npm JSON-RPC stream reader (framing
// and parsing) over the same bytes and cuts.

#include "devservices/lsp_frame_reader.h"
#include "devservices/lsp_published_diagnostics.h"
#include "lsp_stream_input.h"

#include <benchmark/benchmark.h>

namespace tolva {
namespace {

const bench::LspStream& stream() {
    static const bench::LspStream built = bench::lspStream();
    return built;
}

void BM_LspFraming(benchmark::State& state) {
    QByteArray buffer;
    for (auto _ : state) {
        LspFrameReader reader;
        int bodies = 0;
        bench::replay(stream(), buffer, [&](const QByteArray& chunk) {
            reader.feed(chunk, [&](QByteArrayView body) {
                ++bodies;
                benchmark::DoNotOptimize(body.constData());
            });
        });
        if (bodies != bench::kLspMessages) {
            state.SkipWithError("lost a message");
        }
    }
    state.SetBytesProcessed(state.iterations() * stream().totalBytes);
    state.counters["messages"] = bench::kLspMessages;
}
BENCHMARK(BM_LspFraming)->Unit(benchmark::kMillisecond);

void BM_LspFramingAndParsing(benchmark::State& state) {
    QByteArray buffer;
    for (auto _ : state) {
        LspFrameReader reader;
        int notifications = 0;
        bench::replay(stream(), buffer, [&](const QByteArray& chunk) {
            reader.feed(chunk, [&](QByteArrayView body) {
                PublishedDiagnostics published;
                notifications += scanPublishedDiagnostics(body, published) == PublishedDiagnosticsScan::published;
            });
        });
        if (notifications != bench::kLspMessages) {
            state.SkipWithError("lost a message");
        }
    }
    state.SetBytesProcessed(state.iterations() * stream().totalBytes);
    state.counters["bytes"] = static_cast<double>(stream().totalBytes);
}
BENCHMARK(BM_LspFramingAndParsing)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tolva
