// write_file as it writes now, through the place the gate holds, beside the form
// it replaced: the same text written by path with QSaveFile. Each iteration
// writes a source file of 4 KB two folders down in a project both ways, the
// order swapped every iteration so neither always meets the caches the other
// left. Ours is all the new path adds to a call: the judged place held beneath
// the project folder (its deepest folder opened without a link on the way) and
// the file written beneath that folder by descriptor. Where the place really
// is was worked out by the gate's judgement before and still is, so neither
// side pays for it. Both sync the file before it replaces the old one. The
// first call of the process is reported beside the warm figures.
#include "bench_application.h"
#include "bench_timing.h"
#include "paired_timing.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/text_file.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace tolva;

bool writtenThroughItsPlace(const QString& project, const QString& path, const QString& text) {
    const auto place = JudgedPlaces::hold({.path = path, .real = path}, project);
    return place && TextFile::write(*place, text).has_value();
}

// state.range(0): 0 for a project on the disk of the temporary folder, where the
// sync each write ends with is most of its cost; 1 for one in memory (/dev/shm),
// where a sync costs nothing and the walk and the calls are all there is.
void BM_WriteFileThroughItsHeldPlace(benchmark::State& state) {
    bench::ensureApplication();
    const bool inMemory = state.range(0) == 1;
    if (inMemory && !QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        state.SkipWithError("there is no /dev/shm to write in");
        return;
    }
    const QTemporaryDir folder((inMemory ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
                               QStringLiteral("/tolva-bench-XXXXXX"));
    // Where it really is, as the gate judged it.
    const QString project = QFileInfo(folder.path()).canonicalFilePath();
    const QString path = project + QStringLiteral("/src/module/file.cpp");
    if (!QDir().mkpath(project + QStringLiteral("/src/module"))) {
        state.SkipWithError("the project could not be made");
        return;
    }
    const QString text = QString(4096 - 1, u'x') + u'\n';
    bool written = true;
    // The first of each into a folder of its own that no write has met yet
    // (only the first run of the process meets the code cold); ours first, so
    // what they share warms for QSaveFile.
    const std::pair<double, double> firstCalls = [&] {
        QDir().mkpath(project + QStringLiteral("/first/ours"));
        QDir().mkpath(project + QStringLiteral("/first/floor"));
        // The folders made are on the disk first: the first sync of either would
        // otherwise carry them, and whatever else the machine had pending.
        ::sync();
        const auto ours = bench::Steady::now();
        written = writtenThroughItsPlace(project, project + QStringLiteral("/first/ours/file.cpp"), text);
        const double oursMs = bench::millisecondsSince(ours);
        const auto floor = bench::Steady::now();
        written =
            TextFile::write(project + QStringLiteral("/first/floor/file.cpp"), text).has_value() && written;
        return std::pair(oursMs, bench::millisecondsSince(floor));
    }();
    state.counters["first_call_us"] = firstCalls.first * 1000;
    state.counters["qsavefile_first_call_us"] = firstCalls.second * 1000;
    bench::PairedTiming pair(state, "qsavefile", benchmark::kMicrosecond);
    bool first = true;
    for (auto _ : state) {
        const auto ours = [&] { written = writtenThroughItsPlace(project, path, text) && written; };
        const auto floor = [&] { written = TextFile::write(path, text).has_value() && written; };
        if (first) {
            pair.ours(ours);
            pair.floor(floor);
        } else {
            pair.floor(floor);
            pair.ours(ours);
        }
        first = !first;
    }
    if (!written) {
        state.SkipWithError("a write failed");
    }
}

BENCHMARK(BM_WriteFileThroughItsHeldPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
