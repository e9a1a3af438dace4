// The main thread's share of streaming an answer: 200 tokens a second of about
// four characters each, the view drawing every parse it gets back. Reported per
// update of the view (one parse drawn, with the chunks that led to it) while the
// answer stands at a given size; it should not grow with the answer.
//
// MarkdownStreamingUpdate/N: the markdown text view alone, the answer the usual
// mix of prose, lists, code and tables, at 1,000, 10,000 and 50,000 characters.
//
// StreamingRowFenceUpdate/N: the whole streaming row (name line, markdown with
// its cursor, status line) while the answer ends in an open fence that grows;
// half the answer is prose, half the open block. Goal: at most 2 ms at 50,000
// characters and within 1.5 times the 1,000-character case.
// PlainTextFenceUpdate/N: a read-only QPlainTextEdit fed the same chunks at its
// end, for scale.
#include "engine/stream_metrics.h"
#include "gui_bench_support.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/premium_streaming_row.h"
#include "ui/kit/theme_manager.h"
#include "view_model_bench_setup.h"

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr qsizetype kAnswerSize = 52'000;
constexpr qsizetype kTokenSize = 4;
constexpr auto kTokenInterval = 5ms; // 200 tokens a second
// The chunks that arrive between two drawn parses.
constexpr int kTokensPerUpdate = 4;
// Every this many updates the answer starts again at its size.
constexpr int kUpdatesPerReset = 40;

QString section(int n) {
    return QStringLiteral(
               "## Step %1\n\n"
               "First we look at `module_%1.cpp` and read **how the loader** works, then we change "
               "the *order* of the calls so that the cache is filled before the first request arrives. See "
               "[the notes](https://example.com/notes/%1) for the background.\n\n"
               "- open the file and find `load()`\n- move the call to `warm()` up\n"
               "  - keep the error path as it is\n1. build\n2. run the tests\n\n"
               "```cpp\nvoid warm%1() {\n    for (auto& entry : table) {\n        cache.put(entry);\n"
               "    }\n    ready = true;\n}\n```\n\n"
               "| file | change |\n|---|---|\n| module_%1.cpp | order |\n| cache.h | none |\n\n"
               "> The cache must be warm before requests come in.\n\n")
        .arg(n);
}

// A long answer of the usual mix: headings, prose, lists, code, tables, quotes.
const QString& mixedAnswer() {
    static const QString text = [] {
        QString result;
        for (int n = 1; result.size() < kAnswerSize; ++n) {
            result += section(n);
        }
        return result;
    }();
    return text;
}

// An answer whose first `length` characters end inside an open fence: the mix
// up to a block boundary near half of it, then a Swift block that runs on past
// `length` for every update the benchmark streams.
QString fencedAnswer(qsizetype length) {
    const qsizetype boundary = mixedAnswer().lastIndexOf(u"\n\n", length / 2);
    QString text = mixedAnswer().first(boundary + 2) + QStringLiteral("```swift\n");
    const qsizetype end = length + 2 * kUpdatesPerReset * kTokensPerUpdate * kTokenSize;
    for (int i = 0; text.size() < end; ++i) {
        text += QStringLiteral("    let value%1 = compute(%1) // step\n").arg(i);
    }
    return text;
}

// What the stream is shown in, on screen (offscreen platform).
class StreamTarget {
public:
    virtual ~StreamTarget() = default;
    virtual QWidget& widget() = 0;
    // Whether the widget is the chat's scrolling column itself rather than a
    // piece inside it.
    virtual bool scrollsItself() const { return false; }
    // The whole text so far, and the chunk just added at its end (all of it
    // after a reset).
    virtual void show(const QString& text, QStringView chunk) = 0;
    // A parse under way, whose blocks are drawn when it lands.
    virtual bool isParsing() const { return false; }
};

struct Surface {
    QTemporaryDir folder;
    tolva::UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    tolva::ThemeManager theme{defaults};
    tolva::ManualClock clock;

    tolva::BlockViewContext blocks() {
        tolva::BlockViewContext context{.theme = &theme};
        context.codeServices.defaults = &defaults;
        context.codeServices.clock = &clock;
        return context;
    }
};

class MarkdownTarget final : public StreamTarget {
public:
    explicit MarkdownTarget(Surface& surface) : view_(QString(), surface.blocks(), nullptr, surface.clock) {}
    QWidget& widget() override { return view_; }
    void show(const QString& text, QStringView) override { view_.setText(text); }
    bool isParsing() const override { return view_.isParsing(); }
    const tolva::MarkdownTextView& view() const { return view_; }

private:
    tolva::MarkdownTextView view_;
};

class RowTarget final : public StreamTarget {
public:
    explicit RowTarget(Surface& surface)
        : metrics_(surface.clock), row_(surface.theme, *viewModel_, surface.blocks(), QString(),
                                        tolva::AgentMode::fullStack, metrics_, surface.clock) {
        metrics_.setPhase(tolva::StreamMetrics::StreamPhase::streaming());
    }
    QWidget& widget() override { return row_; }
    void show(const QString& text, QStringView) override { row_.setContent(text); }
    bool isParsing() const override { return row_.markdownView()->isParsing(); }

private:
    tolva::bench::ViewModelStores stores_;
    tolva::ManualClock viewModelClock_;
    std::unique_ptr<tolva::ChatViewModel> viewModel_ = stores_.makeViewModel(viewModelClock_);
    tolva::StreamMetrics metrics_;
    tolva::PremiumStreamingRow row_;
};

