// read_file on a 30 MB log beside the command a user would type for the same
// lines: `head -n 500` for the first 500 lines (what read_file shows of a file
// without a range), `sed -n 'A,Bp;Bq'` for a range near the start and one near
// the end. Each iteration runs the tool (as a run calls it: through the
// dispatcher and its gate to its executor, on the worker it runs on in the
// application) and the command in turn, so both meet the same load; the command
// is timed end to end (start it, read all it writes). The first call of the
// process is reported beside the warm figures.
//
// A range of a log of 1 GB, at its start and near its end, with the peak of the
// resident memory the call adds to the process's idle figure: a range must not
// read the file into memory.
#include "bench_application.h"
#include "first_call.h"
#include "gated_tools.h"
#include "paired_timing.h"
#include "program_output.h"
#include "support/process_state.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace tolva;

// A server log of `lines` lines of 75 to 100 bytes, as such logs have.
struct GeneratedLog {
    // About 30 MB, under the 32 MB that read_file reads whole.
    static constexpr qsizetype kLines = 340'000;
    // A little over 1 GB.
    static constexpr qsizetype kGigabyteLines = 12'300'000;

    explicit GeneratedLog(qsizetype lines) : path(directory.filePath(QStringLiteral("server.log"))) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        QByteArray chunk;
        for (qsizetype line = 1; line <= lines; ++line) {
            chunk += "2026-12-17T08:" + QByteArray::number(line % 60).rightJustified(2, '0') + ":" +
                     QByteArray::number(line % 59).rightJustified(2, '0') + ".123Z INFO  worker[" +
                     QByteArray::number(line % 16) + "] request " + QByteArray::number(line * 7919) +
                     " served in " + QByteArray::number(line % 997) + " ms" +
                     QByteArray(int(line % 23), '.') + "\n";
            if (chunk.size() > (1 << 20)) {
                ready = file.write(chunk) == chunk.size();
                if (!ready) {
                    return;
                }
                chunk.clear();
            }
        }
        ready = file.write(chunk) == chunk.size() && file.flush();
        bytes = file.size();
    }

    QTemporaryDir directory;
    QString path;
    qint64 bytes = 0;
    bool ready = false;
    // The calls' project is the log's folder.
    mutable bench::GatedTools tools{directory.path()};
};

const GeneratedLog& generatedLog() {
    static const GeneratedLog shared(GeneratedLog::kLines);
    return shared;
}

QString readFile(const GeneratedLog& log, const QJsonObject& arguments) {
    return log.tools.call(QStringLiteral("read_file"), arguments);
}

bool logReady(benchmark::State& state) {
    bench::ensureApplication();
    if (!generatedLog().ready) {
        state.SkipWithError("the log could not be written");
        return false;
    }
    return true;
}

// read_file with `arguments` and `command` in turn in every iteration; "lines" and
// "<floorName>_lines" show that both gave the same lines.
void readingBesideCommand(benchmark::State& state, const QJsonObject& arguments,
                          const std::vector<std::string>& command, const std::string& floorName,
                          const std::string& firstCallName) {
    bench::reportFirstCall(state, firstCallName, benchmark::kMillisecond,
                           [&] { readFile(generatedLog(), arguments); });
    bench::PairedTiming pair(state, floorName, benchmark::kMillisecond);
    QString answer;
    long lines = 0;
    for (auto _ : state) {
        pair.ours([&] { answer = readFile(generatedLog(), arguments); });
        pair.floor([&] { lines = bench::runAndCountLines(command); });
    }
    state.counters["lines"] = double(answer.count(u'\n'));
    state.counters[floorName + "_lines"] = double(lines);
}

void BM_ReadFileFirst500Lines(benchmark::State& state) {
    if (!logReady(state)) {
        return;
    }
    readingBesideCommand(state, {{"path", generatedLog().path}},
                         {"/usr/bin/head", "-n", "500", generatedLog().path.toStdString()}, "head",
                         "read_file_first_500");
}

// A range of 100 lines from line state.range(0) on.
void BM_ReadFileRange(benchmark::State& state) {
    if (!logReady(state)) {
        return;
    }
    const qint64 first = state.range(0);
    const qint64 last = first + 99;
    const std::string script =
        std::to_string(first) + "," + std::to_string(last) + "p;" + std::to_string(last) + "q";
    readingBesideCommand(state, {{"path", generatedLog().path}, {"start_line", first}, {"end_line", last}},
                         {"/usr/bin/sed", "-n", script, generatedLog().path.toStdString()}, "sed",
                         "read_file_range_" + std::to_string(first));
}

// Lines [state.range(0), state.range(0) + state.range(1)) of the 1 GB log; the
// time is the call's. peak_above_idle_MB is the most the resident memory rose
// over idle_MB, the process's figure right before a call, in the warm calls;
// first_call_peak_above_idle_MB the same for the process's first call of the
// range (run one range alone for the process's first read_file).
void BM_ReadFileRangeOfAGigabyteLog(benchmark::State& state) {
    bench::ensureApplication();
    static const GeneratedLog log(GeneratedLog::kGigabyteLines);
    if (!log.ready) {
        state.SkipWithError("the log could not be written");
        return;
    }
    const qint64 first = state.range(0);
    const qint64 last = first + state.range(1) - 1;
    const QJsonObject arguments{{"path", log.path}, {"start_line", first}, {"end_line", last}};
    // The rise over idle of one call, in KiB; -1 when the peak cannot be reset.
    const auto peakAboveIdle = [&](QString& answer) -> qint64 {
        if (!test::resetPeakMemory()) {
            return -1;
        }
        const qint64 idle = test::statusKiB("VmRSS");
        answer = readFile(log, arguments);
        return test::statusKiB("VmHWM") - idle;
    };
    static std::map<qint64, qint64> firstCallKiB;
    QString answer;
    if (!firstCallKiB.contains(first)) {
        firstCallKiB.emplace(first, peakAboveIdle(answer));
    }
    qint64 warmKiB = 0;
    for (auto _ : state) {
        warmKiB = std::max(warmKiB, peakAboveIdle(answer));
    }
    if (firstCallKiB.at(first) < 0 || warmKiB < 0) {
        state.SkipWithError("the peak of the resident memory cannot be reset");
        return;
    }
    if (!answer.startsWith(QStringLiteral("File: "))) {
        state.SkipWithError("read_file failed");
        return;
    }
    state.counters["file_MB"] = double(log.bytes) / (1024 * 1024);
    state.counters["lines"] = double(answer.count(u'\n'));
    state.counters["idle_MB"] = double(test::statusKiB("VmRSS")) / 1024;
    state.counters["peak_above_idle_MB"] = double(warmKiB) / 1024;
    state.counters["first_call_peak_above_idle_MB"] = double(firstCallKiB.at(first)) / 1024;
}

BENCHMARK(BM_ReadFileFirst500Lines)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ReadFileRange)
    ->Arg(1'000)
    ->Arg(GeneratedLog::kLines - 1'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_ReadFileRangeOfAGigabyteLog)
    ->Args({1, 10})
    ->Args({GeneratedLog::kGigabyteLines - 1'000, 100})
    ->Unit(benchmark::kMillisecond);

} // namespace
