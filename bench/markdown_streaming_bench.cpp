// The main thread's share of streaming an answer into the markdown text view:
// 200 tokens a second of about four characters each, the view drawing every
// parse it gets back. Reported per update of the view (one parse drawn, with
// the chunks that led to it) while the answer stands at 1,000, 10,000 and
// 50,000 characters; it should not grow with the answer.
#include "view_model_bench_setup.h"

#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/kit/theme_manager.h"
#include "thread_cpu_time.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Widgets need a GUI application, which ensureApplication() does not make; one
// made before main is what it then finds.
[[maybe_unused]] const bool kGuiApplication = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "tolva_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return true;
}();

constexpr qsizetype kAnswerSize = 52'000;
constexpr qsizetype kTokenSize = 4;
constexpr auto kTokenInterval = 5ms; // 200 tokens a second
// The chunks that arrive between two drawn parses.
constexpr int kTokensPerUpdate = 4;

// A long answer of the usual mix: headings, prose, lists, code, tables, quotes.
const QString& answer() {
    static const QString text = [] {
        QString result;
        const QString section = QStringLiteral(
            "## Step %1\n\n"
            "First we look at `module_%1.cpp` and read **how the loader** works, then we change the *order* "
            "of the calls so that the cache is filled before the first request arrives. See "
            "[the notes](https://example.com/notes/%1) for the background.\n\n"
            "- open the file and find `load()`\n- move the call to `warm()` up\n"
            "  - keep the error path as it is\n1. build\n2. run the tests\n\n"
            "```cpp\nvoid warm%1() {\n    for (auto& entry : table) {\n        cache.put(entry);\n"
            "    }\n    ready = true;\n}\n```\n\n"
            "| file | change |\n|---|---|\n| module_%1.cpp | order |\n| cache.h | none |\n\n"
            "> The cache must be warm before requests come in.\n\n");
        for (int n = 1; result.size() < kAnswerSize; ++n) {
            result += section.arg(n);
        }
        return result;
    }();
    return text;
}

using tolva::bench::threadCpuTime;

// One view on screen (offscreen platform) in a scroll area, as in the chat.
class StreamingView {
public:
    StreamingView() {
        tolva::bench::ensureApplication();
        tolva::BlockViewContext context{.theme = &theme};
        context.codeServices.defaults = &defaults;
        context.codeServices.clock = &clock;
        view = new tolva::MarkdownTextView(QString(), context, nullptr, clock);
        scrollArea.setWidget(view);
        scrollArea.setWidgetResizable(true);
        scrollArea.resize(720, 900);
        scrollArea.show();
        settle();
    }

    // Shows the first `length` characters as a text that arrived at once.
    void reset(qsizetype length) {
        position = length;
        view->setText(answer().first(position));
        clock.advance(tolva::MarkdownTextView::kStreamingRest);
        settle();
        followBottom();
    }

    // The texts of the next update's chunks, as the producer of the stream holds
    // them; making them is its work, not the view's.
    std::vector<QString> nextUpdate() const {
        std::vector<QString> texts;
        qsizetype end = position;
        for (int token = 0; token < kTokensPerUpdate; ++token) {
            end = std::min(end + kTokenSize, answer().size());
            texts.push_back(answer().first(end));
        }
        return texts;
    }

    // The chunks of one update; the parses they start land before the next chunk,
    // as they do in the time between two tokens.
    void stream(const std::vector<QString>& texts) {
        for (const QString& text : texts) {
            position = text.size();
            view->setText(text);
            clock.advance(kTokenInterval);
            settle();
            followBottom();
        }
    }

    // The chat keeps the end of a streaming answer in sight.
    void followBottom() {
        QScrollBar* bar = scrollArea.verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }

    // Sleeps, without spending the thread's time, until a parse under way has
    // been drawn, then handles what drawing it posted (layout, paint).
    void settle() const {
        while (view->isParsing()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QCoreApplication::processEvents();
    }

    QTemporaryDir folder;
    tolva::UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    tolva::ThemeManager theme{defaults};
    tolva::ManualClock clock;
    QScrollArea scrollArea;
    tolva::MarkdownTextView* view = nullptr;
    qsizetype position = 0;
};

void BM_MarkdownStreamingUpdate(benchmark::State& state) {
    const auto length = static_cast<qsizetype>(state.range(0));
    StreamingView stream;
    stream.reset(length);
    qsizetype updates = 0;
    for (auto _ : state) {
        // Keep the answer near its size: every 40 updates it starts again there.
        if (updates++ % 40 == 0 && stream.position != length) {
            stream.reset(length);
        }
        const std::vector<QString> texts = stream.nextUpdate();
        const auto start = threadCpuTime();
        stream.stream(texts);
        state.SetIterationTime(std::chrono::duration<double>(threadCpuTime() - start).count());
    }
    state.counters["blocks"] = static_cast<double>(stream.view->renderedBlocks().size());
}

BENCHMARK(BM_MarkdownStreamingUpdate)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(50'000)
    ->UseManualTime()
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond);

} // namespace
