// The GUI thread's cost of the rich chat pieces as answers and runs grow.
//
// TimelinePaint: one paint of 2,000 calls on 40 lanes, against FillRects, the
// same rectangles filled plainly (goal: under 5 ms and within 3 times). Hover
// moves the pointer across the bars; it repaints and never packs the lanes
// again (counted as packs per hover).
#include "engine/chat_view_model.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/agent_timeline_view.h"
#include "view_model_bench_setup.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace tolva;

struct Surface {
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
    Surface surface;
    bench::ViewModelStores stores;
    std::unique_ptr<ChatViewModel> viewModel = stores.makeViewModel(surface.clock);
    std::unique_ptr<AgentTimelineView> view;

    Timeline() {
        surface.clock.setNow(Date::fromReferenceSeconds(800'000'000));
        viewModel->setActiveToolCalls(run(2000, 40, surface.clock.now()));
        view = std::make_unique<AgentTimelineView>(surface.theme, *viewModel, surface.clock,
                                                   std::function<void(const Message&)>());
        view->resize(900, 1400);
    }
};

void TimelinePaint(benchmark::State& state) {
    Timeline timeline;
    QImage image(900, 1400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        timeline.view->render(&image);
    }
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
    QImage image(900, 1400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        for (const QRectF& rect : rects) {
            painter.fillRect(rect, QColor(60, 135, 250));
        }
    }
}
BENCHMARK(FillRects)->Unit(benchmark::kMillisecond);

void TimelineHover(benchmark::State& state) {
    Timeline timeline;
    const int before = timeline.view->evaluations();
    int i = 0;
    for (auto _ : state) {
        timeline.view->setHoveredToolId(QString::number(i++ % 2000));
    }
    state.counters["packs_per_hover"] =
        static_cast<double>(timeline.view->evaluations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(TimelineHover);

} // namespace
