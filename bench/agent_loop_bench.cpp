// What one agent turn costs (request built, the streamed answer read over a
// loopback connection chunk by chunk and shown, the answer stored, the run
// closed) beside the cost of only parsing the same answer's bytes. The gap is
// the loop's own share of a turn.
#include "engine/chat_view_model.h"
#include "loopback_stream_server.h"
#include "openai_stream_reading.h"
#include "view_model_bench_setup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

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

} // namespace
