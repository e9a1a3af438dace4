// The project file tree over 100,000 entries on disk, one node_modules of
// 50,000 among them: the background build beside `find` with the same pruning
// piped to `sort -f`, the GUI thread's part of applying a result (expansion
// carried over and the swap), and one keystroke of the navigator's filter
// beside a plain QString::contains scan of every name. The counters give the
// medians and their ratios.
#include "bench_application.h"
#include "bench_timing.h"
#include "ui/panels/file_tree_build.h"
#include "ui/panels/file_tree_node.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <utility>
#include <vector>

namespace {

using namespace tolva;
using bench::median;
using bench::millisecondsSince;
using bench::Steady;

// The temporary QFile closes at the end of the statement, so the fixture never holds more than one
// file open. The folder must already exist, since open() creates only the file.
void touch(const QString& path) {
    QFile(path).open(QIODevice::WriteOnly);
}

// 50,000 files in node_modules (20 packages of 2,500) and 50,000 entries in
// the project: 50 modules, each of 5 levels of folders with files in each.
const QString& fixture() {
    // Declared before `root`, whose initializer reads its path. Both live until the process exits,
    // so the benchmarks share one tree that is written once.
    static QTemporaryDir folder;
    static const QString root = [] {
        const QString made = folder.path() + QStringLiteral("/project");
        for (int package = 0; package < 20; ++package) {
            const QString dir = made + QStringLiteral("/node_modules/pkg%1").arg(package);
            QDir().mkpath(dir);
            for (int i = 0; i < 2500; ++i) {
                touch(dir + QStringLiteral("/f%1.js").arg(i));
            }
        }
        int entries = 0;
        // A level adds its folder and 199 files, 200 entries, so a module of five levels adds
        // 1,000 and the loop ends after 50 modules. The ModuleN folders themselves are not
        // counted.
        for (int module = 0; entries < 50'000; ++module) {
            QString dir = made + QStringLiteral("/Module%1").arg(module);
            for (int level = 0; level < 5 && entries < 50'000; ++level) {
                // `dir` grows with each level, so the folders nest: Module0/Level0/Level1 and so
                // on to Level4. Files there are seven levels below the root, within the `-maxdepth
                // 8` that findAndSort() passes.
                dir += QStringLiteral("/Level%1").arg(level);
                QDir().mkpath(dir);
                ++entries;
                for (int i = 0; i < 199 && entries < 50'000; ++i, ++entries) {
                    touch(dir + QStringLiteral("/File%1_%2.swift").arg(i).arg(level));
                }
            }
        }
        return made;
    }();
    return root;
}

double findAndSort(const QString& root) {
    const Steady::time_point start = Steady::now();
    QProcess shell;
    // The argument after the script becomes `$0` and `root` becomes `$1`, so the path reaches find
    // without being quoted into the script. Pruned names take the branch without `-print` and are
    // neither entered nor listed.
    shell.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("find \"$1\" -maxdepth 8 \\( -name node_modules -o -name venv -o -name DerivedData "
                        "-o -name Pods -o -name __pycache__ -o -name xcuserdata -o -name '.*' \\) -prune "
                        "-o -print | sort -f > /dev/null"),
         QStringLiteral("sh"), root});
    // -1 lifts QProcess's default limit of 30 seconds. The time returned includes starting the
    // shell, find and sort.
    shell.waitForFinished(-1);
    return millisecondsSince(start);
}

