// The markup parser over an answer full of block openings that never close, as
// a hostile or broken model can write, beside one plain search over the same
// text: the parser runs on the GUI thread at every redraw of the streamed answer.
// first_call_us is the process's first parse, as the first answer of a start meets it.
#include "engine/run/xml_tool_call_parser.h"
#include "first_call.h"
#include "paired_timing.h"

#include <QString>
#include <benchmark/benchmark.h>

namespace tolva {
namespace {

// `kilobytes` of UTF-16 text made of unclosed function_call openings.
QString unclosedOpenings(qsizetype kilobytes) {
    const QString opening = QStringLiteral("<function_call name=\"a\">");
    const qsizetype count = kilobytes * 1024 / (opening.size() * qsizetype(sizeof(QChar)));
    return opening.repeated(count);
}

// Timed beside the floor: one search for the closing tag, which is nowhere in
// the text, over the same answer.
void BM_TakeToolCallsOverUnclosedOpenings(benchmark::State& state) {
    const QString answer = unclosedOpenings(state.range(0));
    bench::reportFirstCall(state, "take_tool_calls", benchmark::kMicrosecond, [&] {
        QString shown = answer;
        benchmark::DoNotOptimize(XMLToolCallParser::takeToolCalls(shown));
    });
    bench::PairedTiming pair(state, "index_of", benchmark::kMicrosecond);
    for (auto _ : state) {
        pair.ours([&] {
            QString shown = answer;
            benchmark::DoNotOptimize(XMLToolCallParser::takeToolCalls(shown));
            benchmark::DoNotOptimize(shown);
        });
        pair.floor([&] { benchmark::DoNotOptimize(answer.indexOf(QLatin1StringView("</function_call>"))); });
    }
    state.SetBytesProcessed(state.iterations() * answer.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_TakeToolCallsOverUnclosedOpenings)
    ->Arg(50)
    ->Arg(200)
    ->Arg(500)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tolva
