// The main thread's share of streaming an answer: 200 tokens a second of about
// four characters each, the view drawing every parse it gets back. Reported per
// update of the view (one parse drawn, with the chunks that led to it) while the
// answer stands at a given size; it should not grow with the answer. An update's
// time is the GUI thread's CPU time from its first chunk until everything it
// posted has been handled: the parse where it runs on that thread, the views'
// update, the layout and the paint of what is in sight. first_update_us is the
// first update after the answer was shown whole, warm_us the mean of the others.
//
// MarkdownStreamingUpdate/N: the markdown text view alone (in a scroll area
// kept at its end, with the scroll bar the chat uses), the answer the usual
// mix of prose, lists, code and tables, at 10,000 and 50,000 characters, each
// update timed in turn with one of the same answer at 1,000 characters (the
// counters ratio_to_1000 and at_1000_us). Goal: at most 2 ms at 50,000
// characters and within 1.5 times the 1,000-character case.
//
// StreamingAnswerInListUpdate/N: the same answer as the user meets it: the
// streaming row at the end of the chat's message list, under the question that
// asked for it, its text published by the view model at the pace the view
// model's refresh throttle sets for this stream, the list keeping the end in
// sight by itself. Timed and reported as MarkdownStreamingUpdate, with the same
// goal.
//
// StreamingRowFenceUpdate/N: the whole streaming row (name line, markdown with
// its cursor, status line) while the answer ends in an open fence that grows;
// half the answer is prose, half the open block. Goal: at most 2 ms at 50,000
// characters and within 1.5 times the 1,000-character case.
// PlainTextFenceUpdate/N: a read-only QPlainTextEdit fed the same chunks at its
// end, for scale.
//
// CorpusWholeParse: every answer of the reference corpus (tests/fixtures/
// markdown_answers) parsed whole, timed in turn with cmark-gfm's parse of the
// same texts in this process, its table and task-list extensions attached
// (counters cmark_gfm_us and ratio_to_cmark_gfm). Goal: at most 3 times.
#include "core/conversation.h"
#include "engine/chat_view_model.h"
#include "engine/run/stream_metrics.h"
#include "engine/run/stream_refresh_throttle.h"
#include "gui_bench_support.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "paired_timing.h"
#include "peers_dir.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/message_list_rows.h"
#include "ui/chat/message_list_view.h"
#include "ui/chat/premium_streaming_row.h"
#include "ui/kit/steady_scroll_bar.h"
#include "ui/kit/theme_manager.h"
#include "view_model_bench_setup.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr qsizetype kAnswerSize = 52'000;
constexpr qsizetype kTokenSize = 4;
constexpr double kTokensPerSecond = 200;
constexpr auto kTokenInterval = 5ms; // one second over kTokensPerSecond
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

// Handles every posted event and those that handling them posts in turn (a
// layout posts its paint), and timers due now: one round of the event loop
// handles only what was posted before it began, and would leave the rest to
// whichever view is timed next. The rounds are bounded, should something post
// again in every one.
void handlePosted() {
    constexpr int kMostRounds = 1'000;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int round = 0; round < kMostRounds && dispatcher->processEvents(QEventLoop::AllEvents); ++round) {
    }
}

// What the stream is shown in, on screen (offscreen platform).
class StreamTarget {
public:
    virtual ~StreamTarget() = default;
    virtual QWidget& widget() = 0;
    // The bar of the scrolling area the widget is itself, or null for a piece
    // that the benchmark places in a scroll area.
    virtual QScrollBar* ownScrollBar() { return nullptr; }
    // Whether the widget keeps the end in sight by itself, as the chat does.
    virtual bool followsEnd() const { return false; }
    // The whole text so far, and the chunk just added at its end (all of it
    // after a reset).
    virtual void show(const QString& text, QStringView chunk) = 0;
    // A parse under way, whose blocks are drawn when it lands.
    virtual bool isParsing() const { return false; }
    // A glide of the view on its own timer, which would draw in whichever
    // view's update is timed while it runs.
    virtual bool isGliding() const { return false; }
    // The blocks drawn, where the target can tell.
    virtual qsizetype blockCount() const { return 0; }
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
    qsizetype blockCount() const override { return view_.renderedBlocks().size(); }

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
    QScrollBar* ownScrollBar() override { return edit_.verticalScrollBar(); }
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

class ListTarget final : public StreamTarget {
public:
    explicit ListTarget(Surface& surface) : clock_(surface.clock) {
        tolva::Conversation conversation = *viewModel_->currentConversation();
        conversation.messages = {tolva::Message::make(
            tolva::Message::Role::user, QStringLiteral("How do I warm the cache before the first request?"))};
        viewModel_->setCurrentConversation(conversation);
        viewModel_->streamMetrics()->setPhase(tolva::StreamMetrics::StreamPhase::streaming());
        list_ = std::make_unique<tolva::MessageListView>(
            tolva::MessageListDependencies{.viewModel = *viewModel_,
                                           .theme = surface.theme,
                                           .clock = surface.clock,
                                           .defaults = surface.defaults,
                                           .codeServices = surface.blocks().codeServices});
    }
    QWidget& widget() override { return *list_; }
    QScrollBar* ownScrollBar() override { return list_->column().verticalScrollBar(); }
    bool followsEnd() const override { return true; }