void BM_FileTreeBuildBesideFind(benchmark::State& state) {
    bench::ensureApplication();
    const QString& root = fixture();
    std::vector<double> builds;
    std::vector<double> finds;
    std::vector<double> applies;
    qsizetype nodes = 0;
    // Stands for the tree on screen: each iteration reads its expansion and then replaces it with
    // the new build.
    QList<FileNode> shown = buildFileTree(root).nodes;
    // Some folders open, as a user leaves them.
    for (int i = 0; i < 40 && i < shown.size(); ++i) {
        FileNodes::expandAncestors(shown, shown[i].path + QStringLiteral("/Level0/Level1"));
    }
    for (auto _ : state) {
        Steady::time_point start = Steady::now();
        FileTreeSnapshot snapshot = buildFileTree(root);
        builds.push_back(millisecondsSince(start));
        // Counted after the build's time is taken, and before the apply step moves the nodes out
        // of the snapshot.
        nodes = FileNodes::count(snapshot.nodes);
        finds.push_back(findAndSort(root));

        start = Steady::now();
        // The open paths must be read from `shown` before the exchange replaces it. The exchange
        // hands the old tree to releaseElsewhere() and leaves the new one in `shown`, so the next
        // iteration carries the same expansion on.
        FileNodes::applyExpansion(snapshot.nodes, FileNodes::expandedPaths(shown));
        FileNodes::releaseElsewhere(std::exchange(shown, std::move(snapshot.nodes)));
        applies.push_back(millisecondsSince(start));
        benchmark::DoNotOptimize(shown);
    }
    state.counters["build_median_ms"] = median(builds);
    state.counters["find_sort_median_ms"] = median(finds);
    // Below 1 the build is the faster: medians of 120 ms and 200 ms give 0.6. A zero median for
    // find reports 0 instead of dividing by it.
    state.counters["ratio"] = median(finds) > 0 ? median(builds) / median(finds) : 0;
    state.counters["gui_apply_median_ms"] = median(applies);
    state.counters["nodes"] = double(nodes);
}
// The benchmark's own time column covers build, find and apply together; the separate figures are
// in the counters.
BENCHMARK(BM_FileTreeBuildBesideFind)->Unit(benchmark::kMillisecond)->Iterations(10);

// Appends each node before its children, so the whole tree ends up in one flat list.
void collectNames(const QList<FileNode>& nodes, QStringList& into) {
    for (const FileNode& node : nodes) {
        into.append(node.name);
        collectNames(node.children, into);
    }
}

void BM_FileTreeFilterKeystrokeBesideContains(benchmark::State& state) {
    bench::ensureApplication();
    // 100,000 nodes in memory: the fixture's project side twice over.
    QList<FileNode> tree = buildFileTree(fixture()).nodes;
    // The loop walks `tree` while appending to `doubled`; the first append detaches the shared
    // list, so the iteration stays valid. Only the top-level copies get the "b"; names below them
    // simply occur twice.
    QList<FileNode> doubled = tree;
    for (const FileNode& node : tree) {
        FileNode copy = node;
        copy.name += QStringLiteral("b");
        doubled.append(copy);
    }
    QStringList names;
    // Flattened before the loop, so the timed scan pays for comparing names and not for walking
    // the tree.
    collectNames(doubled, names);
    std::vector<double> filters;
    std::vector<double> scans;
    qsizetype kept = 0;
    for (auto _ : state) {
        Steady::time_point start = Steady::now();
        // In the fixture the text matches File12_3.swift, which each module has once, in its
        // Level3 folder.
        const QList<FileNode> shown = FileNodes::filtered(doubled, QStringLiteral("file12_3"));
        filters.push_back(millisecondsSince(start));
        kept = FileNodes::count(shown);

        start = Steady::now();
        qsizetype matches = 0;
        for (const QString& name : std::as_const(names)) {
            matches += name.contains(QStringLiteral("file12_3"), Qt::CaseInsensitive) ? 1 : 0;
        }
        scans.push_back(millisecondsSince(start));
        benchmark::DoNotOptimize(matches);
    }
    state.counters["filter_median_ms"] = median(filters);
    state.counters["contains_scan_median_ms"] = median(scans);
    state.counters["ratio"] = median(scans) > 0 ? median(filters) / median(scans) : 0;
    state.counters["nodes"] = double(names.size());
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_FileTreeFilterKeystrokeBesideContains)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
