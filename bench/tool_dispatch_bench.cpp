// What the dispatcher itself costs per tool call: parsing the arguments, the
// offered-tools check, the gates and the routing, with executors, gates and MCP
// that answer at once. Reported as calls per second.
#include "os/clock.h"
#include "tools/dispatch/tool_dispatcher.h"
#include "tools/tool_definitions.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <benchmark/benchmark.h>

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
    QCoro::Task<bool> requestApproval(QString, Clock::Duration, CancellationToken) override { co_return true; }
};

// The dispatcher of one run that offers the whole catalogue, every tool routed to
// an executor that does nothing.
struct Fixture {
    Fixture() {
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
    ToolDispatcher dispatcher{routes, McpToolCaller::none(),
                              DispatchGates{ToolUseRecorder::none(), ConscienceCheck::approveAll(), approver,
                                            ProtectedWriteCheck::none()},
                              clock};
    ToolRun run;
};

// Every step answers at once, so a task has finished by the time it is handed
// over and no event loop is needed.
template <typename T>
QCoro::Task<> storeInto(T& out, QCoro::Task<T> task) {
    out = co_await task;
}

QString dispatchOnce(Fixture& fixture, const QString& name, const QString& arguments) {
    QString result;
    storeInto(result, fixture.dispatcher.executeToolCallWithRetry(name, arguments, fixture.run));
    return result;
}

const QString kReadArguments = QStringLiteral(R"({"path":"src/tools/dispatch/tool_dispatcher.cpp","start_line":1,)"
                                              R"("end_line":200})");
const QString kEditArguments =
    QStringLiteral(R"({"path":"src/app/main.cpp","old_string":"int main(int argc, char* argv[]) {",)"
                   R"("new_string":"int main(int argc, char** argv) {","replace_all":false})");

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

// One turn of eight calls; items are calls.
void BM_DispatchTurnOfEightCalls(benchmark::State& state) {
    Fixture fixture;
    QList<ToolCall> calls;
    for (int i = 0; i < 8; ++i) {
        calls.append({QStringLiteral("call_%1").arg(i), i % 2 ? QStringLiteral("edit_file") : QStringLiteral("read_file"),
                      i % 2 ? kEditArguments : kReadArguments});
    }
    for (auto _ : state) {
        QStringList results;
        storeInto(results, fixture.dispatcher.executeToolCallsParallel(calls, fixture.run));
        benchmark::DoNotOptimize(results);
    }
    state.SetItemsProcessed(state.iterations() * calls.size());
}
BENCHMARK(BM_DispatchTurnOfEightCalls);

} // namespace
