// git_status and git_log as the model calls them (the dispatcher, the one gate at
// "allow", the executor starting git directly), each timed in turn with the same
// git commands started directly, each first in every other iteration, in a
// repository of 2,500 files with a history of 100 commits, the tools' programs
// confined in their sandbox as they are by default. The goal: a tool call takes
// at most 1.2 times git itself, confinement included. Reported as the ratio; the
// first call apart. git_log's git is the plain command one would type, started
// as a shell starts it (posix_spawn), without the options the tool adds.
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
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// `git` with `arguments` alone, as a shell starts it; its output.
QByteArray gitSpawned(const QStringList& arguments) {
    std::vector<QByteArray> words{QByteArrayLiteral("git")};
    for (const QString& argument : arguments) {
        words.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> vector;
    for (QByteArray& word : words) {
        vector.push_back(word.data());
    }
    vector.push_back(nullptr);
    int output[2] = {-1, -1};
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, QFile::encodeName(toolRepository()).constData());
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, "git", &actions, nullptr, vector.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    QByteArray read;
    char piece[65536];
    ssize_t got = 0;
    while (spawned == 0 &&
           ((got = ::read(output[0], piece, sizeof piece)) > 0 || (got < 0 && errno == EINTR))) {
        read.append(piece, got > 0 ? got : 0);
    }
    ::close(output[0]);
    int status = 0;
    if (spawned == 0) {
        ::waitpid(child, &status, 0);
    }
    return read;
}

void toolBesideGit(benchmark::State& state, const QString& tool, const QString& arguments,
                   const std::function<void()>& git) {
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
        pair.inTurn([&] { benchmark::DoNotOptimize(tools.call(tool, arguments)); }, git);
    }
}

void BM_GitStatusToolBesideGit(benchmark::State& state) {
    toolBesideGit(state, QStringLiteral("git_status"), QStringLiteral("{}"), [] {
        benchmark::DoNotOptimize(gitAlone({QStringLiteral("status")}));
        benchmark::DoNotOptimize(gitAlone(QStringList{QStringLiteral("diff")} + GitOptions::noDiffPrograms() +
                                          QStringList{QStringLiteral("--stat")}));
    });
}
BENCHMARK(BM_GitStatusToolBesideGit)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GitLogToolBesideGit(benchmark::State& state) {
    toolBesideGit(state, QStringLiteral("git_log"), QStringLiteral("{}"), [] {
        benchmark::DoNotOptimize(gitSpawned({QStringLiteral("log"), QStringLiteral("-n"),
                                             QStringLiteral("20"), QStringLiteral("--oneline")}));
    });
}
BENCHMARK(BM_GitLogToolBesideGit)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
