// What one agent turn costs (request built, the streamed answer read over a
// loopback connection chunk by chunk and shown, the answer stored, the run
// closed) beside the cost of only parsing the same answer's bytes. The gap is
// the loop's own share of a turn.
//
// And what a whole scripted task costs through the application's wiring: a
// model on its own thread asks for a file read, an edit of it and a run of
// `true`, in turn, then answers; beside it the same calls run straight through
// the dispatcher and its gate, which is what a call cannot cost less than.
#include "core/exec_approvals.h"
#include "engine/chat_view_model.h"
#include "first_call.h"
#include "gui_bench_support.h"
#include "loopback_stream_server.h"
#include "openai_stream_reading.h"
#include "paired_timing.h"
#include "providers/provider_migration.h"
#include "scripted_tool_model.h"
#include "tools/tool_definitions.h"
#include "ui/shell/app_state.h"
#include "view_model_bench_setup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace tolva;

// One network read's worth, as the parse-only case feeds it.
constexpr qsizetype kReadSize = 16 * 1024;
constexpr int kTextChunks = 2000;

// The streamed answer of every turn: kTextChunks short text deltas.
const QByteArray& answerStream() {
    static const QByteArray stream = tolva::bench::answerStream(kTextChunks);
    return stream;
}

struct TurnSetup {
    TurnSetup() {
        tolva::bench::useLoopbackModel(stores, server);
        viewModel = stores.makeViewModel();
        // A text-only turn: no tools to describe in the request.
        viewModel->setAppliedPresetToolAllowlist(QStringList());
    }

