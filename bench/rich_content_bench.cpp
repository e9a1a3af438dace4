// The GUI thread's cost of the rich chat pieces as answers and runs grow.
//
// StreamingCodeBlock/N: one update of an open fence of N lines growing by a line
// (tokenising and relayout); 5,000 lines should stay within 1.5 times 50 lines,
// since only the old last line and the new one are tokenised and at most eight
// rows are laid out. PlainTextAppend/N is a read-only QPlainTextEdit fed the
// same lines, for scale.
//
// The agent timeline with 2,000 calls on 40 lanes (goal: a paint under 5 ms and
// within 3 times FillRects, the same rectangles filled plainly).
// TimelineFirstPaint evaluates the calls anew and paints the lanes, every tile
// drawn; TimelineLanesRepaint paints the lanes again as a scroll or an expose
// does; TimelinePaint renders the whole view, summary and ruler included;
// TimelineHover moves the pointer from bar to bar and repaints what the hover
// changed. Hovering and repainting never pack the lanes or place the bars again
// (counted per iteration).
#include "engine/chat_view_model.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/chat/streaming_code_block_view.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/agent_timeline_view.h"
#include "view_model_bench_setup.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegion>
#include <QScrollArea>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace tolva;

QString codeLines(qsizetype count) {
    QString code;
    for (qsizetype i = 0; i < count; ++i) {
        code += QStringLiteral("    let value%1 = compute(%1) // step\n").arg(i);
    }
    return code;
}

struct Surface {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    ThemeManager theme{defaults};
    ManualClock clock;
};

void StreamingCodeBlock(benchmark::State& state) {
    Surface surface;
    const qsizetype lines = state.range(0);
    QString code = codeLines(lines);
    StreamingCodeBlockView view(surface.theme, QStringLiteral("swift"), code,
                                StreamingCodeBlockView::Options{.clock = &surface.clock, .defaults = &surface.defaults});
    view.resize(700, view.sizeHint().height());
    qsizetype next = lines;
    for (auto _ : state) {
        code += QStringLiteral("    let value%1 = compute(%1) // step\n").arg(next++);
        view.setCode(code);
        benchmark::DoNotOptimize(view.visibleTokens().size());
    }
}
BENCHMARK(StreamingCodeBlock)->Arg(50)->Arg(5000);

void PlainTextAppend(benchmark::State& state) {
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.resize(700, 400);
    edit.setPlainText(codeLines(state.range(0)));
    qsizetype next = state.range(0);
    for (auto _ : state) {
        edit.appendPlainText(QStringLiteral("    let value%1 = compute(%1) // step").arg(next++));
    }
}
BENCHMARK(PlainTextAppend)->Arg(50)->Arg(5000);

QList<ToolCallStatus> run(int calls, int lanes, Date start) {
    QList<ToolCallStatus> result;
    const char* names[] = {"read_file", "run_command", "git_status", "search_files", "web_fetch"};
    for (int i = 0; i < calls; ++i) {
        ToolCallStatus call;
        call.id = QString::number(i);
        call.name = QString::fromLatin1(names[i % 5]);
        call.status = ToolCallStatus::ToolRunStatus::completed;
        // Forty calls start together, so forty lanes.
        call.startTime = start.addingSeconds((i / lanes) * 2.0);
        call.endTime = start.addingSeconds((i / lanes) * 2.0 + 1.5);
        result.append(call);
    }
    return result;
}

struct Timeline {
    Surface surface;
    bench::ViewModelStores stores;
    std::unique_ptr<ChatViewModel> viewModel = stores.makeViewModel(surface.clock);
    std::unique_ptr<AgentTimelineView> view;
    QImage image{900, 1400, QImage::Format_ARGB32_Premultiplied};

    Timeline() {
        surface.clock.setNow(Date::fromReferenceSeconds(800'000'000));
        viewModel->setActiveToolCalls(run(2000, 40, surface.clock.now()));
        view = std::make_unique<AgentTimelineView>(surface.theme, *viewModel, surface.clock,
                                                   std::function<void(const Message&)>());
        view->resize(900, 1400);
        // Lays the hidden view out, so the lanes have their width.
        view->render(&image);
    }

    QWidget& lanes() const { return *view->lanesArea().widget(); }

    void paintLanes(const QRegion& region = {}) {
        lanes().render(&image, region.boundingRect().topLeft(), region);
    }

    // Packs and placements since `before`, per iteration.
    void count(benchmark::State& state, std::pair<int, int> before) const {
        const auto iterations = static_cast<double>(state.iterations());
        state.counters["packs"] = (view->evaluations() - before.first) / iterations;
        state.counters["placements"] = (view->scene().placements() - before.second) / iterations;
    }
    std::pair<int, int> counts() const { return {view->evaluations(), view->scene().placements()}; }
};

void TimelineFirstPaint(benchmark::State& state) {
    Timeline timeline;
    for (auto _ : state) {
        timeline.view->evaluate();
        timeline.paintLanes();
    }
}
BENCHMARK(TimelineFirstPaint)->Unit(benchmark::kMillisecond);

void TimelineLanesRepaint(benchmark::State& state) {
    Timeline timeline;
    const auto before = timeline.counts();
    for (auto _ : state) {
        timeline.paintLanes();
    }
    timeline.count(state, before);
}
BENCHMARK(TimelineLanesRepaint)->Unit(benchmark::kMillisecond);

void TimelinePaint(benchmark::State& state) {
    Timeline timeline;
    const auto before = timeline.counts();
    for (auto _ : state) {
        timeline.view->render(&timeline.image);
    }
    timeline.count(state, before);
}
BENCHMARK(TimelinePaint)->Unit(benchmark::kMillisecond);

void FillRects(benchmark::State& state) {
    Timeline timeline;
    QList<QRectF> rects;
    for (int i = 0; i < 2000; ++i) {
        if (const std::optional<QRectF> bar = timeline.view->barRect(QString::number(i))) {
            rects.append(*bar);
        }
    }
    for (auto _ : state) {
        QPainter painter(&timeline.image);
        for (const QRectF& rect : rects) {
            painter.fillRect(rect, QColor(60, 135, 250));
        }
    }
}
BENCHMARK(FillRects)->Unit(benchmark::kMillisecond);

void TimelineHover(benchmark::State& state) {
    Timeline timeline;
    const AgentTimelineScene& scene = timeline.view->scene();
    const auto before = timeline.counts();
    std::optional<qsizetype> previous;
    qsizetype next = 0;
    for (auto _ : state) {
        const qsizetype index = next++ % static_cast<qsizetype>(scene.bars().size());
        timeline.view->setHoveredToolId(scene.bars()[static_cast<std::size_t>(index)].call.id);
        QRegion changed(scene.hoverDamage(index));
        if (previous) {
            changed += scene.hoverDamage(*previous);
        }
        timeline.paintLanes(changed);
        previous = index;
    }
    timeline.count(state, before);
}
BENCHMARK(TimelineHover)->Unit(benchmark::kMicrosecond);

} // namespace
