// A 100 MB build log read into the build console the way a child's pipe hands it
// over (reads of 4 to 64 KiB), beside the floor of decoding the same bytes in one
// pass and splitting them into lines. The console run reports how often it
// published, how many lines it saw and its slowest read.
#include "devservices/console_buffer.h"

#include <QByteArray>
#include <QList>
#include <QStringDecoder>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <chrono>
#include <random>

namespace {

using namespace tolva;

constexpr qsizetype kLogSize = 100 * 1024 * 1024;

const QByteArray& buildLog() {
    static const QByteArray log = [] {
        const QList<QByteArray> lines{
            "CompileC /work/App/build/Objects-normal/arm64/Main.o /work/App/Sources/Main.m normal arm64 "
            "objective-c\n",
            "    cd /work/App\n",
            "/work/App/Sources/Gr\xC3\xB6\xC3\x9F"
            "e.swift:42:17: warning: variable 'caf\xC3\xA9' was never mutated\n",
            "        let caf\xC3\xA9 = Caf\xC3\xA9()\n",
            "            ^~~~\n",
            "/work/App/Sources/Main.swift:7:3: error: cannot find 'undefined' in scope \xF0\x9F\x9A\x80\n",
            "Ld /work/App/build/Debug/App.app/App normal (in target 'App' from project 'App')\n",
            "\n",
        };
        std::mt19937 random(11);
        QByteArray bytes;
        bytes.reserve(kLogSize + 256);
        while (bytes.size() < kLogSize) {
            bytes += lines[std::uniform_int_distribution<qsizetype>(0, lines.size() - 1)(random)];
        }
        return bytes;
    }();
    return log;
}

// Where each read ends, the same for every run.
const QList<qsizetype>& readEnds() {
    static const QList<qsizetype> ends = [] {
        std::mt19937 random(5);
        QList<qsizetype> result;
        for (qsizetype at = 0; at < buildLog().size();) {
            at = std::min(buildLog().size(),
                          at + std::uniform_int_distribution<qsizetype>(4096, 65536)(random));
            result.append(at);
        }
        return result;
    }();
    return ends;
}

void BM_BuildConsoleReads(benchmark::State& state) {
    const QByteArray& log = buildLog();
    qint64 publishes = 0;
    qint64 lines = 0;
    double slowestReadMs = 0;
    for (auto _ : state) {
        ManualClock clock;
        BuildConsole console(clock);
        ConsoleStreamReader reader(console, false);
        qsizetype start = 0;
        for (const qsizetype end : readEnds()) {
            const auto before = std::chrono::steady_clock::now();
            reader.read(QByteArrayView(log.constData() + start, end - start));
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
            slowestReadMs = std::max(slowestReadMs, ms);
            start = end;
        }
        reader.finish();
        console.finishStreams();
        publishes = console.publishCount();
        lines = console.lines().isEmpty() ? 0 : console.lines().last().id + 1;
        benchmark::DoNotOptimize(console.issueCandidates().size());
    }
    state.SetBytesProcessed(state.iterations() * log.size());
    state.counters["publishes"] = double(publishes);
    // The bound: one publish per 50 lines (no virtual time passes between reads).
    state.counters["publish_bound"] = double(lines) / BuildConsole::kFlushThreshold + 1;
    state.counters["lines"] = double(lines);
    state.counters["slowest_read_ms"] = slowestReadMs;
}
BENCHMARK(BM_BuildConsoleReads)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_OnePassDecodeAndSplit(benchmark::State& state) {
    const QByteArray& log = buildLog();
    for (auto _ : state) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(log);
        const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        benchmark::DoNotOptimize(lines.size());
    }
    state.SetBytesProcessed(state.iterations() * log.size());
}
BENCHMARK(BM_OnePassDecodeAndSplit)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
