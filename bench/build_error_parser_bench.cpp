// A 50 MB g++ log read for its diagnostics from the file mapped into memory,
// beside `grep -E ': (error|warning|note): '` over the same file, once writing
// its matching lines and once only counting them. The goal is at most three
// times grep. A third case decodes the whole log first, as a caller holding the
// text would. first_call_ms is the process's first parse of the log, as the first
// build after a start meets it.
#include "devservices/build_error_parser.h"
#include "first_call.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

using namespace tolva;

constexpr qsizetype kLogSize = 50 * 1024 * 1024;

// g++ 12's output for a broken unit, the file name and positions varied.
QByteArray makeLog() {
    const char* const templates[] = {
        "src/module_M/unit_U.cpp: In function 'int area(const Point&)':\n",
        ("src/module_M/unit_U.cpp:L:20: error: 'const struct Point' has no member named 'yy'; did you mean "
         "'y'?\n"),
        "   15 |     return p.x * p.yy;\n",
        "      |                    ^~\n",
        "      |                    y\n",
        "fix-it:\"src/module_M/unit_U.cpp\":{15:20-15:22}:\"y\"\n",
        "src/module_M/unit_U.cpp:L:9: warning: unused variable 'unused' [-Wunused-variable]\n",
        "   14 |     int unused;\n",
        "      |         ^~~~~~\n",
        "src/module_M/unit_U.cpp:L:20: note:   initializing argument 1 of 'int overloaded(int)'\n",
        "   10 | int overloaded(int value);\n",
        "      |                ~~~~^~~~~\n",
        "g++ -c -O2 -Wall -Wextra -Iinclude src/module_M/unit_U.cpp -o build/unit_U.o\n",
        "make[2]: *** [Makefile:42: build/unit_U.o] Error 1\n",
    };
    std::mt19937 random(3);
    QByteArray log;
    log.reserve(kLogSize + 512);
    int unit = 0;
    while (log.size() < kLogSize) {
        ++unit;
        for (const char* line : templates) {
            QByteArray text(line);
            text.replace("module_M", "module_" + QByteArray::number(unit % 40));
            text.replace("unit_U", "unit_" + QByteArray::number(unit));
            text.replace(":L:",
                         ":" + QByteArray::number(std::uniform_int_distribution<int>(1, 4000)(random)) + ":");
            log += text;
        }
    }
    return log;
}

struct LogFile {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("build.log"));
    LogFile() {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(makeLog()) < 0) {
            std::abort();
        }
    }
};

const LogFile& logFile() {
    static const LogFile file;
    return file;
}

// Reads the log file the way `decode` says and parses it.
// The number of records parsed, -1 when the file cannot be mapped.
template<bool decode> qsizetype parseLogOnce(const QString& path) {
    QFile file(path);
    uchar* mapped = file.open(QIODevice::ReadOnly) ? file.map(0, file.size()) : nullptr;
    if (!mapped) {
        return -1;
    }
    const QByteArrayView bytes(mapped, file.size());
    const QList<BuildError> errors = decode ? BuildErrorParserEngine::parse(QString::fromUtf8(bytes))
                                            : BuildErrorParserEngine::parse(bytes);
    benchmark::DoNotOptimize(errors);
    return errors.size();
}

template<bool decode> void parseLog(benchmark::State& state) {
    const QString path = logFile().path;
    bench::reportFirstCall(state, decode ? "decode_and_parse_log" : "parse_log", benchmark::kMillisecond,
                           [&] { parseLogOnce<decode>(path); });
    qsizetype records = 0;
    for (auto _ : state) {
        records = parseLogOnce<decode>(path);
        if (records < 0) {
            state.SkipWithError("cannot map the log");
            return;
        }
    }
    state.counters["records"] = double(records);
    state.SetBytesProcessed(state.iterations() * kLogSize);
}

void BM_ParseGccLog(benchmark::State& state) {
    parseLog<false>(state);
}
BENCHMARK(BM_ParseGccLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeAndParseGccLog(benchmark::State& state) {
    parseLog<true>(state);
}
BENCHMARK(BM_DecodeAndParseGccLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// grep over the log with `options`, its output into a file: with its output
// on the null device grep stops at the first match, having nothing to write,
// and would time no search at all.
void grepLog(benchmark::State& state, const QString& options) {
    const QString path = logFile().path;
    const QString output = logFile().folder.filePath(QStringLiteral("grep.out"));
    for (auto _ : state) {
        QProcess grep;
        grep.setStandardInputFile(QProcess::nullDevice());
        grep.setStandardOutputFile(output, QIODevice::Truncate);
        grep.start(QStringLiteral("grep"), {options, QStringLiteral(": (error|warning|note): "), path});
        if (!grep.waitForFinished(-1) || grep.exitCode() != 0) {
            state.SkipWithError("grep failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kLogSize);
}

// The matching lines, written out.
void BM_GrepGccLog(benchmark::State& state) {
    grepLog(state, QStringLiteral("-E"));
}
BENCHMARK(BM_GrepGccLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only their number: the search alone.
void BM_GrepCountGccLog(benchmark::State& state) {
    grepLog(state, QStringLiteral("-cE"));
}
BENCHMARK(BM_GrepCountGccLog)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
