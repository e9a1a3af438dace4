// What the dispatcher itself costs per tool call: parsing the arguments, the
// offered-tools check, the gates and the routing, with executors, gates and MCP
// that answer at once (the one gate, where named, the real one on a project on
// disk). Reported as calls per second.
#include "bench_gate.h"
#include "os/clock.h"
#include "paired_timing.h"
#include "tools/dispatch/tool_dispatcher.h"
#include "tools/gate/tool_gate.h"
#include "tools/tool_definitions.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

namespace {

using namespace tolva;

class NothingExecutor final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext) override {
        benchmark::DoNotOptimize(arguments);
        co_return QStringLiteral("ok");
    }
};

class ApproveEverything final : public ActionApprover {
public:
    QCoro::Task<bool> requestApproval(QString, Clock::Duration, CancellationToken) override {
        co_return true;
    }
};

// The dispatcher of one run that offers the whole catalogue, every tool routed to
// an executor that does nothing.
struct Fixture {
    explicit Fixture(CallGate& gate = CallGate::none())
        : dispatcher{routes, McpToolCaller::none(),
                     DispatchGates{ToolUseRecorder::none(), ConscienceCheck::approveAll(), approver, gate},
                     clock} {
        const auto nothing = std::make_shared<NothingExecutor>();
        for (const QJsonValue& definition : ToolDefinitions::allTools()) {
            const QString name = *ToolDefinitions::toolName(definition.toObject());
            routes.add(name, nothing);
            run.offered.addBuiltIn(definition.toObject(), name);
        }
        run.context.workingDirectory = QStringLiteral("/work/project");
    }

    ManualClock clock;
    ToolRoutingTable routes;
    ApproveEverything approver;
    ToolDispatcher dispatcher;
    ToolRun run;
};

// A home with the agent's own files and a project with the edited file, on disk,
// for the gate to look at; HOME and the data folder point there while it lives.
class ProjectOnDisk {
public:
    ProjectOnDisk() {
        for (const char* name : kVariables) {
            saved_.append(qgetenv(name));
        }
        qputenv("HOME", QFile::encodeName(root()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root() + QStringLiteral("/.local/share")));
        // The read file is there too, as the files a model reads mostly are.
        for (const char* file :
             {".tolva/SOUL.md", ".tolva/skills/lint/SKILL.md", ".zshrc", "project/src/app/main.cpp",
              "project/src/tools/dispatch/tool_dispatcher.cpp"}) {
            const QString path = root() + u'/' + QString::fromLatin1(file);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile(path).open(QIODevice::WriteOnly);
        }
    }
    ~ProjectOnDisk() {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            qputenv(kVariables[i], saved_.at(qsizetype(i)));
        }
    }
    QString root() const { return QFileInfo(folder_.path()).canonicalFilePath(); }
    QString project() const { return root() + QStringLiteral("/project"); }

private:
    static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME"};
    QTemporaryDir folder_;
    QList<QByteArray> saved_;
};

// Every step answers at once, so a task has finished by the time it is handed
// over and no event loop is needed.
template<typename T> QCoro::Task<> storeInto(T& out, QCoro::Task<T> task) {
    out = co_await task;
}

QString dispatchOnce(Fixture& fixture, const QString& name, const QString& arguments) {
    QString result;
    storeInto(result, fixture.dispatcher.executeToolCallWithRetry(name, arguments, fixture.run));
    return result;
}

const QString kReadOnlyTool = QStringLiteral("read_file");
const QString kChangingTool = QStringLiteral("edit_file");
const QString kReadArguments =
    QStringLiteral(R"({"path":"src/tools/dispatch/tool_dispatcher.cpp","start_line":1,)"
                   R"("end_line":200})");
