// Saving a large conversations file through the chat view model, beside the
// floor of writing the same bytes as one buffer, and how long the GUI thread is
// held while it happens (the encoding and writing run on a worker).
#include "core/conversation_coding.h"
#include "core/conversations_file.h"
#include "engine/chat_view_model.h"
#include "os/atomic_file.h"
#include "os/keychain_backend.h"
#include "paired_timing.h"
#include "sample_conversations.h"
#include "view_model_bench_setup.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace tolva {
namespace {

// A view model over a temporary folder, holding the large list.
struct SavingSetup {
    SavingSetup() {
        QList<Conversation> list = bench::largeSampleHistory();
        list.prepend(*viewModel->currentConversation());
        viewModel->setConversations(std::move(list));
        viewModel->waitForConversationWrites();
    }

    ManualClock clock;
    bench::ViewModelStores stores;
    std::unique_ptr<ChatViewModel> viewModel = stores.makeViewModel(clock);
};

using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

// One save of the whole list, as the view model makes it: the GUI thread hands a
// snapshot to the worker, goes on editing the current conversation while the
// worker encodes and writes, and the iteration ends when the file is written.
// Reported: the time per save (wall clock), and the longest and mean time the
// GUI thread spent per save in the save call plus the sync that edits the list
// while the worker still holds its snapshot (the save call alone as well). The
// floor is its own benchmark below: written in turn with these saves, the extra
// writes back to disk held the GUI thread longer than the saves alone do.
void BM_SaveConversationsFileThroughTheViewModel(benchmark::State& state) {
    SavingSetup setup;
    ChatViewModel& vm = *setup.viewModel;
    double longestHold = 0;
    double longestSaveCall = 0;
    double totalHold = 0;
    int n = 0;
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        vm.saveConversations();
        const auto handedOver = SteadyClock::now();
        Conversation current = *vm.currentConversation();
        current.title = QStringLiteral("edited %1").arg(n);
        vm.setCurrentConversation(std::move(current));
        vm.syncConversation();
        const auto synced = SteadyClock::now();
        vm.waitForConversationWrites();

        const double hold = Seconds(synced - start).count();
        longestHold = std::max(longestHold, hold);
        longestSaveCall = std::max(longestSaveCall, Seconds(handedOver - start).count());
        totalHold += hold;
        ++n;
    }
    const QByteArray bytes = encodeConversationsJson(vm.conversations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
    state.counters["file_MB"] = bytes.size() / 1e6;
    state.counters["gui_hold_max_ms"] = longestHold * 1e3;
    state.counters["gui_save_call_max_ms"] = longestSaveCall * 1e3;
    state.counters["gui_hold_mean_ms"] = n ? totalHold / n * 1e3 : 0;
}
BENCHMARK(BM_SaveConversationsFileThroughTheViewModel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The worker's share of a save: encoding and writing the list, on this thread,
// timed in turn with the floor below (the same bytes written as one buffer).
void BM_SaveTheSameListThroughTheFile(benchmark::State& state) {
    QTemporaryDir folder;
    ConversationsFile file(folder.filePath(QStringLiteral("conversations.json")));
    const QString rawPath = folder.filePath(QStringLiteral("raw.json"));
    QList<Conversation> list = bench::largeSampleHistory();
    list.prepend(Conversation::make(QStringLiteral("New Chat")));
    const QByteArray bytes = encodeConversationsJson(list);
    bench::PairedTiming pair(state, "raw_write", benchmark::kMillisecond);
    for (auto _ : state) {
        bool saved = false;
        bool written = false;
        pair.ours([&] { saved = file.save(list).has_value(); });
        pair.floor([&] { written = AtomicFile::write(rawPath, bytes).has_value(); });
        if (!saved || !written) {
            state.SkipWithError(saved ? "the raw write failed" : "the save failed");
            break;
        }
    }
    state.counters["file_MB"] = bytes.size() / 1e6;
}
BENCHMARK(BM_SaveTheSameListThroughTheFile)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

// The floor: the same bytes, already encoded, written atomically as one buffer.
void BM_WriteTheSameBytesAsOneBuffer(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("conversations.json"));
    QList<Conversation> list = bench::largeSampleHistory();
    list.prepend(Conversation::make(QStringLiteral("New Chat")));
    const QByteArray bytes = encodeConversationsJson(list);
    for (auto _ : state) {
        if (!AtomicFile::write(path, bytes)) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
    state.counters["file_MB"] = bytes.size() / 1e6;
}
BENCHMARK(BM_WriteTheSameBytesAsOneBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace
} // namespace tolva
