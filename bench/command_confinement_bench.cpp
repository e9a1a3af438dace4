// Starting `true` as the tools start every program, unconfined beside confined
// to a project (the confinement made afresh for each start, as each tool run
// makes it): what confinement adds to one start.

#include "bench_application.h"
#include "first_call.h"
#include "tools/exec/process_runner.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace tolva;

void startTrue(benchmark::State& state, bool confined) {
    bench::ensureApplication();
    const QTemporaryDir project;
    const ProcessRunner plain;
    const ProcessRunner runner = confined ? plain.confinedTo(project.path()) : plain;
    const auto once = [&runner] {
        return QCoro::waitFor(runner.runProgramPlainly(QStringLiteral("/bin/true"), {}, std::nullopt, 30));
    };
    bench::reportFirstCall(state, confined ? "start_true_confined" : "start_true", benchmark::kMillisecond,
                           once);
    QString answer;
    for (auto _ : state) {
        answer = once();
    }
    if (!answer.startsWith(QStringLiteral("(no output, exit code: 0)"))) {
        state.SkipWithError("true did not run");
    }
}

void BM_StartTrueUnconfined(benchmark::State& state) {
    startTrue(state, false);
}
BENCHMARK(BM_StartTrueUnconfined)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartTrueConfined(benchmark::State& state) {
    startTrue(state, true);
}
BENCHMARK(BM_StartTrueConfined)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
