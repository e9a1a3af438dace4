// The GUI thread's cost of the rich chat pieces as answers and runs grow.
//
// The agent timeline with 2,000 calls on 40 lanes (goal: a paint under 5 ms and
// within 3 times FillRects, the same rectangles filled plainly).
// TimelineFirstPaint is what a change of the calls costs before the user sees
// it: evaluate() (range, packing, bars placed) and then one paint of the whole
// lanes canvas, which at this size is all in the viewport, every bar drawn
// since nothing drawn before the change is kept. TimelineEvaluate is the first
// half alone. TimelineLanesRepaint paints the lanes again as a scroll or an
// expose does; TimelinePaint renders the whole view, summary and ruler
// included; TimelineHover moves the pointer from bar to bar and repaints what
// the hover changed. Hovering and repainting never pack the lanes or place the
// bars again (counted per iteration).
#include "engine/chat_view_model.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/agent_timeline_view.h"
#include "view_model_bench_setup.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QScrollArea>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace tolva;

struct RichContentSurface {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    ThemeManager theme{defaults};
    ManualClock clock;
};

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
    RichContentSurface surface;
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
    // Painting the whole canvas is painting what the user sees only while it
    // fits the viewport.
    if (!timeline.view->lanesArea().viewport()->rect().contains(timeline.lanes().geometry())) {
        state.SkipWithError("the lanes outgrew the viewport");
        return;
    }
    for (auto _ : state) {
        timeline.view->evaluate();
        timeline.paintLanes();
    }
}
BENCHMARK(TimelineFirstPaint)->Unit(benchmark::kMillisecond);

void TimelineEvaluate(benchmark::State& state) {
    Timeline timeline;
    for (auto _ : state) {
        timeline.view->evaluate();
    }
}
BENCHMARK(TimelineEvaluate)->Unit(benchmark::kMillisecond);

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
        timeline.view->setHoveredToolId(scene.bars()[static_cast<std::size_t>(index)].call->id);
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
