// git_status and git_log as the model calls them (the dispatcher, the one gate at
// "allow", the executor starting git directly), each timed in turn with the same
// git commands started directly, each first in every other iteration, in a
// repository of 2,500 files with a history of 100 commits, the tools' programs
// confined in their sandbox as they are by default. The goal: a tool call takes
// at most 1.2 times git itself, confinement included. Reported as the ratio; the
// first call apart.
#include "bench_application.h"
#include "bench_gate.h"
#include "bench_git.h"
#include "confine_helper_in_build.h"
#include "core/exec_approvals.h"
#include "paired_timing.h"
#include "tools/dispatch/tool_dispatcher.h"
#include "tools/exec/git_options.h"
#include "tools/exec/tool_routing.h"
#include "tools/gate/tool_gate.h"
#include "tools/tool_definitions.h"

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using namespace tolva;

// The repository the tools and git are timed in.
const QString& toolRepository() {
    static QTemporaryDir dir;
    static const QString root = [] {
        const QString repo = dir.filePath(QStringLiteral("repo"));
        bench::makeRepositoryWithHistory(repo);
        return repo;
    }();
    return root;
}

// The application's routes behind the dispatcher and the gate.
struct GitTools {
    GitTools() {
        (void)ExecApprovalsStorage::save({.security = ExecSecurityLevel::allow},
                                         policy.filePath(QStringLiteral("policy.json")));
        installToolRoutes(routes, ToolRouteServices{.runner = std::make_shared<ProcessRunner>()});
        for (const QJsonValue& definition : ToolDefinitions::allTools()) {
            run.offered.addBuiltIn(definition.toObject(), *ToolDefinitions::toolName(definition.toObject()));
        }
        run.context.workingDirectory = toolRepository();
    }
    QString call(const QString& name, const QString& arguments) {
        return QCoro::waitFor(dispatcher.executeToolCall(name, arguments, run));
    }

    QTemporaryDir policy;
    ToolRoutingTable routes;
    ToolGate gate{
        ToolGate::Services{.programs = {.approver = std::make_shared<bench::NoPrompts>(),
                                        .policyPath = policy.filePath(QStringLiteral("policy.json"))}}};
    ToolDispatcher dispatcher{routes, McpToolCaller::none(), DispatchGates{.gate = gate}, Clock::system()};
    ToolRun run;
};

QByteArray gitAlone(const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(toolRepository());
    process.start(QStringLiteral("git"), GitOptions::readOnly() + arguments);
    process.waitForFinished(-1);
    return process.readAllStandardOutput();
}

void toolBesideGit(benchmark::State& state, const QString& tool, const QString& arguments,
                   const QList<QStringList>& commands) {
    bench::ensureApplication();
    bench::useBuildConfineHelper();
    GitTools tools;
    const auto first = std::chrono::steady_clock::now();
    if (tools.call(tool, arguments).startsWith(QStringLiteral("Error"))) {
        state.SkipWithError("the tool call failed");
        return;
    }
    state.counters["first_call_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
    bench::PairedTiming pair(state, "git_alone", benchmark::kMillisecond);
    for (auto _ : state) {
        pair.inTurn([&] { benchmark::DoNotOptimize(tools.call(tool, arguments)); },
                    [&] {
                        for (const QStringList& command : commands) {
                            benchmark::DoNotOptimize(gitAlone(command));
                        }
                    });
    }
}

void BM_GitStatusToolBesideGit(benchmark::State& state) {
    toolBesideGit(state, QStringLiteral("git_status"), QStringLiteral("{}"),
                  {{QStringLiteral("status")},
                   QStringList{QStringLiteral("diff")} + GitOptions::noDiffPrograms() +
                       QStringList{QStringLiteral("--stat")}});
}
BENCHMARK(BM_GitStatusToolBesideGit)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GitLogToolBesideGit(benchmark::State& state) {
    toolBesideGit(state, QStringLiteral("git_log"), QStringLiteral("{}"),
                  {QStringList{QStringLiteral("log")} + GitOptions::noDiffPrograms() +
                   QStringList{QStringLiteral("-n"), QStringLiteral("20"), QStringLiteral("--oneline")}});
}
BENCHMARK(BM_GitLogToolBesideGit)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
