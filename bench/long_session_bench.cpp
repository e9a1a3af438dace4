// A session of 300 turns in one conversation, over the launch's list of 1,000
// stored conversations of 50 messages, against a model on the loopback
// address. Every turn ends with a save of the conversations file. The first
// turns also start the session (a few of them wait some 40 ms for the loopback
// connection), so what a grown session costs is the median of the last 30
// turns over that of turns 10 to 39: ratio_last_30_to_turns_10_to_39, at most
// 1.5 (the saves must not make later turns dearer: they copy the stored
// conversations and encode only the one that grew). The first turn is given
// alone, as the session's first call. Also reported: the longest the GUI thread
// went without getting to its event loop over the whole session, which bounds
// what any save held it for.
#include "bench_timing.h"
#include "core/conversation_coding.h"
#include "engine/chat_view_model.h"
#include "loopback_stream_server.h"
#include "sample_conversations.h"
#include "view_model_bench_setup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>

namespace tolva {
namespace {

constexpr int kTurns = 300;
constexpr int kAnswerChunks = 400;

using Steady = std::chrono::steady_clock;

// The longest gap between two ticks of a 1 ms timer on the GUI thread.
class EventLoopStalls {
public:
    EventLoopStalls() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (now - last_ > longest_) {
                longest_ = now - last_;
                longestTurn_ = turn_;
            }
            if (turn_ > 0) {
                longestAfterFirstTurn_ = std::max(longestAfterFirstTurn_, now - last_);
            }
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    double longestMilliseconds() const { return longest_ / 1e6; }
    // Which turn the longest stall fell in: the first turn's own start-up, or
    // one that saves a grown conversation.
    int longestTurn() const { return longestTurn_; }
    double longestAfterFirstTurnMilliseconds() const { return longestAfterFirstTurn_ / 1e6; }
    void setTurn(int turn) { turn_ = turn; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 longestAfterFirstTurn_ = 0;
    int turn_ = 0;
    int longestTurn_ = 0;
};

struct SessionSetup {
    SessionSetup() {
        QFile file(stores.folder.filePath(QStringLiteral("conversations.json")));
        file.open(QIODevice::WriteOnly);
        file.write(encodeConversationsJson(bench::sampleConversations()));
        file.close();
        bench::useLoopbackModel(stores, server);
        viewModel = stores.makeViewModel();
        viewModel->setAppliedPresetToolAllowlist(QStringList());
    }

    // One user message and its whole run; the milliseconds it took.
    double runTurn(int turn) {
        const auto started = Steady::now();
        viewModel->setUserInput(QStringLiteral("Turn %1: why did the build fail this time?").arg(turn));
        viewModel->sendMessage();
        while (!viewModel->isRunTaskFinished()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return std::chrono::duration<double, std::milli>(Steady::now() - started).count();
    }

    bench::ViewModelStores stores;
    bench::StreamServer server{bench::answerStream(kAnswerChunks)};
    std::unique_ptr<ChatViewModel> viewModel;
};

void BM_ThreeHundredTurnSessionOverAStoredHistory(benchmark::State& state) {
    for (auto _ : state) {
        SessionSetup setup;
        EventLoopStalls stalls;
        std::vector<double> turns;
        for (int turn = 0; turn < kTurns; ++turn) {
            stalls.setTurn(turn);
            turns.push_back(setup.runTurn(turn));
            if (setup.viewModel->errorMessage()) {
                state.SkipWithError("a turn failed");
                return;
            }
        }
        setup.viewModel->waitForConversationWrites();
        state.counters["first_turn_ms"] = turns.front();
        const auto medianOf = [&](std::size_t from, std::size_t count) {
            return bench::median(std::vector<double>(turns.begin() + from, turns.begin() + from + count));
        };
        const double early = medianOf(10, 30);
        const double late = medianOf(turns.size() - 30, 30);
        state.counters["median_turns_10_to_39_ms"] = early;
        state.counters["median_last_30_turns_ms"] = late;
        state.counters["ratio_last_30_to_turns_10_to_39"] = late / early;
        state.counters["longest_gui_stall_ms"] = stalls.longestMilliseconds();
        state.counters["longest_gui_stall_turn"] = stalls.longestTurn();
        // Without the first turn, which starts what the session runs on.
        state.counters["longest_gui_stall_after_first_turn_ms"] = stalls.longestAfterFirstTurnMilliseconds();
        state.counters["messages_at_end"] = double(setup.viewModel->currentConversation()->messages.size());
    }
}
BENCHMARK(BM_ThreeHundredTurnSessionOverAStoredHistory)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
} // namespace tolva
