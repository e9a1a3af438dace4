// grep_search and tree_view over /usr/include, called as a run calls them (through
// the dispatcher and its gate, the tree as the project), each beside the program
// a user would run for the same answer: ripgrep for the search, find for the tree. Both
// sides are timed end to end (start the program, read all it writes) in wall
// time. The queries run from none and a few matches to one of more than 300,000
// lines; the search and ripgrep run in turn in each iteration, each first in
// every other one, and ratio_to_ripgrep is the search's time over ripgrep's (the
// goal: at most 1.5). The counters "lines" and "ripgrep_lines" are what each
// found, so the two sides can be seen to do the same work; "answer_kb" is the
// size of the tool's result.
#include "bench_application.h"
#include "first_call.h"
#include "gated_tools.h"
#include "paired_timing.h"
#include "program_output.h"

#include <QFileInfo>
#include <QJsonObject>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace tolva;
using bench::runAndCountLines;

const QString kTree = QStringLiteral("/usr/include");

struct Query {
    const char* text;
    bool isRegex;
};

// From nothing found to far more lines than any answer keeps.
constexpr Query kQueries[] = {
    {"QzXyNotThere", false}, // no match: the cost of reading the tree
    {"Q_DECL_CONSTEXPR", false},
    {"const", false}, // more than 300,000 lines
    {"^#\\s*define [A-Z]+_H$", true},
};

// The search and tree tools as a run calls them, on the tree as its project.
bench::GatedTools& tools() {
    static bench::GatedTools shared(kTree);
    return shared;
}

// The K of the answer's "[... K more lines]", or its line count when it was not cut.
long answerLines(const QString& answer) {
    static const QString marker = QStringLiteral("\n[... ");
    const qsizetype at = answer.lastIndexOf(marker);
    const qsizetype kept = answer.left(at < 0 ? answer.size() : at).count(u'\n') + (at < 0 ? 0 : 1);
    // A cut counts the empty piece after the last line feed among the lines left out.
    return at < 0 ? kept : kept + answer.mid(at + marker.size()).section(u' ', 0, 0).toLong() - 1;
}

bool treeReadable(benchmark::State& state) {
    if (!QFileInfo(kTree).isDir()) {
        state.SkipWithError("no /usr/include");
        return false;
    }
    return true;
}

// The first of each side is timed once per process, ours first, before the pair.
void BM_GrepSearchBesideRipgrep(benchmark::State& state) {
    const Query& query = kQueries[state.range(0)];
    state.SetLabel(query.text);
    if (!treeReadable(state)) {
        return;
    }
    if (!QFileInfo(QStringLiteral("/usr/bin/rg")).isExecutable()) {
        state.SkipWithError("ripgrep is not installed (scripts/setup installs it)");
        return;
    }
    const QJsonObject arguments{
        {"query", QString::fromUtf8(query.text)}, {"path", kTree}, {"is_regex", query.isRegex}};
    // Every file, hidden ones and those a .gitignore names too, as grep reads them.
    const std::vector<std::string> argv{"/usr/bin/rg",
                                        "-n",
                                        "--no-heading",
                                        "--color=never",
                                        "--hidden",
                                        "--no-ignore",
                                        query.isRegex ? "-e" : "-F",
                                        query.text,
                                        kTree.toStdString()};
    QString answer;
    long lines = 0;
    const auto ours = [&] { answer = tools().call(QStringLiteral("grep_search"), arguments); };
    const auto ripgrep = [&] { lines = runAndCountLines(argv); };
    bench::reportFirstCall(state, std::string("grep_search ") + query.text, benchmark::kMillisecond, ours);
    const auto firstRipgrep = std::chrono::steady_clock::now();
    ripgrep();
    state.counters["ripgrep_first_call_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - firstRipgrep).count();
    {
        bench::PairedTiming pair(state, "ripgrep", benchmark::kMillisecond);
        for (auto _ : state) {
            pair.inTurn(ours, ripgrep);
        }
    }
    state.counters["lines"] = static_cast<double>(answerLines(answer));
    state.counters["ripgrep_lines"] = static_cast<double>(lines);
    state.counters["answer_kb"] = static_cast<double>(answer.toUtf8().size()) / 1024.0;
}

void BM_TreeView(benchmark::State& state) {
    if (!treeReadable(state)) {
        return;
    }
    const QJsonObject arguments{{"path", kTree}, {"max_depth", static_cast<int>(state.range(0))}};
    QString answer;
    for (auto _ : state) {
        answer = tools().call(QStringLiteral("tree_view"), arguments);
    }
    state.counters["lines"] = static_cast<double>(answerLines(answer));
}

void BM_Find(benchmark::State& state) {
    if (!treeReadable(state)) {
        return;
    }
    const std::vector<std::string> argv{"/usr/bin/find",
                                        kTree.toStdString(),
                                        "-maxdepth",
                                        std::to_string(state.range(0)),
                                        "-not",
                                        "-path",
                                        "*/.git/*",
                                        "-not",
                                        "-path",
                                        "*/node_modules/*",
                                        "-not",
                                        "-path",
                                        "*/__pycache__/*",
                                        "-not",
                                        "-path",
                                        "*/.build/*",
                                        "-not",
                                        "-name",
                                        ".DS_Store"};
    long lines = 0;
    for (auto _ : state) {
        lines = runAndCountLines(argv);
    }
    state.counters["lines"] = static_cast<double>(lines);
}

// Each tool right beside its program, so both meet the same load of the machine.
// Trees to depth 4 (the tool's default) and 64 (the whole tree).
const bool registered = [] {
    const auto timed = [](benchmark::internal::Benchmark* benchmark, int argument) {
        benchmark->Arg(argument)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    for (int query = 0; query < static_cast<int>(std::size(kQueries)); ++query) {
        benchmark::RegisterBenchmark("BM_GrepSearchBesideRipgrep", BM_GrepSearchBesideRipgrep)
            ->Arg(query)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    for (const int depth : {4, 64}) {
        timed(benchmark::RegisterBenchmark("BM_TreeView", BM_TreeView), depth);
        timed(benchmark::RegisterBenchmark("BM_Find", BM_Find), depth);
    }
    return true;
}();

} // namespace
