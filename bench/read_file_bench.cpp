// read_file on a 30 MB log beside the command a user would type for the same
// lines: `head -n 500` for the first 500 lines (what read_file shows of a file
// without a range), `sed -n 'A,Bp;Bq'` for a range near the start and one near
// the end. Each iteration runs the tool (through its executor, on the worker it
// runs on in the application) and the command in turn, so both meet the same
// load; the command is timed end to end (start it, read all it writes). The
// first call of the process is reported beside the warm figures.
#include "bench_application.h"
#include "first_call.h"
#include "paired_timing.h"
#include "program_output.h"

#include "tools/exec/file_reading_executors.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace tolva;

// A server log of about 30 MB (under the 32 MB that read_file reads whole):
// lines of 75 to 100 bytes, as such logs have.
struct GeneratedLog {
    static constexpr qsizetype kLines = 340'000;

    GeneratedLog() : path(directory.filePath(QStringLiteral("server.log"))) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        QByteArray chunk;
        for (qsizetype line = 1; line <= kLines; ++line) {
            chunk += "2026-12-17T08:" + QByteArray::number(line % 60).rightJustified(2, '0') + ":" +
                     QByteArray::number(line % 59).rightJustified(2, '0') + ".123Z INFO  worker[" +
                     QByteArray::number(line % 16) + "] request " + QByteArray::number(line * 7919) +
                     " served in " + QByteArray::number(line % 997) + " ms" +
                     QByteArray(int(line % 23), '.') + "\n";
            if (chunk.size() > (1 << 20)) {
                file.write(chunk);
                chunk.clear();
            }
        }
        file.write(chunk);
        ready = file.flush();
    }

    QTemporaryDir directory;
    QString path;
    bool ready = false;
};

const GeneratedLog& generatedLog() {
    static const GeneratedLog shared;
    return shared;
}

QString readFile(const QJsonObject& arguments) {
    static ReadFileExecutor executor;
    return QCoro::waitFor(executor.execute(arguments, ToolContext()));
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
    bench::reportFirstCall(state, firstCallName, benchmark::kMillisecond, [&] { readFile(arguments); });
    bench::PairedTiming pair(state, floorName, benchmark::kMillisecond);
    QString answer;
    long lines = 0;
    for (auto _ : state) {
        pair.ours([&] { answer = readFile(arguments); });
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

BENCHMARK(BM_ReadFileFirst500Lines)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ReadFileRange)
    ->Arg(1'000)
    ->Arg(GeneratedLog::kLines - 1'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
