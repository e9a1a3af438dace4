// A program's output read in pipe-sized pieces: decoded with every byte that is
// not UTF-8 shown as "\xNN", as the tools now read it, against the decoding that
// dropped a stream with such a byte, on the same pieces in the same iteration.
// Text of ASCII lines with a few accented words, and one stray byte near the
// end, as a listing with one Latin-1 file name has it.
#include "first_call.h"
#include "paired_timing.h"
#include "tools/exec/captured_output.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace tolva;

QByteArray listing(qsizetype lines) {
    QByteArray text;
    for (qsizetype i = 0; i < lines; ++i) {
        text += "src/module_" + QByteArray::number(i) + (i % 7 == 0 ? "/caf\xC3\xA9.cpp\n" : "/source.cpp\n");
    }
    text.insert(text.size() - 20, '\xE9');
    return text;
}

qsizetype decode(const QByteArray& bytes, InvalidUtf8 policy) {
    constexpr qsizetype kPipePiece = 65536;
    CapturedOutput output(CapturedOutput::kDefaultRetainedUnits, std::nullopt, policy);
    for (qsizetype at = 0; at < bytes.size(); at += kPipePiece) {
        output.append(QByteArrayView(bytes).sliced(at, std::min(kPipePiece, bytes.size() - at)));
    }
    output.finish();
    return output.head().size();
}

void BM_EscapedOutputAgainstDroppedOutput(benchmark::State& state) {
    const QByteArray bytes = listing(state.range(0));
    bench::reportFirstCall(state, "escaped_output_" + std::to_string(state.range(0)), benchmark::kMillisecond,
                           [&] { benchmark::DoNotOptimize(decode(bytes, InvalidUtf8::becomesEscapes)); });
    bench::PairedTiming pair(state, "invalidating", benchmark::kMillisecond);
    for (auto _ : state) {
        pair.ours([&] { benchmark::DoNotOptimize(decode(bytes, InvalidUtf8::becomesEscapes)); });
        pair.floor([&] { benchmark::DoNotOptimize(decode(bytes, InvalidUtf8::invalidatesStream)); });
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_EscapedOutputAgainstDroppedOutput)
    ->Arg(1000)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