const QString kEditArguments =
    QStringLiteral(R"({"path":"src/app/main.cpp","old_string":"int main(int argc, char* argv[]) {",)"
                   R"("new_string":"int main(int argc, char** argv) {","replace_all":false})");

// Each kind of warm call in a function of its own, so that an instruction count
// (valgrind --tool=callgrind --toggle-collect='*readOnlyCall*') can be read for
// each kind apart; first calls go to dispatchOnce() itself.
[[gnu::noinline]] QString readOnlyCall(Fixture& fixture) {
    return dispatchOnce(fixture, kReadOnlyTool, kReadArguments);
}
[[gnu::noinline]] QString changingCall(Fixture& fixture) {
    return dispatchOnce(fixture, kChangingTool, kEditArguments);
}
// The read-only call through a dispatcher without the gate, apart as well.
[[gnu::noinline]] QString ungatedReadOnlyCall(Fixture& fixture) {
    return dispatchOnce(fixture, kReadOnlyTool, kReadArguments);
}

// Our side and its floor timed in turn for every iteration, each first every
// other iteration, so neither always runs on what the other left in the caches;
// items are our calls.
template<typename Ours, typename Floor>
void timeInTurn(benchmark::State& state, std::string floorName, Ours&& ours, Floor&& floor) {
    bench::PairedTiming pair(state, std::move(floorName), benchmark::kMicrosecond);
    benchmark::IterationCount iteration = 0;
    for (auto _ : state) {
        if (iteration++ % 2 == 0) {
            pair.ours(ours);
            pair.floor(floor);
        } else {
            pair.floor(floor);
            pair.ours(ours);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DispatchReadOnlyCall(benchmark::State& state) {
    Fixture fixture;
    const QString name = QStringLiteral("read_file");
    for (auto _ : state) {
        benchmark::DoNotOptimize(dispatchOnce(fixture, name, kReadArguments));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchReadOnlyCall);

// A changing call through the conscience check and the daemon's approval.
void BM_DispatchChangingCallInADaemonRun(benchmark::State& state) {
    Fixture fixture;
    fixture.run.isDaemonRunActive = [] { return true; };
    const QString name = QStringLiteral("edit_file");
    for (auto _ : state) {
        benchmark::DoNotOptimize(dispatchOnce(fixture, name, kEditArguments));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchChangingCallInADaemonRun);

// The gate in front of the dispatcher on a project and home on disk.
struct GatedDispatcher {
    GatedDispatcher()
        : gate(ToolGate::Services{.programs = {.approver = std::make_shared<bench::NoPrompts>(),
                                               .policyPath = disk.root() + QStringLiteral("/policy.json")}}),
          fixture(gate) {
        fixture.run.context.workingDirectory = disk.project();
    }

    const ProjectOnDisk disk;
    ToolGate gate;
    Fixture fixture;
};

// The first call of `tool` on a dispatcher, timed into the counter `counter`;
// false, with the benchmark skipped, when it did not reach its executor.
bool firstCall(benchmark::State& state, const char* counter, Fixture& fixture, const QString& tool,
               const QString& arguments) {
    const auto start = std::chrono::steady_clock::now();
    const bool reached = dispatchOnce(fixture, tool, arguments) == QStringLiteral("ok");
    state.counters[counter] =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (!reached) {
        const std::string error = (tool + QStringLiteral(" did not reach its executor")).toStdString();
        state.SkipWithError(error.c_str());
    }
    return reached;
}

// A changing call through the conscience check and the one gate, which finds
// where the edited file really lands on a project and home on disk; in an
// autonomous run also put to the daemon's approval (which approves at once
// here) with a text that shows its arguments, their secrets masked, and its
// effects. Timed in turn with a read-only call through the same gate, which
// finds where the read file really is, under the same load; the first of each,
// the first learning where the protected places lead, is reported apart.
void changingCallThroughTheGate(benchmark::State& state, bool daemonRun) {
    GatedDispatcher gated;
    if (daemonRun) {
        gated.fixture.run.isDaemonRunActive = [] { return true; };
    }
    if (!firstCall(state, "first_call_us", gated.fixture, kChangingTool, kEditArguments) ||
        !firstCall(state, "first_read_only_call_us", gated.fixture, kReadOnlyTool, kReadArguments)) {
        return;
    }
    timeInTurn(
        state, "read_only_call", [&] { benchmark::DoNotOptimize(changingCall(gated.fixture)); },
        [&] { benchmark::DoNotOptimize(readOnlyCall(gated.fixture)); });
}

void BM_DispatchChangingCallThroughTheGate(benchmark::State& state) {
    changingCallThroughTheGate(state, false);
}
BENCHMARK(BM_DispatchChangingCallThroughTheGate)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DispatchChangingCallThroughTheGateInADaemonRun(benchmark::State& state) {
    changingCallThroughTheGate(state, true);
}
BENCHMARK(BM_DispatchChangingCallThroughTheGateInADaemonRun)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A read-only call through the one gate, which finds where the read file really
// is on a project on disk, timed in turn with the same call through a
// dispatcher without the gate: the ratio is what the gate adds. The first call,
// which learns where the protected places lead, is reported apart.
void BM_DispatchReadOnlyCallThroughTheGate(benchmark::State& state) {
    GatedDispatcher gated;
    Fixture ungated;
    ungated.run.context.workingDirectory = gated.disk.project();
    if (!firstCall(state, "first_call_us", gated.fixture, kReadOnlyTool, kReadArguments)) {
        return;
    }
    timeInTurn(
        state, "without_gate", [&] { benchmark::DoNotOptimize(readOnlyCall(gated.fixture)); },
        [&] { benchmark::DoNotOptimize(ungatedReadOnlyCall(ungated)); });
}
BENCHMARK(BM_DispatchReadOnlyCallThroughTheGate)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One turn of eight calls; items are calls.
void BM_DispatchTurnOfEightCalls(benchmark::State& state) {
    Fixture fixture;
    QList<ToolCall> calls;
    for (int i = 0; i < 8; ++i) {
        calls.append({QStringLiteral("call_%1").arg(i),
                      i % 2 ? QStringLiteral("edit_file") : QStringLiteral("read_file"),
                      i % 2 ? kEditArguments : kReadArguments});
    }
    for (auto _ : state) {
        QList<ToolResult> results;
        storeInto(results, fixture.dispatcher.executeToolCallsParallel(calls, fixture.run));
        benchmark::DoNotOptimize(results);
    }
    state.SetItemsProcessed(state.iterations() * calls.size());
}
BENCHMARK(BM_DispatchTurnOfEightCalls);

} // namespace
