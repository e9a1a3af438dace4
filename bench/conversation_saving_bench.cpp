// Saving a long conversations file after one conversation changed, beside the
// floor of writing the same bytes as one buffer, and how long the GUI thread is
// held while it happens (the copying, encoding and writing run on a worker).
#include "core/conversation_coding.h"
#include "core/conversations_file.h"
#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "engine/conversations_file_writer.h"
#include "os/atomic_file.h"
#include "paired_timing.h"
#include "sample_conversations.h"
#include "view_model_bench_setup.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>

namespace tolva {
namespace {

using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray storedHistory() {
    static const QByteArray bytes = encodeConversationsJson(bench::sampleConversations());
    return bytes;
}

// A view model started over the stored history, as after a launch.
struct SavingSetup {
    SavingSetup() {
        QFile file(stores.folder.filePath(QStringLiteral("conversations.json")));
        file.open(QIODevice::WriteOnly);
        file.write(storedHistory());
        file.close();
        viewModel = stores.makeViewModel(clock);
        settle();
    }

    // Every write landed and reported back.
    void settle() {
        viewModel->waitForConversationWrites();
        QCoreApplication::processEvents();
    }

    ManualClock clock;
    bench::ViewModelStores stores;
    std::unique_ptr<ChatViewModel> viewModel;
};

// One save as the view model makes it: the GUI thread edits the conversation
// on screen and hands a snapshot to the worker, which copies the 1,000 stored
// conversations and encodes the edited one; the iteration ends when the file
// is written and the GUI thread has taken in where each conversation now lies.
// Reported: the time per save (wall clock), and the longest and mean time the
// GUI thread spent per save (the edit, the sync, the save call and taking in
// the result).
void BM_SaveAfterOneChangeThroughTheViewModel(benchmark::State& state) {
    SavingSetup setup;
    ChatViewModel& vm = *setup.viewModel;
    double longestHold = 0;
    double totalHold = 0;
    int n = 0;
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        Conversation current = *vm.currentConversation();
        current.messages.append(Message::make(Message::Role::user, QStringLiteral("edit %1").arg(n)));
        vm.setCurrentConversation(std::move(current));
        vm.syncConversation();
        vm.saveConversations();
        const double handOver = Seconds(SteadyClock::now() - start).count();
        vm.waitForConversationWrites();
        const auto takeIn = SteadyClock::now();
        QCoreApplication::processEvents();
        const double hold = handOver + Seconds(SteadyClock::now() - takeIn).count();
        longestHold = std::max(longestHold, hold);
        totalHold += hold;
        ++n;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * storedHistory().size());
    state.counters["file_MB"] = storedHistory().size() / 1e6;
    state.counters["gui_hold_max_ms"] = longestHold * 1e3;
    state.counters["gui_hold_mean_ms"] = n ? totalHold / n * 1e3 : 0;
}
BENCHMARK(BM_SaveAfterOneChangeThroughTheViewModel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The worker's share of such a save, on this thread, timed in turn with the
// floor: the same number of bytes, already made, written atomically as one
// buffer.
void BM_SaveAfterOneChangeBesideARawWrite(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("conversations.json"));
    const QString rawPath = folder.filePath(QStringLiteral("raw.json"));
    if (!AtomicFile::write(path, storedHistory())) {
        state.SkipWithError("the history could not be written");
        return;
    }
    ConversationsFile file(path);
    ConversationList list;
    if (auto loaded = file.load(); loaded && *loaded) {
        list.assign(std::move(**loaded));
    }
    bench::PairedTiming pair(state, "raw_write", benchmark::kMillisecond);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const qsizetype changed = n % list.size();
        list.update(changed, [n](Conversation& conversation) {
            conversation.messages.append(
                Message::make(Message::Role::user, QStringLiteral("edit %1").arg(n)));
            return true;
        });
        const QList<ListedConversation> snapshot = list.snapshot();
        state.ResumeTiming();
        std::expected<QList<ConversationsFile::Written>, ConversationsFile::Failure> written;
        pair.ours([&] { written = file.save(snapshot); });
        const QByteArray bytes = fileBytes(path);
        bool raw = false;
        pair.floor([&] { raw = AtomicFile::write(rawPath, bytes).has_value(); });
        if (!written || !raw) {
            state.SkipWithError(written ? "the raw write failed" : "the save failed");
            break;
        }
        state.PauseTiming();
        QList<WrittenConversation> adopted;
        for (qsizetype i = 0; i < snapshot.size(); ++i) {
            adopted.append({snapshot.at(i).id(), snapshot.at(i).revision(), written->at(i)});
        }
        list.adoptWritten(adopted);
        list.releaseDecoded({});
        ++n;
        state.ResumeTiming();
    }
    state.counters["file_MB"] = storedHistory().size() / 1e6;
}
BENCHMARK(BM_SaveAfterOneChangeBesideARawWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

} // namespace
} // namespace tolva