    // One user message and its whole run.
    bool runTurn() {
        viewModel->setUserInput(QStringLiteral("Why did the build fail?"));
        viewModel->sendMessage();
        while (!viewModel->isRunTaskFinished()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return !viewModel->errorMessage().has_value();
    }

    // Every turn starts from an empty conversation, so requests do not grow.
    void clearConversation() {
        Conversation conversation = *viewModel->currentConversation();
        conversation.messages.clear();
        viewModel->setCurrentConversation(std::move(conversation));
        viewModel->syncConversation();
    }

    // First: the server's socket needs the application.
    bench::ViewModelStores stores;
    tolva::bench::StreamServer server{answerStream()};
    std::unique_ptr<ChatViewModel> viewModel;
};

void BM_AgentTurnOverLoopback(benchmark::State& state) {
    TurnSetup setup;
    for (auto _ : state) {
        if (!setup.runTurn()) {
            state.SkipWithError("the turn failed");
            break;
        }
        state.PauseTiming();
        setup.clearConversation();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * answerStream().size());
    state.counters["chunks"] = kTextChunks;
}
BENCHMARK(BM_AgentTurnOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseTheTurnsStreamOnly(benchmark::State& state) {
    const QByteArray& stream = answerStream();
    for (auto _ : state) {
        const qsizetype events = tolva::bench::readOpenAIStream(stream, kReadSize);
        if (events < 0) {
            state.SkipWithError("the stream failed");
        }
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["chunks"] = kTextChunks;
}
BENCHMARK(BM_ParseTheTurnsStreamOnly)->Unit(benchmark::kMillisecond);

// HOME and the XDG folders on a temporary folder, before any store reads them.
struct BenchHome {
    BenchHome() {
        const char* const variables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                         "XDG_STATE_HOME"};
        const char* const folders[] = {"", "/.local/share", "/.config", "/.cache", "/.local/state"};
        for (std::size_t i = 0; i < std::size(variables); ++i) {
            const QString path = folder.path() + QString::fromLatin1(folders[i]);
            QDir().mkpath(path);
            qputenv(variables[i], QFile::encodeName(path));
        }
    }
    QTemporaryDir folder;
};

// The n-th call of the task, as the model names it and its arguments.
struct ScriptedCall {
    QString tool;
    QJsonObject arguments;
};

constexpr const char* kToolKinds[] = {"read", "edit", "run"};

ScriptedCall scriptedCall(int n, const QString& file) {
    switch (n % 3) {
    case 0:
        return {QStringLiteral("read_file"), QJsonObject{{QStringLiteral("path"), file}}};
    case 1:
        return {QStringLiteral("edit_file"),
                QJsonObject{{QStringLiteral("path"), file},
                            {QStringLiteral("old_content"), QStringLiteral("counter %1;").arg(n / 3)},
                            {QStringLiteral("new_content"), QStringLiteral("counter %1;").arg(n / 3 + 1)}}};
    default:
        return {QStringLiteral("run_command"),
                QJsonObject{{QStringLiteral("command"), QStringLiteral("true")}}};
    }
}

// The n-th call as a stream, or the final answer once every call is answered.
QByteArray scriptedAnswer(int results, int calls, const QString& file) {
    if (results >= calls) {
        return tolva::bench::streamChunk(
                   QJsonObject{{QStringLiteral("content"), QStringLiteral("The counter is moved.")}},
                   QJsonValue()) +
               tolva::bench::streamChunk(QJsonObject(), QStringLiteral("stop")) + "data: [DONE]\n\n";
    }
    const ScriptedCall call = scriptedCall(results, file);
    const QJsonObject function{
        {QStringLiteral("name"), call.tool},
        {QStringLiteral("arguments"),
         QString::fromUtf8(QJsonDocument(call.arguments).toJson(QJsonDocument::Compact))}};
    const QJsonObject piece{{QStringLiteral("index"), 0},
                            {QStringLiteral("id"), QStringLiteral("call_%1").arg(results)},
                            {QStringLiteral("type"), QStringLiteral("function")},
                            {QStringLiteral("function"), function}};
    return tolva::bench::streamChunk(QJsonObject{{QStringLiteral("tool_calls"), QJsonArray{piece}}},
                                     QJsonValue()) +
           tolva::bench::streamChunk(QJsonObject(), QStringLiteral("tool_calls")) + "data: [DONE]\n\n";
}

double milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

class ScriptedTask {
public:
    ScriptedTask(int calls, bool ackAtOnce)
        : calls_(calls),
          model_([this](int results) { return scriptedAnswer(results, calls_, file_); }, ackAtOnce) {
        stores_.defaults.set(ProviderMigration::kDoneKey, true);
        tolva::bench::useLoopbackModel(stores_, model_.port());
        const QString project = home_.folder.filePath(QStringLiteral("work/counter"));
        QDir().mkpath(project);
        project_ = QFileInfo(project).canonicalFilePath();
        file_ = project_ + QStringLiteral("/counter.c");
        // `true` is on the allowlist, as a user who let it run always has it.
        ExecApprovalsStorage::save(
            {.security = ExecSecurityLevel::ask,
             .askOnMiss = true,
             .allowlist = {
                 {QFileInfo(QStandardPaths::findExecutable(QStringLiteral("true"))).canonicalFilePath(),
                  ExecAllowlistEntry::kSourceAlwaysAllow}}});
        app_ = std::make_unique<AppState>(stores_.dependencies());
        ChatViewModel& vm = app_->viewModel();
        vm.waitForConversationsLoaded();
        vm.setWorkingDirectory(project_);
        vm.setAgentMode(AgentMode::fullStack);
        QObject::connect(&vm, &ChatViewModel::activeToolCallsChanged, &vm, [this] { noteResults(); });
        for (const QJsonValue& definition : ToolDefinitions::allTools()) {
            offered_.addBuiltIn(definition.toObject(), *ToolDefinitions::toolName(definition.toObject()));
        }
    }

    // The whole task from a fresh file and an empty conversation; false when
    // the run did not end with every call answered.
    bool run() {
        resetFile();
        ChatViewModel& vm = app_->viewModel();
        vm.setUserInput(QStringLiteral("Move the counter on."));
        vm.sendMessage();
        while (!vm.isRunTaskFinished()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return !vm.errorMessage().has_value() && results_.size() == std::size_t(calls_);
    }

    // The same calls straight through the dispatcher and the gate.
    bool dispatchAlone() {
        resetFile();
        ChatViewModel& vm = app_->viewModel();
        for (int n = 0; n < calls_; ++n) {
            const ScriptedCall call = scriptedCall(n, file_);
            const QString result = QCoro::waitFor(vm.executeToolCall(
                call.tool, QString::fromUtf8(QJsonDocument(call.arguments).toJson(QJsonDocument::Compact)),
                offered_, CancellationToken(), std::nullopt));
            if (result.startsWith(QStringLiteral("Error"))) {
                return false;
            }
        }
        return true;
    }

    // Folds the finished task's times into the figures, and starts the next
    // task from an empty conversation.
    void recordAndClear() {
        const std::vector<tolva::bench::ScriptedToolModel::Request> requests = model_.takeRequests();
        for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
            const tolva::bench::ScriptedToolModel::Request& next = requests[i + 1];
            const int call = requests[i].results;
            bodyAfterHead_.add(milliseconds(next.body - next.head));
            // The first calls meet caches and lazily made services.
            if (call < 3) {
                continue;
            }
            roundTrip_.add(milliseconds(next.head - requests[i].answered));
            if (const auto result = results_.find(call); result != results_.end()) {
                resultToRequest_[call % 3].add(milliseconds(next.head - result->second));
            }
        }
        results_.clear();
        ChatViewModel& vm = app_->viewModel();
        Conversation conversation = *vm.currentConversation();
        conversation.messages.clear();
        vm.setCurrentConversation(std::move(conversation));
        vm.syncConversation();
    }

    void report(benchmark::State& state) const {
        for (int kind = 0; kind < 3; ++kind) {
            state.counters[std::string("result_to_request_") + kToolKinds[kind] + "_ms"] =
                resultToRequest_[kind].mean();
        }
        state.counters["answer_to_request_ms"] = roundTrip_.mean();
        state.counters["body_after_head_ms"] = bodyAfterHead_.mean();
        state.counters["calls"] = calls_;
    }

private:
    struct Mean {
        void add(double value) {
            sum += value;
            ++count;
        }
        double mean() const { return count ? sum / count : 0; }
        double sum = 0;
        int count = 0;
    };

    void resetFile() const {
        QFile file(file_);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("int main() {\n    int counter 0;\n    return 0;\n}\n");
    }

    // When each call's result was in: the first time the timeline shows it ended.
    void noteResults() {
        for (const ToolCallStatus& status : app_->viewModel().activeToolCalls()) {
            using Status = ToolCallStatus::ToolRunStatus;
            if (status.status != Status::completed && status.status != Status::failed) {
                continue;
            }
            bool numbered = false;
            const int call = status.id.mid(5).toInt(&numbered);
            if (numbered) {
                results_.try_emplace(call, std::chrono::steady_clock::now());
            }
        }
    }

    const int calls_;
    BenchHome home_;
    tolva::bench::ViewModelStores stores_;
    QString project_;
    QString file_;
    tolva::bench::ScriptedToolModel model_;
    std::unique_ptr<AppState> app_;
    OfferedTools offered_;
    std::map<int, std::chrono::steady_clock::time_point> results_;
    Mean resultToRequest_[3];
    Mean roundTrip_;
    Mean bodyAfterHead_;
};

// Per call: the whole task divided by its calls, beside the same calls through
// the dispatcher alone; the second argument has the server acknowledge each
// piece of a request at once.
void BM_ScriptedReadEditRunTask(benchmark::State& state) {
    const int calls = int(state.range(0));
    ScriptedTask task(calls, state.range(1) != 0);
    const auto perCall = [calls](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        const bool ran = work();
        return std::pair(
            ran, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls);
    };
    // The first task of the process pays for the connection to the model too.
    const std::string name = "scripted_task_" + std::to_string(calls) + "_" + std::to_string(state.range(1));
    bool first = true;
    {
        tolva::bench::PairedTiming pair(state, "dispatch_alone", benchmark::kMillisecond);
        for (auto _ : state) {
            const auto [ran, seconds] = perCall([&] { return task.run(); });
            if (std::exchange(first, false)) {
                tolva::bench::reportFirstCallTime(state, name, benchmark::kMillisecond, seconds);
            }
            const auto [dispatched, floorSeconds] = perCall([&] { return task.dispatchAlone(); });
            if (!ran || !dispatched) {
                state.SkipWithError("the task did not run every call");
                break;
            }
            pair.oursTook(seconds);
            pair.floorTook(floorSeconds);
            task.recordAndClear();
        }
    }
    task.report(state);
}
BENCHMARK(BM_ScriptedReadEditRunTask)
    ->ArgNames({"calls", "ack_at_once"})
    ->Args({10, 0})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