    // As the view model publishes a stream: a chunk is shown when the throttle
    // finds it due, a whole text at once.
    void show(const QString& text, QStringView chunk) override {
        const tolva::Clock::Duration now = clock_.monotonicNow();
        if (chunk.size() != text.size() &&
            !tolva::StreamRefreshThrottle::isDue(now - shownAt_, text.size() - shownLength_, kTokensPerSecond,
                                                 chunk.contains(u'\n'))) {
            return;
        }
        shownAt_ = now;
        shownLength_ = text.size();
        viewModel_->setStreamingContent(text);
    }
    bool isParsing() const override {
        const tolva::MarkdownTextView* view = markdownView();
        return view && view->isParsing();
    }
    bool isGliding() const override { return list_->column().isScrollAnimating(); }
    qsizetype blockCount() const override {
        const tolva::MarkdownTextView* view = markdownView();
        return view ? view->renderedBlocks().size() : 0;
    }

private:
    const tolva::MarkdownTextView* markdownView() const {
        const auto* row =
            qobject_cast<tolva::PremiumStreamingRow*>(list_->rowWidget(tolva::MessageListRows::kStreaming));
        return row ? row->markdownView() : nullptr;
    }

    tolva::ManualClock& clock_;
    tolva::bench::ViewModelStores stores_;
    std::unique_ptr<tolva::ChatViewModel> viewModel_ = stores_.makeViewModel(clock_);
    std::unique_ptr<tolva::MessageListView> list_;
    tolva::Clock::Duration shownAt_{};
    qsizetype shownLength_ = 0;
};

class StreamingView {
public:
    StreamingView(Surface& surface, std::unique_ptr<StreamTarget> target, QString answer)
        : surface_(surface), answer_(std::move(answer)), target_(std::move(target)) {
        if (QScrollBar* own = target_->ownScrollBar()) {
            shown_ = &target_->widget();
            bar_ = own;
        } else {
            // The bar the chat's list scrolls with: a stock one paints itself
            // whole whenever the answer grows by a line, which is no cost of
            // the views timed here.
            scrollArea_.setVerticalScrollBar(new tolva::SteadyScrollBar(Qt::Vertical));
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
        if (target_->widget().parent() == scrollArea_.viewport()) {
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
        if (!target_->followsEnd()) {
            bar_->setValue(bar_->maximum());
        }
        handlePosted();
    }

    // Sleeps, without spending the thread's time, until a parse under way has
    // been drawn and a glide has ended, then handles what drawing posted
    // (layout, paint).
    void settle() const {
        while (target_->isParsing() || target_->isGliding()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        handlePosted();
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

// Streams the next update into `view`, the answer starting again at `length`
// characters every kUpdatesPerReset updates, and gives the GUI thread's CPU
// seconds it took.
double timedUpdate(StreamingView& view, qsizetype length, qsizetype& updates) {
    if (updates++ % kUpdatesPerReset == 0 && view.position() != length) {
        view.reset(length);
    }
    const std::vector<QString> texts = view.nextUpdate();
    // What a reset or the twin left posted is not this update's work.
    view.settle();
    return tolva::bench::threadCpuSeconds([&] { view.stream(texts); });
}

// The updates' times, the first apart: it meets what showing the whole answer
// left cold.
class UpdateTimes {
public:
    void add(double seconds) {
        if (count_++ == 0) {
            first_ = seconds;
        } else {
            warm_ += seconds;
        }
    }
    double total() const { return first_ + warm_; }
    void report(benchmark::State& state) const {
        state.counters["first_update_us"] = first_ * 1e6;
        state.counters["warm_us"] = count_ > 1 ? warm_ / double(count_ - 1) * 1e6 : 0;
    }

private:
    qsizetype count_ = 0;
    double first_ = 0;
    double warm_ = 0;
};

// Streams updates into `view` from `length` characters on, timing each.
void streamUpdates(benchmark::State& state, StreamingView& view, qsizetype length) {
    view.reset(length);
    qsizetype updates = 0;
    UpdateTimes times;
    for (auto _ : state) {
        const double seconds = timedUpdate(view, length, updates);
        times.add(seconds);
        state.SetIterationTime(seconds);
    }
    times.report(state);
}

constexpr qsizetype kSmallAnswer = 1'000;

// Streams the mixed answer at `state.range(0)` characters into one target and
// at 1,000 into a twin, timing their updates in turn.
template<typename Target> void pairedUpdates(benchmark::State& state) {
    const auto length = static_cast<qsizetype>(state.range(0));
    Surface surface;
    StreamingView view(surface, std::make_unique<Target>(surface), mixedAnswer());
    Surface smallSurface;
    StreamingView small(smallSurface, std::make_unique<Target>(smallSurface), mixedAnswer());
    view.reset(length);
    small.reset(kSmallAnswer);
    qsizetype updates = 0;
    qsizetype smallUpdates = 0;
    UpdateTimes times;
    double floor = 0;
    for (auto _ : state) {
        const double seconds = timedUpdate(view, length, updates);
        times.add(seconds);
        state.SetIterationTime(seconds);
        floor += timedUpdate(small, kSmallAnswer, smallUpdates);
    }
    times.report(state);
    state.counters["at_1000_us"] = floor / double(state.iterations()) * 1e6;
    state.counters["ratio_to_1000"] = floor > 0 ? times.total() / floor : 0;
    state.counters["blocks"] = static_cast<double>(view.target().blockCount());
}

// The mixed answer's sizes and timing, the same for the view alone and in the list.
void mixedSizes(benchmark::internal::Benchmark* run) {
    run->Arg(10'000)->Arg(50'000)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);
}

void BM_MarkdownStreamingUpdate(benchmark::State& state) {
    pairedUpdates<MarkdownTarget>(state);
}
BENCHMARK(BM_MarkdownStreamingUpdate)->Apply(mixedSizes);

void BM_StreamingAnswerInListUpdate(benchmark::State& state) {
    pairedUpdates<ListTarget>(state);
}
BENCHMARK(BM_StreamingAnswerInListUpdate)->Apply(mixedSizes);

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

// The reference corpus, as read from its files.
const std::vector<QByteArray>& referenceAnswers() {
    static const std::vector<QByteArray> answers = [] {
        std::vector<QByteArray> read;
        const QDir folder(QString::fromStdString(tolva::bench::peersDir()) +
                          QStringLiteral("/../fixtures/markdown_answers"));
        for (const QString& name : folder.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly)) {
                read.push_back(file.readAll());
            }
        }
        return read;
    }();
    return answers;
}

// cmark-gfm's block and inline parse of one text, as its command runs it with
// "-e table -e tasklist", without rendering.
void cmarkParse(const QByteArray& text, cmark_syntax_extension* table, cmark_syntax_extension* tasklist) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    cmark_parser_attach_syntax_extension(parser, table);
    cmark_parser_attach_syntax_extension(parser, tasklist);
    cmark_parser_feed(parser, text.constData(), static_cast<size_t>(text.size()));
    cmark_node* document = cmark_parser_finish(parser);
    benchmark::DoNotOptimize(document);
    cmark_node_free(document);
    cmark_parser_free(parser);
}

void BM_CorpusWholeParse(benchmark::State& state) {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_syntax_extension* table = cmark_find_syntax_extension("table");
    cmark_syntax_extension* tasklist = cmark_find_syntax_extension("tasklist");
    if (referenceAnswers().size() < 40 || !table || !tasklist) {
        state.SkipWithError("the corpus or cmark-gfm's extensions are missing");
        return;
    }
    std::vector<QString> texts;
    for (const QByteArray& answer : referenceAnswers()) {
        texts.push_back(QString::fromUtf8(answer));
    }
    tolva::bench::PairedTiming pair(state, "cmark_gfm", benchmark::kMicrosecond);
    for (auto _ : state) {
        pair.ours([&] {
            for (const QString& text : texts) {
                benchmark::DoNotOptimize(tolva::MarkdownBlockParser::parse(text));
            }
        });
        pair.floor([&] {
            for (const QByteArray& answer : referenceAnswers()) {
                cmarkParse(answer, table, tasklist);
            }
        });
    }
    state.counters["answers"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_CorpusWholeParse)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
