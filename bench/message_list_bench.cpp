// Scrolling a conversation of 2,000 messages from the top to the end, a third
// of the viewport at a time, in the chat's message list. Reported per scroll
// step: the main thread's time (the markdown parses run on the thread pool and
// are drawn here when they land), the rows made per step and the most rows
// alive at once; the list builds only the rows near the viewport, so neither
// should grow with the conversation.
#include "core/conversation.h"
#include "gui_bench_support.h"
#include "os/clock.h"
#include "ui/chat/message_list_view.h"
#include "ui/kit/theme_manager.h"
#include "view_model_bench_setup.h"

#include <QScrollBar>
#include <QThreadPool>
#include <benchmark/benchmark.h>

namespace {

constexpr int kMessageCount = 2'000;

// The usual mix of a working session: questions, answers with lists, tables
// and code, tool calls and their results.
QList<tolva::Message> sessionMessages() {
    using tolva::Message;
    QList<Message> messages;
    messages.reserve(kMessageCount);
    for (int i = 0; i < kMessageCount; ++i) {
        const tolva::Date at = tolva::Date::fromReferenceSeconds(1'000 + i);
        switch (i % 5) {
        case 0:
            messages.append(Message::make(Message::Role::user,
                                          QStringLiteral("Why does step %1 fail on CI?").arg(i), {}, {}, at));
            break;
        case 1:
            messages.append(Message::make(
                Message::Role::assistant, QStringLiteral("Let me run the build for step %1.").arg(i), {},
                QList<tolva::ToolCall>{{QStringLiteral("call-%1").arg(i), QStringLiteral("run_command"),
                                        QStringLiteral("{\"command\":\"make step%1\"}").arg(i)}},
                at));
            break;
        case 2:
            messages.append(
                Message::make(Message::Role::tool,
                              QStringLiteral("[1/2] Building step%1.o\n[2/2] Linking\nBuild finished").arg(i),
                              QStringLiteral("call-%1").arg(i - 1), {}, at));
            break;
        case 3:
            messages.append(Message::make(
                Message::Role::assistant,
                QStringLiteral(
                    "The cache is cold in step **%1**:\n\n- warm it first\n- then run the tests\n\n"
                    "```cpp\nvoid warm%1() {\n    cache.fill();\n}\n```\n")
                    .arg(i),
                {}, {}, at));
            break;
        default:
            messages.append(Message::make(
                Message::Role::assistant,
                QStringLiteral("| target | time |\n|---|---|\n| step%1 | 12 s |\n").arg(i), {}, {}, at));
        }
    }
    return messages;
}

class ScrollingList {
public:
    ScrollingList() {
        tolva::Conversation conversation = *viewModel->currentConversation();
        conversation.messages = sessionMessages();
        viewModel->setCurrentConversation(conversation);
        list = std::make_unique<tolva::MessageListView>(tolva::MessageListDependencies{
            .viewModel = *viewModel, .theme = theme, .clock = clock, .defaults = stores.defaults});
        list->resize(800, 900);
        list->show();
        settle();
        toTop();
    }

    QScrollBar& bar() { return *list->column().verticalScrollBar(); }

    void toTop() {
        bar().setValue(0);
        settle();
    }

    bool atEnd() { return bar().value() >= bar().maximum(); }

    void step() {
        bar().setValue(bar().value() + list->column().viewport()->height() / 3);
        settle();
    }

    // Parses under way land and are drawn; dropped rows go.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    tolva::bench::ViewModelStores stores;
    tolva::ManualClock clock;
    std::unique_ptr<tolva::ChatViewModel> viewModel = stores.makeViewModel(clock);
    tolva::ThemeManager theme{stores.defaults};
    std::unique_ptr<tolva::MessageListView> list;
};

void BM_MessageListScrollStep(benchmark::State& state) {
    if (!tolva::bench::makeGuiApplication()) {
        state.SkipWithError("needs a GUI application");
        return;
    }
    ScrollingList scrolling;
    const tolva::MessageListColumn& column = scrolling.list->column();
    const qint64 madeBefore = column.rowsMade();
    int mostAlive = column.builtRowCount();
    qint64 steps = 0;
    qint64 passes = 0;
    for (auto _ : state) {
        if (scrolling.atEnd()) {
            state.PauseTiming();
            scrolling.toTop();
            ++passes;
            state.ResumeTiming();
        }
        state.SetIterationTime(tolva::bench::threadCpuSeconds([&] { scrolling.step(); }));
        mostAlive = std::max(mostAlive, column.builtRowCount());
        ++steps;
    }
    state.counters["messages"] = kMessageCount;
    state.counters["rows_made_per_step"] =
        steps > 0 ? static_cast<double>(column.rowsMade() - madeBefore) / static_cast<double>(steps) : 0;
    state.counters["most_rows_alive"] = mostAlive;
    state.counters["passes_to_end"] = static_cast<double>(passes);
}

BENCHMARK(BM_MessageListScrollStep)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace
