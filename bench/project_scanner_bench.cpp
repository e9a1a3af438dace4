// The project scanners against the plain tools a user would reach for: the
// hard-coded Text(" scan of 50,000 Swift files (and 100,000 more in a pruned
// node_modules) beside `rg -j1 -F 'Text("'` with the same prunes, and the log
// viewer following 500,000 journal lines from a stand-in journalctl beside one
// QStringDecoder pass that splits the same bytes into lines. The counters give
// the medians, their ratios and the longest the GUI thread went without turning.
#include "bench_application.h"
#include "bench_timing.h"
#include "devservices/log_service.h"
#include "os/clock.h"
#include "os/program_paths.h"
#include "tools/exec/localization_service.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

using namespace tolva;
using bench::median;
using bench::millisecondsSince;
using bench::Steady;

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

// 50,000 Swift files of a few lines in 500 folders, one in ten with a literal,
// and 100,000 in node_modules, which neither scan enters.
const QString& sourcesFixture() {
    static QTemporaryDir folder;
    static const QString root = [] {
        const QString made = folder.path() + QStringLiteral("/project");
        const QByteArray plain =
            "import SwiftUI\n\nstruct V: View {\n    var body: some View { EmptyView() }\n}\n";
        const QByteArray literal =
            "import SwiftUI\n\nstruct V: View {\n    var body: some View { Text(\"Hello there\") }\n}\n";
        for (int dir = 0; dir < 500; ++dir) {
            const QString path = made + QStringLiteral("/Sources/Module%1").arg(dir);
            QDir().mkpath(path);
            for (int i = 0; i < 100; ++i) {
                write(path + QStringLiteral("/View%1.swift").arg(i), i % 10 == 0 ? literal : plain);
            }
        }
        for (int dir = 0; dir < 100; ++dir) {
            const QString path = made + QStringLiteral("/node_modules/pkg%1").arg(dir);
            QDir().mkpath(path);
            for (int i = 0; i < 1000; ++i) {
                write(path + QStringLiteral("/View%1.swift").arg(i), literal);
            }
        }
        return made;
    }();
    return root;
}

double ripgrep(const QString& root) {
    const Steady::time_point start = Steady::now();
    QProcess rg;
    rg.setStandardOutputFile(QProcess::nullDevice());
    rg.start(QStringLiteral("rg"),
             {QStringLiteral("-j1"), QStringLiteral("-F"), QStringLiteral("-n"), QStringLiteral("--glob"),
              QStringLiteral("*.swift"), QStringLiteral("--glob"), QStringLiteral("!node_modules"),
              QStringLiteral("--glob"), QStringLiteral("!.build"), QStringLiteral("--glob"),
              QStringLiteral("!Tests"), QStringLiteral("Text(\""), root});
    rg.waitForFinished(-1);
    return millisecondsSince(start);
}

void BM_HardcodedTextScanBesideRipgrep(benchmark::State& state) {
    const QString& root = sourcesFixture();
    std::vector<double> scans;
    std::vector<double> greps;
    qsizetype found = 0;
    for (auto _ : state) {
        const Steady::time_point start = Steady::now();
        found = LocalizationService::scanForHardcodedStrings(root).size();
        scans.push_back(millisecondsSince(start));
        greps.push_back(ripgrep(root));
    }
    state.counters["scan_median_ms"] = median(scans);
    state.counters["rg_median_ms"] = median(greps);
    state.counters["ratio"] = median(greps) > 0 ? median(scans) / median(greps) : 0;
    state.counters["found"] = double(found);
}
BENCHMARK(BM_HardcodedTextScanBesideRipgrep)->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr int kJournalLines = 500'000;

// A stand-in journalctl that prints the lines of `journal` and then stays, as
// the real one does while it follows.
const QString& journalFixture() {
    static QTemporaryDir folder;
    static const QString journal = [] {
        QByteArray lines;
        lines.reserve(kJournalLines * 160);
        // As `journalctl --output=json` writes them.
        for (int i = 0; i < kJournalLines; ++i) {
            lines += R"({"__REALTIME_TIMESTAMP":"1797500000000000","_HOSTNAME":"host","PRIORITY":"5",)"
                     R"("SYSLOG_IDENTIFIER":"daemon","_PID":"42","MESSAGE":"notice: entry number )";
            lines += QByteArray::number(i);
            lines += i % 7 == 0 ? " é\"}\n" : "\"}\n";
        }
        const QString path = folder.path() + QStringLiteral("/journal.jsonl");
        write(path, lines);
        const QString script = folder.path() + QStringLiteral("/journalctl");
        write(script, "#!/bin/sh\ncat '" + path.toUtf8() + "'\nexec sleep 3600\n");
        QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
        ProgramPaths::shared().setOverride(QStringLiteral("journalctl"), script);
        return path;
    }();
    return journal;
}

double decodeAndSplit(const QByteArray& bytes) {
    const Steady::time_point start = Steady::now();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    benchmark::DoNotOptimize(lines);
    return millisecondsSince(start);
}

void BM_JournalFollowBesideDecoder(benchmark::State& state) {
    bench::ensureApplication();
    QFile journal(journalFixture());
    journal.open(QIODevice::ReadOnly);
    const QByteArray bytes = journal.readAll();
    std::vector<double> follows;
    std::vector<double> decodes;
    double longestStall = 0;
    for (auto _ : state) {
        LogService service(Clock::system());
        qsizetype received = 0;
        QObject::connect(&service, &LogService::entriesAppended, [&] { ++received; });
        QEventLoop loop;
        // Every turn of the loop: the longest gap between two is the GUI's stall.
        QElapsedTimer sinceTurn;
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout,
                         [&] { longestStall = std::max(longestStall, double(sinceTurn.restart())); });
        // All lines are in once the newest entry names the last one.
        const QByteArray last = "entry number " + QByteArray::number(kJournalLines - 1);
        QTimer check;
        check.setInterval(5);
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!service.entries().isEmpty() &&
                service.entries().last().message.contains(QLatin1StringView(last))) {
                loop.quit();
            }
        });
        const Steady::time_point start = Steady::now();
        service.startStreaming();
        sinceTurn.start();
        turn.start();
        check.start();
        loop.exec();
        follows.push_back(millisecondsSince(start));
        service.stopStreaming();
        decodes.push_back(decodeAndSplit(bytes));
        benchmark::DoNotOptimize(received);
    }
    state.counters["follow_median_ms"] = median(follows);
    state.counters["decode_split_median_ms"] = median(decodes);
    state.counters["ratio"] = median(decodes) > 0 ? median(follows) / median(decodes) : 0;
    state.counters["longest_gui_stall_ms"] = longestStall;
}
BENCHMARK(BM_JournalFollowBesideDecoder)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
