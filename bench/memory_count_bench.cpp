// Counting the entries of a 100 MB semantic.json, as the LargeMemoryProject Memory tab
// does, beside `jq '.entries|length'` on the same file. Each iteration times one
// streaming count and one jq run; the counters give the median of each side and
// their ratio (goal: at most 1). A last counter gives the longest the GUI
// thread's event loop went without a turn while the tab's count ran on its
// worker, with a 1 ms timer ticking on the GUI thread.
#include "bench_application.h"
#include "bench_timing.h"
#include "brain/semantic_memory_store.h"
#include "ui/settings/memory_entry_count.h"
#include "ui/settings/project_memory_counts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <random>
#include <vector>

namespace tolva {
namespace {

using bench::median;

constexpr qint64 kTargetBytes = 100LL * 1024 * 1024;
constexpr int kDimensions = 512;

// A project whose semantic.json has entries as the store writes them (text and
// a 512-float vector each) until it passes 100 MB.
struct LargeMemoryProject {
    QTemporaryDir folder;
    QString file;
    qint64 entries = 0;

    LargeMemoryProject() {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> component(-1.0F, 1.0F);
        SemanticMemoryEntry entry;
        entry.conversationId = QStringLiteral("bench");
        entry.timestamp = QStringLiteral("2026-12-15T10:00:00Z");
        entry.strength = 1.0;
        for (int i = 0; i < kDimensions; ++i) {
            entry.vector.append(component(random));
        }
        file = SemanticMemoryStore(folder.path()).semanticURL();
        SemanticMemoryStore(folder.path()).saveEntries({});
        // Written entry by entry, each encoded as the store encodes it: the
        // whole list would not fit the machine's memory as JSON objects.
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const QByteArray open = "{\"entries\":[";
        out.write(open);
        while (out.size() < kTargetBytes) {
            entry.id = QUuid::createUuid();
            entry.text =
                QStringLiteral("User: fix the \"build\" [step %1]\nActions: edited CMakeLists.txt, ran ctest")
                    .arg(entries);
            entry.vector[int(entries % kDimensions)] = component(random);
            const QByteArray whole = encodeSemanticMemoryFileJson({entry});
            if (entries > 0) {
                out.write(",");
            }
            out.write(whole.mid(open.size(), whole.size() - open.size() - 2));
            ++entries;
        }
        out.write("]}");
    }
};

const LargeMemoryProject& project() {
    static const LargeMemoryProject made;
    return made;
}

qint64 jqLength(const QString& path) {
    QProcess jq;
    jq.start(QStringLiteral("jq"), {QStringLiteral(".entries|length"), path});
    jq.waitForFinished(-1);
    return jq.readAllStandardOutput().trimmed().toLongLong();
}

// The longest gap between turns of the GUI thread's event loop while the tab's
// counter counts the file, in milliseconds.
double longestGuiGap(const QString& folder) {
    ProjectMemoryCounts counts;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    const qint64 before = clock.nsecsElapsed();
    counts.refresh(folder);
    // The request itself returns at once.
    longest = std::max(longest, clock.nsecsElapsed() - before);
    while (counts.isCounting()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return double(longest) / 1e6;
}

void BM_MemoryCountBesideJq(benchmark::State& state) {
    bench::ensureApplication();
    const LargeMemoryProject& files = project();
    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const qint64 counted = MemoryEntryCounter::countFile(files.file);
        const auto middle = std::chrono::steady_clock::now();
        const qint64 listed = jqLength(files.file);
        const auto end = std::chrono::steady_clock::now();
        if (counted != files.entries || listed != files.entries) {
            state.SkipWithError("the counts differ");
            return;
        }
        ours.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        theirs.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
    }
    state.counters["file_MB"] = double(QFileInfo(files.file).size()) / (1024.0 * 1024.0);
    state.counters["entries"] = double(files.entries);
    state.counters["count_ms"] = median(ours);
    state.counters["jq_ms"] = median(theirs);
    state.counters["ratio"] = median(ours) / median(theirs);
    state.counters["gui_gap_ms"] = longestGuiGap(files.folder.path());
}
BENCHMARK(BM_MemoryCountBesideJq)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace tolva
