// What confinement adds to the programs the tools start. `true` started as the
// tools start every program, confined to a project (the confinement made for
// each start as each tool run makes it: Landlock rules and the sandbox, each
// made ahead by the start before and taken where the places still match)
// beside the same start unconfined, both in every iteration, in turn first.
// The first call makes all of it itself. The goal: at most 3 ms more per start,
// with the run's network of its own and without it. And the
// git_status tool (its two git runs, confined, side by side) beside the same
// two gits started directly one after the other, as one would type them, in a
// small repository: at most 1.5 times git itself.

#include "bench_application.h"
#include "bench_git.h"
#include "bench_timing.h"
#include "confine_helper_in_build.h"
#include "first_call.h"
#include "os/user_defaults.h"
#include "sandbox/sandbox.h"
#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/git_options.h"
#include "tools/exec/process_runner.h"
#include "tools/exec/tool_routing.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <vector>

namespace {

using namespace tolva;

double secondsOf(const std::function<void()>& operation) {
    const auto start = std::chrono::steady_clock::now();
    operation();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `confined` and `plain` in every iteration, in turn first; the
// benchmark's time is the confined one's. On a loaded machine a few starts
// wait long for the processor: the median of what confinement adds to one
// start is given beside the mean.
void pairAlternating(benchmark::State& state, const std::function<void()>& confined,
                     const std::function<void()>& plain) {
    double confinedSeconds = 0;
    double plainSeconds = 0;
    std::vector<double> extras;
    bool confinedFirst = true;
    for (auto _ : state) {
        double ours = 0;
        double theirs = 0;
        if (confinedFirst) {
            ours = secondsOf(confined);
            theirs = secondsOf(plain);
        } else {
            theirs = secondsOf(plain);
            ours = secondsOf(confined);
        }
        confinedFirst = !confinedFirst;
        confinedSeconds += ours;
        plainSeconds += theirs;
        extras.push_back(ours - theirs);
        state.SetIterationTime(ours);
    }
    const double iterations = double(state.iterations());
    std::ranges::nth_element(extras, extras.begin() + std::ptrdiff_t(extras.size() / 2));
    state.counters["unconfined_ms"] = plainSeconds / iterations * 1e3;
    state.counters["extra_ms"] = (confinedSeconds - plainSeconds) / iterations * 1e3;
    state.counters["extra_ms_median"] = extras.empty() ? 0 : extras[extras.size() / 2] * 1e3;
    state.counters["ratio"] = plainSeconds > 0 ? confinedSeconds / plainSeconds : 0;
}

void prepareApplication() {
    bench::ensureApplication();
    bench::useBuildConfineHelper();
}

// Whether the runs were sandboxed; asked after the first call, which finds out
// (once per process) how a sandbox is made here.
bool sandboxed(benchmark::State& state) {
    if (!CommandConfinement::shared().isolates()) {
        const QStringList gaps = CommandConfinement::shared().gaps();
        state.SkipWithError(("no sandbox here: " + gaps.join(u"; ")).toStdString().c_str());
        return false;
    }
    return true;
}

// The network part of a run's sandbox, by the benchmark's argument: 0 the
// internet through the user-mode network (the default), 1 a namespace with
// its loopback alone ("none"), 2 none of its own (the host's, as where the
// namespace cannot be made).
void BM_StartTrueConfinedBesideUnconfined(benchmark::State& state) {
    prepareApplication();
    UserDefaults settings(QDir::temp().filePath(QStringLiteral("tolva-bench-confinement.json")));
    settings.set(CommandConfinement::kNetworkSettingKey.toString(),
                 CommandConfinement::networkValue(state.range(0) == 1 ? ConfinedNetwork::none
                                                                      : ConfinedNetwork::internet));
    const bool ownNetwork = state.range(0) != 2;
    CommandConfinement confinement(
        settings, &CommandConfinement::probeLandlock, &CommandConfinement::probeIsolation,
        [ownNetwork](ConfinedNetwork network) -> std::expected<void, QString> {
            if (!ownNetwork) {
                return std::unexpected(QStringLiteral("left out by the benchmark"));
            }
            return CommandConfinement::probeNetwork(network);
        });
    CommandConfinement::replaceShared(&confinement);
    const auto restore = qScopeGuard([] { CommandConfinement::replaceShared(nullptr); });
    const QTemporaryDir project;
    const ProcessRunner plain;
    const ProcessRunner confined = plain.confinedTo(project.path());
    QString confinedAnswer;
    QString plainAnswer;
    const auto start = [](const ProcessRunner& runner, QString& answer) {
        answer = QCoro::waitFor(runner.runProgramPlainly(QStringLiteral("/bin/true"), {}, std::nullopt, 30));
    };
    bench::reportFirstCall(state, "start_true_confined", benchmark::kMillisecond,
                           [&] { start(confined, confinedAnswer); });
    if (!sandboxed(state)) {
        return;
    }
    if (ownNetwork != confinement.gaps().isEmpty()) {
        state.SkipWithError(
            ("the network is not as asked: " + confinement.gaps().join(u"; ")).toStdString().c_str());
        return;
    }
    pairAlternating(state, [&] { start(confined, confinedAnswer); }, [&] { start(plain, plainAnswer); });
    if (!confinedAnswer.startsWith(QStringLiteral("(no output, exit code: 0)")) ||
        !confinedAnswer.endsWith(CommandConfinement::kConfinedNote.toString())) {
        state.SkipWithError(("true did not run confined: " + confinedAnswer).toStdString().c_str());
    }
}
BENCHMARK(BM_StartTrueConfinedBesideUnconfined)
    ->ArgName("network")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_GitStatusConfinedBesideGit(benchmark::State& state) {
    prepareApplication();
    const QTemporaryDir folder;
    const QString repo = folder.filePath(QStringLiteral("repo"));
    bench::makeSmallRepository(repo);
    ToolRoutingTable routes;
    installToolRoutes(routes, ToolRouteServices{.runner = std::make_shared<ProcessRunner>()});
    ToolExecutor* const gitStatus = routes.find(QStringLiteral("git_status"));
    QString answer;
    // As the dispatcher judges it: the git starts the tool plans, a read that
    // sends nothing, whose sandbox needs no network.
    auto judged = std::make_shared<JudgedCall>(JudgedCall{.offline = true});
    if (const std::optional<ToolExecutor::Starts> planned =
            gitStatus->plannedStarts({}, ToolContext{.workingDirectory = repo});
        planned && *planned) {
        judged->programs = **planned;
    }
    const ToolContext context{.workingDirectory = repo, .judged = judged};
    const auto tool = [&] { answer = QCoro::waitFor(gitStatus->execute({}, context)); };
    const auto gitAlone = [&repo] {
        for (const QStringList& vector : {QStringList{QStringLiteral("status")},
                                          QStringList{QStringLiteral("diff")} + GitOptions::noDiffPrograms() +
                                              QStringList{QStringLiteral("--stat")}}) {
            QProcess git;
            git.setWorkingDirectory(repo);
            git.start(QStringLiteral("git"), GitOptions::readOnly() + vector);
            git.waitForFinished(-1);
            benchmark::DoNotOptimize(git.readAllStandardOutput());
        }
    };
    bench::reportFirstCall(state, "git_status_confined", benchmark::kMillisecond, tool);
    if (!sandboxed(state)) {
        return;
    }
    pairAlternating(state, tool, gitAlone);
    if (!answer.endsWith(CommandConfinement::kConfinedNote.toString())) {
        state.SkipWithError(("git_status did not run confined: " + answer).toStdString().c_str());
    }
}
BENCHMARK(BM_GitStatusConfinedBesideGit)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
