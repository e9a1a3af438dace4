// Opening a conversation of 10,000 messages that the conversations file holds
// and nobody has opened since the start: from the selection to the message
// list's first drawn rows. The messages are decoded on a worker, the rows near
// the end are built and the viewport is painted. First call in the process
// beside the warm figure; for a first call that is the process's own, run it
// alone (--benchmark_filter=BM_OpenAStoredConversationToItsFirstDrawnRows).
#include "core/conversation_coding.h"
#include "engine/conversation_list.h"
#include "gui_bench_support.h"
#include "sample_conversations.h"
#include "ui/chat/message_list_view.h"
#include "ui/kit/theme_manager.h"
#include "view_model_bench_setup.h"

#include <QFile>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <chrono>

namespace tolva {
namespace {

using Steady = std::chrono::steady_clock;

struct OpeningSetup {
    OpeningSetup() {
        QFile file(stores.folder.filePath(QStringLiteral("conversations.json")));
        file.open(QIODevice::WriteOnly);
        file.write(encodeConversationsJson(bench::sampleConversations(
            bench::SampleHistorySize{.conversations = 1, .messagesEach = 10'000})));
        file.close();
        viewModel = stores.makeViewModel(clock);
        list = std::make_unique<MessageListView>(MessageListDependencies{
            .viewModel = *viewModel, .theme = theme, .clock = clock, .defaults = stores.defaults});
        list->resize(800, 900);
        list->show();
        settle();
    }

    // The launch's new chat on screen again, the long one back in its file.
    void showTheNewChat() {
        viewModel->selectConversation(viewModel->conversations().first().conversation());
        settle();
    }

    // Opens the long conversation; the milliseconds until its first rows are drawn.
    double openTheLongOne() {
        const auto started = Steady::now();
        const ListedConversation& stored = viewModel->conversations().at(1);
        const QUuid id = stored.id();
        viewModel->selectConversation(stored.conversation());
        // Asleep until an event comes, as the application's event loop is: the
        // overload with a time limit never waits, and its spinning would take a
        // core from the decode.
        while (!(viewModel->currentConversation()->id == id && list->column().builtRowCount() > 1)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        list->repaint();
        return std::chrono::duration<double, std::milli>(Steady::now() - started).count();
    }

    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    bench::ViewModelStores stores;
    ManualClock clock;
    std::unique_ptr<ChatViewModel> viewModel;
    ThemeManager theme{stores.defaults};
    std::unique_ptr<MessageListView> list;
};

void BM_OpenAStoredConversationToItsFirstDrawnRows(benchmark::State& state) {
    if (!bench::makeGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    OpeningSetup setup;
    // The process's first opening; the benchmark runs this function more than once.
    static double firstCallMs = -1;
    for (auto _ : state) {
        const double milliseconds = setup.openTheLongOne();
        state.SetIterationTime(milliseconds / 1e3);
        if (firstCallMs < 0) {
            firstCallMs = milliseconds;
        }
        state.PauseTiming();
        setup.showTheNewChat();
        if (setup.viewModel->conversations().at(1).isDecoded()) {
            state.SkipWithError("the conversation left stayed decoded");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["messages"] = 10'000;
    state.counters["first_call_ms"] = firstCallMs;
}
BENCHMARK(BM_OpenAStoredConversationToItsFirstDrawnRows)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

} // namespace
} // namespace tolva