class PlainTextTarget final : public StreamTarget {
public:
    explicit PlainTextTarget(Surface&) { edit_.setReadOnly(true); }
    QWidget& widget() override { return edit_; }
    bool scrollsItself() const override { return true; }
    void show(const QString& text, QStringView chunk) override {
        if (chunk.size() == text.size()) {
            edit_.setPlainText(text);
            return;
        }
        QTextCursor end(edit_.document());
        end.movePosition(QTextCursor::End);
        end.insertText(chunk.toString());
    }

private:
    QPlainTextEdit edit_;
};

class StreamingView {
public:
    StreamingView(Surface& surface, std::unique_ptr<StreamTarget> target, QString answer)
        : surface_(surface), answer_(std::move(answer)), target_(std::move(target)) {
        if (target_->scrollsItself()) {
            shown_ = &target_->widget();
            bar_ = static_cast<QAbstractScrollArea*>(shown_)->verticalScrollBar();
        } else {
            scrollArea_.setWidget(&target_->widget());
            scrollArea_.setWidgetResizable(true);
            shown_ = &scrollArea_;
            bar_ = scrollArea_.verticalScrollBar();
        }
        shown_->resize(720, 900);
        shown_->show();
        settle();
    }

    ~StreamingView() {
        if (!target_->scrollsItself()) {
            // The target owns its widget.
            (void)scrollArea_.takeWidget();
        }
    }

    StreamTarget& target() { return *target_; }
    qsizetype position() const { return position_; }

    // Shows the first `length` characters as a text that arrived at once.
    void reset(qsizetype length) {
        position_ = length;
        const QString text = answer_.first(position_);
        target_->show(text, text);
        surface_.clock.advance(tolva::MarkdownTextView::kStreamingRest);
        settle();
        followBottom();
    }

    // The texts of the next update's chunks, as the producer of the stream holds
    // them; making them is its work, not the view's.
    std::vector<QString> nextUpdate() const {
        std::vector<QString> texts;
        qsizetype end = position_;
        for (int token = 0; token < kTokensPerUpdate; ++token) {
            end = std::min(end + kTokenSize, answer_.size());
            texts.push_back(answer_.first(end));
        }
        return texts;
    }

    // The chunks of one update; the parses they start land before the next chunk,
    // as they do in the time between two tokens.
    void stream(const std::vector<QString>& texts) {
        for (const QString& text : texts) {
            const qsizetype before = position_;
            position_ = text.size();
            target_->show(text, QStringView(text).sliced(before));
            surface_.clock.advance(kTokenInterval);
            settle();
            followBottom();
        }
    }

    // The chat keeps the end of a streaming answer in sight.
    void followBottom() {
        bar_->setValue(bar_->maximum());
        QCoreApplication::processEvents();
    }

    // Sleeps, without spending the thread's time, until a parse under way has
    // been drawn, then handles what drawing it posted (layout, paint).
    void settle() const {
        while (target_->isParsing()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QCoreApplication::processEvents();
    }

private:
    Surface& surface_;
    QString answer_;
    std::unique_ptr<StreamTarget> target_;
    QScrollArea scrollArea_;
    QWidget* shown_ = nullptr;
    QScrollBar* bar_ = nullptr;
    qsizetype position_ = 0;
};

// Streams updates into `view` from `length` characters on, timing the GUI
// thread's CPU for each update.
void streamUpdates(benchmark::State& state, StreamingView& view, qsizetype length) {
    view.reset(length);
    qsizetype updates = 0;
    for (auto _ : state) {
        if (updates++ % kUpdatesPerReset == 0 && view.position() != length) {
            view.reset(length);
        }
        const std::vector<QString> texts = view.nextUpdate();
        state.SetIterationTime(tolva::bench::threadCpuSeconds([&] { view.stream(texts); }));
    }
}

void BM_MarkdownStreamingUpdate(benchmark::State& state) {
    const auto length = static_cast<qsizetype>(state.range(0));
    Surface surface;
    StreamingView view(surface, std::make_unique<MarkdownTarget>(surface), mixedAnswer());
    streamUpdates(state, view, length);
    state.counters["blocks"] =
        static_cast<double>(static_cast<MarkdownTarget&>(view.target()).view().renderedBlocks().size());
}

BENCHMARK(BM_MarkdownStreamingUpdate)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(50'000)
    ->UseManualTime()
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond);

template<typename Target> void fenceUpdates(benchmark::State& state) {
    const auto length = static_cast<qsizetype>(state.range(0));
    Surface surface;
    StreamingView view(surface, std::make_unique<Target>(surface), fencedAnswer(length));
    streamUpdates(state, view, length);
}

// The fenced answer's sizes and timing, the same for the row and the plain edit.
void fenceSizes(benchmark::internal::Benchmark* run) {
    run->Arg(1'000)->Arg(50'000)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);
}

void BM_StreamingRowFenceUpdate(benchmark::State& state) {
    fenceUpdates<RowTarget>(state);
}
BENCHMARK(BM_StreamingRowFenceUpdate)->Apply(fenceSizes);

void BM_PlainTextFenceUpdate(benchmark::State& state) {
    fenceUpdates<PlainTextTarget>(state);
}
BENCHMARK(BM_PlainTextFenceUpdate)->Apply(fenceSizes);

} // namespace
