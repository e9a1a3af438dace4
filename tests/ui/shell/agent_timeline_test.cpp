#include "engine/chat_view_model_harness.h"
#include "support/qt_printers.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/shell/agent_timeline_bar_painter.h"
#include "ui/shell/agent_timeline_lane_tiles.h"
#include "ui/shell/agent_timeline_layout.h"
#include "ui/shell/agent_timeline_view.h"
#include "ui/shell/chat_content_area.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shown_picture.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace tolva {
namespace {

namespace Layout = AgentTimelineLayout;
using Run = ToolCallStatus::ToolRunStatus;

const Date kStart = Date::fromReferenceSeconds(800'000'000);

// A call from `start` to `end` seconds after kStart; a negative value for none.
ToolCallStatus call(const QString& id, double start, double end, Run status = Run::completed,
                    const QString& name = QStringLiteral("read_file")) {
    ToolCallStatus tool;
    tool.id = id;
    tool.name = name;
    tool.status = status;
    if (start >= 0) {
        tool.startTime = kStart.addingSeconds(start);
    }
    if (end >= 0) {
        tool.endTime = kStart.addingSeconds(end);
    }
    return tool;
}

QList<QStringList> laneIds(const QList<QList<ToolCallStatus>>& lanes) {
    QList<QStringList> ids;
    for (const auto& lane : lanes) {
        QStringList row;
        for (const ToolCallStatus& tool : lane) {
            row.append(tool.id);
        }
        ids.append(row);
    }
    return ids;
}

TEST(AgentTimelineLayout, CallsThatOverlapTakeTheFirstFreeLaneAndRunningCallsEndNow) {
    const Date now = kStart.addingSeconds(10);
    struct Case {
        const char* what;
        QList<ToolCallStatus> calls;
        QList<QStringList> lanes;
    };
    const QList<Case> cases{
        {"a call starting as another ends shares its lane",
         {call("A", 0, 5), call("B", 0, 3), call("C", 3, 4)},
         {{"A"}, {"B", "C"}}},
        {"equal starts keep their order",
         {call("first", 1, 4), call("second", 1, 4)},
         {{"first"}, {"second"}}},
        {"two calls running side by side get two lanes",
         {call("one", 1, -1, Run::running), call("two", 2, -1, Run::running)},
         {{"one"}, {"two"}}},
        {"a call after a running one waits for a lane of its own",
         {call("run", 0, -1, Run::running), call("later", 8, 9)},
         {{"run"}, {"later"}}},
        {"calls without a start belong to no lane",
         {call("none", -1, -1, Run::running), call("x", 1, 2)},
         {{"x"}}},
        {"a call takes the lowest free lane, not the one that freed first",
         {call("A", 0, 10), call("B", 0, 5), call("C", 0, 3), call("D", 6, 7), call("E", 6, 8)},
         {{"A"}, {"B", "D"}, {"C", "E"}}},
        {"nothing gives no lanes", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(laneIds(Layout::lanes(c.calls, now)), c.lanes);
    }
}

// The packing as its rule reads: each call in start order on the first lane, by
// index, whose latest end is not after its start.
QList<QStringList> lanesByScanning(QList<ToolCallStatus> calls, Date now) {
    std::ranges::stable_sort(calls, [](const ToolCallStatus& a, const ToolCallStatus& b) {
        return a.startTime.has_value() && (!b.startTime || *a.startTime < *b.startTime);
    });
    QList<QStringList> lanes;
    QList<std::optional<Date>> ends;
    for (const ToolCallStatus& tool : calls) {
        if (!tool.startTime) {
            continue;
        }
        qsizetype lane = 0;
        while (lane < ends.size() && ends[lane] && *ends[lane] > *tool.startTime) {
            ++lane;
        }
        if (lane == ends.size()) {
            lanes.append(QStringList());
            ends.append(std::nullopt);
        }
        lanes[lane].append(tool.id);
        const std::optional<Date> end =
            tool.endTime ? tool.endTime
                         : (tool.status == Run::running ? std::optional(std::max(now, *tool.startTime))
                                                        : std::nullopt);
        if (end && (!ends[lane] || *end > *ends[lane])) {
            ends[lane] = end;
        }
    }
    return lanes;
}

TEST(AgentTimelineLayout, PackingAgreesWithScanningTheLanesInOrder) {
    // Whole seconds, so starts tie and calls start exactly as others end; some
    // calls run, some have no end or no start.
    std::mt19937 random(20261217);
    const Date now = kStart.addingSeconds(20);
    for (int run = 0; run < 200; ++run) {
        QList<ToolCallStatus> calls;
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            const auto start = static_cast<double>(random() % 20);
            const auto kind = random() % 8;
            const double end = kind == 0 || kind == 3 ? -1 : start + static_cast<double>(random() % 6);
            calls.append(call(QString::number(i), kind == 1 ? -1 : start, end,
                              kind == 2 || kind == 3 ? Run::running : Run::completed));
        }
        SCOPED_TRACE(run);
        EXPECT_EQ(laneIds(Layout::lanes(calls, now)), lanesByScanning(calls, now));
    }
}

TEST(AgentTimelineLayout, TheRangeRunsFromTheFirstStartToTheLastEndOrNow) {
    const Date now = kStart.addingSeconds(30);
    const Layout::TimeRange empty = Layout::timeRange({}, now);
    EXPECT_EQ(empty.start, now);
    EXPECT_DOUBLE_EQ(empty.span(), 0.1);
    // No starts at all, yet a running call moves the end to now.
    const Layout::TimeRange unstarted =
        Layout::timeRange({call("a", -1, 3), call("b", -1, -1, Run::running)}, now);
    EXPECT_EQ(unstarted.end, now);
    const Layout::TimeRange run = Layout::timeRange({call("a", 2, 5), call("b", 4, 12)}, now);
    EXPECT_EQ(run.start, kStart.addingSeconds(2));
    EXPECT_DOUBLE_EQ(run.span(), 10);
}

TEST(AgentTimelineLayout, BarsWidthsWidthsOfTheRangeAndTicks) {
    const Date now = kStart.addingSeconds(600);
    const Layout::TimeRange range{kStart, now};
    const auto tiny = Layout::bar(call("t", 10, 10.02), range, 800, now);
    ASSERT_TRUE(tiny);
    EXPECT_DOUBLE_EQ(tiny->width, 4);
    EXPECT_FALSE(tiny->labelled);
    EXPECT_FALSE(Layout::bar(call("s", 0, 45), range, 800, now)->labelled) << "exactly 60 points";
    EXPECT_TRUE(Layout::bar(call("s", 0, 45.375), range, 800, now)->labelled) << "60.5 points";
    EXPECT_DOUBLE_EQ(Layout::bar(call("c", 300, -1), range, 600, now)->width, 4) << "0.1 s of 600 s";
    EXPECT_DOUBLE_EQ(Layout::bar(call("c", 300, -1), range, 600, now)->x, 300);
    EXPECT_FALSE(Layout::bar(call("n", -1, 5), range, 600, now));

    EXPECT_DOUBLE_EQ(Layout::totalWidth(300, 1.0), 400);
    EXPECT_EQ(Layout::tickCount(400), 5);
    EXPECT_DOUBLE_EQ(Layout::totalWidth(800, 1.5), 1200);
    EXPECT_EQ(Layout::tickCount(1200), 15);
    EXPECT_EQ(Layout::tickCount(std::numeric_limits<double>::infinity()), 5);
    // An empty run's ruler: five ticks over 0.1 s.
    QStringList ticks;
    for (int i = 0; i < 5; ++i) {
        ticks.append(Layout::formatDuration(0.1 * i / 4));
    }
    EXPECT_EQ(ticks, (QStringList{u"0ms"_qs, u"25ms"_qs, u"50ms"_qs, u"75ms"_qs, u"100ms"_qs}));
    for (const auto& [scale, width] : {std::pair{0.5, 400.0}, {0.75, 450.0}, {1.0, 600.0}, {3.0, 1800.0}}) {
        EXPECT_DOUBLE_EQ(Layout::minimumContentWidth(scale), width) << scale;
    }
}

TEST(AgentTimelineLayout, DurationsCategoriesAndPreviews) {
    const std::pair<double, const char*> durations[] = {
        {0.1, "100ms"},
        {0.9999, "999ms"},
        {1, "1.0s"},
        {59.96, "60.0s"},
        {60, "1m 0s"},
        {3599.9, "59m 59s"},
        {3600, "60m 0s"},
        {-0.25, "-250ms"},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
        {1e300, ""},
    };
    for (const auto& [seconds, text] : durations) {
        EXPECT_EQ(Layout::formatDuration(seconds), QString::fromUtf8(text)) << seconds;
    }

    const std::pair<const char*, const char*> categories[] = {
        {"run_tests", "Shell"},     {"web_search", "Search"},    {"download_file", "File"},
        {"propose_skill", "Shell"}, {"git_commit", "Git"},       {"browser_screenshot", "UI"},
        {"fetch_json", "Network"},  {"calendar_events", "Tool"}, {"GIT_STATUS", "Git"},
    };
    for (const auto& [name, category] : categories) {
        EXPECT_EQ(Layout::toolCategory(QString::fromUtf8(name)).name, QString::fromUtf8(category)) << name;
    }
    EXPECT_EQ(Layout::toolCategory(u"calendar_events").symbol, QStringLiteral("wrench"));

    const QString flags = QString(39, u'a') + QStringLiteral("\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA");
    const QString longCommand(100, u'x');
    const std::pair<QString, std::optional<QString>> previews[] = {
        {QStringLiteral(R"({"path":"/a/b/c.txt"})"), QStringLiteral("c.txt")},
        {QStringLiteral(R"({"path":"/a/b/"})"), QStringLiteral("b")},
        {QStringLiteral(R"({"command":"%1"})").arg(longCommand), QString(40, u'x')},
        {QStringLiteral(R"({"command":"ls","path":"/x/y"})"), QStringLiteral("y")},
        {QStringLiteral(R"({"path":7,"query":"needle"})"), QStringLiteral("needle")},
        // The cut keeps the first flag whole and drops the second.
        {QStringLiteral(R"({"query":"%1"})").arg(flags),
         QString(39, u'a') + QStringLiteral("\U0001F1EB\U0001F1F7")},
        {QStringLiteral("[1,2]"), std::nullopt},
        {QStringLiteral("\"text\""), std::nullopt},
        {QStringLiteral("{}"), std::nullopt},
        {QStringLiteral("not json"), std::nullopt},
    };
    for (const auto& [arguments, preview] : previews) {
        EXPECT_EQ(Layout::toolArgPreview(arguments), preview) << arguments.toStdString();
    }

    double scale = 1.0;
    scale = Layout::zoomedOut(Layout::zoomedOut(scale));
    EXPECT_EQ(Layout::zoomText(scale), QStringLiteral("50%"));
    EXPECT_DOUBLE_EQ(Layout::zoomedOut(scale), 0.5);
    for (int i = 0; i < 12; ++i) {
        scale = Layout::zoomedIn(scale);
    }
    EXPECT_EQ(Layout::zoomText(scale), QStringLiteral("300%"));
}

class AgentTimelineViewTest : public testing::Test {
protected:
    AgentTimelineViewTest() { harness.clock.setNow(kStart.addingSeconds(10)); }

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
    MainWindowUIState state{harness.defaults, harness.clock};
};

TEST_F(AgentTimelineViewTest, TheSummaryCountsTheRunAndHoverShowsTheCardWithoutPacking) {
    AgentTimelineView timeline(theme, viewModel, harness.clock, {});
    timeline.resize(800, 400);
    EXPECT_EQ(timeline.summaryTexts(), (QStringList{u"0 tools"_qs, u"0 done"_qs, u"100ms elapsed"_qs}));
    const QStringList ticks = timeline.tickLabels();
    EXPECT_EQ(ticks.size(), Layout::tickCount(timeline.totalWidth()));
    EXPECT_GE(ticks.size(), 5);
    EXPECT_EQ(ticks.constFirst(), u"0ms"_qs);
    EXPECT_EQ(ticks.constLast(), u"100ms"_qs);

    ToolCallStatus failed = call("f", 0, 2, Run::failed, u"run_command"_qs);
    failed.arguments = QStringLiteral(R"({"command":"make test"})");
    ToolCallStatus empty = call("e", 1, 3);
    empty.arguments = u"{}"_qs;
    viewModel.setActiveToolCalls(
        {failed, empty, call("r", 2, -1, Run::running), call("c", 3, 4, Run::cancelled)});
    EXPECT_EQ(timeline.summaryTexts(), (QStringList{u"4 tools"_qs, u"1 done"_qs, u"1 running"_qs,
                                                    u"1 failed"_qs, u"10.0s elapsed"_qs}));

    const int evaluations = timeline.evaluations();
    const QRectF resting = *timeline.barRect(u"f"_qs);
    EXPECT_DOUBLE_EQ(resting.height(), 20);
    timeline.setHoveredToolId(u"f"_qs);
    EXPECT_DOUBLE_EQ(timeline.barRect(u"f"_qs)->height(), 24);
    EXPECT_EQ(timeline.tooltipLines(),
              (QStringList{u"run command"_qs, u"\u23F1 2.0s  Failed"_qs, u"make test"_qs}));
    timeline.setHoveredToolId(u"e"_qs);
    EXPECT_EQ(timeline.tooltipLines().size(), 2) << "empty arguments give no preview line";
    timeline.setHoveredToolId(std::nullopt);
    EXPECT_TRUE(timeline.tooltipLines().isEmpty());
    EXPECT_EQ(timeline.evaluations(), evaluations) << "hovering never packs the lanes again";
}

// The lanes drawn straight from the calls, every bar in full and nothing kept,
// to hold the tiled drawing against.
QImage plainLanes(const AgentTimelineView& timeline, QSize size, const QColor& background, Date now) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(Typography::systemMonospacedFont(Typography::micro().pixelSize()));
    AgentTimelineBarPainter bars;
    const AgentTimelineView::Snapshot& run = timeline.snapshot();
    for (const auto& lane : Layout::lanes(run.calls, run.now)) {
        for (const ToolCallStatus& tool : lane) {
            const bool hovered = timeline.hoveredToolId() == tool.id;
            QRectF shape = *timeline.barRect(tool.id);
            if (hovered) {
                const QPointF centre = shape.center();
                shape.setSize(shape.size() * 1.05);
                shape.moveCenter(centre);
            }
            const Layout::ToolCategory category = Layout::toolCategory(tool.name);
            const bool labelled = Layout::bar(tool, run.range, timeline.totalWidth(), run.now)->labelled;
            const QString label =
                labelled ? painter.fontMetrics().elidedText(Layout::displayName(tool.name), Qt::ElideRight,
                                                            static_cast<int>(shape.width() - 20))
                         : QString();
            bars.paint(painter,
                       {.shape = shape,
                        .color = category.color,
                        .hovered = hovered,
                        .labelled = labelled,
                        .label = label,
                        .symbol = category.symbol,
                        .status = tool.status},
                       now);
        }
    }
    return image;
}

// How many pixels differ by more than one step of a channel. A gradient drawn
// into a tile that starts further right rounds a step apart here and there;
// anything stale or missing differs by far more.
qsizetype differingPixels(const QImage& a, const QImage& b) {
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    if (left.size() != right.size()) {
        return -1;
    }
    qsizetype count = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            const int step = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            count += step > 1 ? 1 : 0;
        }
    }
    return count;
}

// Labelled and narrow bars, running and failed ones, a bar over a long one's
// end on the next lane, and zoomed in, bars across the tiles' seams.
QList<ToolCallStatus> mixedRun() {
    QList<ToolCallStatus> calls{call("long", 0, 6, Run::completed, u"search_files_in_the_whole_project"_qs),
                                call("short", 0.2, 0.25, Run::failed, u"run_command"_qs),
                                call("over", 5.9, 7.5, Run::running, u"web_fetch"_qs),
                                call("git", 6.5, 9.9, Run::failed, u"git_status"_qs),
                                call("tiny", 9.95, 9.97)};
    for (int i = 0; i < 30; ++i) {
        calls.append(call(QString::number(i), i * 0.33, i * 0.33 + 0.3 + (i % 4) * 0.5, Run::completed,
                          i % 3 ? u"read_file"_qs : u"calendar_events"_qs));
    }
    return calls;
}

TEST_F(AgentTimelineViewTest, TiledLanesAndHoverRepaintsDrawWhatAPlainDrawingDoes) {
    AgentTimelineView timeline(theme, viewModel, harness.clock, {});
    // Tall enough that the tooltip's coming and going never brings a scroll bar.
    timeline.resize(700, 500);
    timeline.show();
    viewModel.setActiveToolCalls(mixedRun());
    for (int i = 0; i < 4; ++i) {
        timeline.zoomIn();
    }
    QCoreApplication::processEvents();
    QWidget& lanes = *timeline.lanesArea().widget();
    ASSERT_GT(lanes.width(), AgentTimelineLaneTiles::kTileWidth + 100);
    const int packs = timeline.evaluations();
    const int placements = timeline.scene().placements();

    // The window showed only part of the lanes, so this paint draws the rest
    // straight and makes tiles of what it shows again; the next one copies
    // every tile.
    QImage drawn(lanes.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    lanes.render(&drawn);
    const QColor background = drawn.pixelColor(0, 0);
    const Date now = harness.clock.now();
    EXPECT_EQ(differingPixels(drawn, plainLanes(timeline, lanes.size(), background, now)), 0)
        << "first paint";
    drawn.fill(Qt::transparent);
    lanes.render(&drawn);
    EXPECT_EQ(differingPixels(drawn, plainLanes(timeline, lanes.size(), background, now)), 0) << "from tiles";
    const int tiles = timeline.laneTiles().made();
    EXPECT_EQ(tiles, 2 * timeline.scene().laneCount()) << "two columns of tiles";

    timeline.setHoveredToolId(u"long"_qs);
    lanes.render(&drawn);
    EXPECT_EQ(differingPixels(drawn, plainLanes(timeline, lanes.size(), background, now)), 0) << "hovering";

    // Moving on repaints only what the two hovers touch; the rest stays as drawn.
    const QRegion changed = QRegion(timeline.scene().hoverDamage(*timeline.scene().indexOf(u"long"_qs))) +
                            timeline.scene().hoverDamage(*timeline.scene().indexOf(u"over"_qs));
    timeline.setHoveredToolId(u"over"_qs);
    lanes.render(&drawn, changed.boundingRect().topLeft(), changed);
    EXPECT_EQ(differingPixels(drawn, plainLanes(timeline, lanes.size(), background, now)), 0)
        << "hover moved";

    timeline.setHoveredToolId(std::nullopt);
    lanes.render(&drawn);
    EXPECT_EQ(differingPixels(drawn, plainLanes(timeline, lanes.size(), background, now)), 0) << "hover left";

    EXPECT_EQ(timeline.evaluations(), packs) << "hovering and painting never pack the lanes";
    EXPECT_EQ(timeline.scene().placements(), placements) << "nor place the bars";
    EXPECT_EQ(timeline.laneTiles().made(), tiles) << "nor draw the tiles again";
}

TEST_F(AgentTimelineViewTest, LanesScrolledIntoViewAfterAChangeDrawWhatAPlainDrawingDoes) {
    AgentTimelineView timeline(theme, viewModel, harness.clock, {});
    // Too small for the lanes either way, so scrolling brings lanes and a
    // second column of tiles into view.
    timeline.resize(420, 230);
    viewModel.setActiveToolCalls(mixedRun());
    for (int i = 0; i < 8; ++i) {
        timeline.zoomIn();
    }
    // Lays the hidden view out, at no less than the summary's width.
    QImage shown(timeline.size(), QImage::Format_ARGB32_Premultiplied);
    timeline.render(&shown);
    shown = QImage(timeline.size(), QImage::Format_ARGB32_Premultiplied);
    QWidget& lanes = *timeline.lanesArea().widget();
    const QWidget& viewport = *timeline.lanesArea().viewport();
    QScrollBar& sideways = *timeline.lanesArea().horizontalScrollBar();
    QScrollBar& down = *timeline.lanesArea().verticalScrollBar();
    ASSERT_GT(lanes.height(), viewport.height());
    ASSERT_GT(lanes.width(), AgentTimelineLaneTiles::kTileWidth + viewport.width() / 2);
    const QColor background = MessageRowStyle::resolve(theme.palette().bgDark(), lanes);
    const Date now = harness.clock.now();
    // The calls change; nothing of the new bars is shown yet.
    timeline.evaluate();

    struct Step {
        const char* what;
        std::optional<QString> hovered;
        double across;
        double downwards;
    };
    const Step steps[] = {
        {"the first paint after the change", std::nullopt, 0, 0},
        {"scrolled to lanes never shown, onto a hovered bar", u"git"_qs, 1, 1},
        {"back to lanes shown once", std::nullopt, 0, 0},
        {"half way, across the seam", u"long"_qs, 0.5, 0.5},
        {"the same again, now from tiles", u"long"_qs, 0.5, 0.5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        timeline.setHoveredToolId(step.hovered);
        sideways.setValue(static_cast<int>(sideways.maximum() * step.across));
        down.setValue(static_cast<int>(down.maximum() * step.downwards));
        shown.fill(Qt::transparent);
        timeline.render(&shown);
        // The part of the lanes the viewport shows, and where it shows it.
        const QRect visible = QRect(-lanes.pos(), viewport.size()).intersected(lanes.rect());
        const QPoint at = viewport.mapTo(&timeline, QPoint(0, 0));
        const QImage plain = plainLanes(timeline, lanes.size(), background, now);
        EXPECT_EQ(differingPixels(shown.copy(QRect(at, visible.size())), plain.copy(visible)), 0);
        if (&step == &steps[0]) {
            EXPECT_EQ(timeline.laneTiles().made(), 0) << "drawn straight, no tile made";
        }
    }
    EXPECT_GT(timeline.laneTiles().made(), 0) << "what showed again came from tiles";
}

TEST_F(AgentTimelineViewTest, TheRulerScrollsWithTheLanesOnTheirWholeWidth) {
    AgentTimelineView timeline(theme, viewModel, harness.clock, {});
    timeline.resize(500, 300);
    timeline.show();
    viewModel.setActiveToolCalls({call("a", 0, 10)});
    for (int i = 0; i < 8; ++i) {
        timeline.zoomIn();
    }
    EXPECT_EQ(timeline.zoomText(), u"300%"_qs);
    QCoreApplication::processEvents();
    QScrollBar* sideways = timeline.lanesArea().horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0);
    EXPECT_EQ(timeline.tickLabels().size(), Layout::tickCount(timeline.totalWidth()));
    EXPECT_EQ(timeline.tickLabels().constLast(), u"10.0s"_qs);
    sideways->setValue(sideways->maximum());
    EXPECT_EQ(timeline.rulerOffset(), sideways->maximum());
}

TEST_F(AgentTimelineViewTest, ATapShowsTheFirstAssistantMessageThatIssuedTheCall) {
    Conversation conversation = Conversation::make(u"Run"_qs);
    Message user = Message::make(Message::Role::user, u"go"_qs);
    user.toolCalls = QList<ToolCall>{{.id = u"t1"_qs, .name = u"read_file"_qs, .arguments = u"{}"_qs}};
    Message first = Message::make(Message::Role::assistant, u"first"_qs);
    first.toolCalls = QList<ToolCall>{{.id = u"t1"_qs, .name = u"read_file"_qs, .arguments = u"{}"_qs}};
    Message second = Message::make(Message::Role::assistant, u"second"_qs);
    second.toolCalls = first.toolCalls;
    conversation.messages = {user, first, second};
    EXPECT_EQ(Layout::messageForCall(conversation.messages, u"t1"_qs)->content, u"first"_qs);
    EXPECT_FALSE(Layout::messageForCall(conversation.messages, u"other"_qs));

    // Through the chat column's wiring: the tap goes back to the messages.
    viewModel.setConversations({conversation});
    viewModel.setCurrentConversation(conversation);
    ChatContentArea area(
        MessageListDependencies{
            .viewModel = viewModel, .theme = theme, .clock = harness.clock, .defaults = harness.defaults},
        state);
    state.setShowTimeline(true);
    ASSERT_EQ(area.content(), ChatContentArea::Content::timeline);
    auto* timeline = dynamic_cast<AgentTimelineView*>(area.page(ChatContentArea::Content::timeline));
    ASSERT_NE(timeline, nullptr);
    viewModel.setActiveToolCalls({call("t1", 0, 2)});
    timeline->tap(u"t1"_qs);
    EXPECT_FALSE(state.showTimeline());
    EXPECT_EQ(area.content(), ChatContentArea::Content::messageList);

    // Without a callback a tap does nothing.
    AgentTimelineView bare(theme, viewModel, harness.clock, {});
    bare.tap(u"t1"_qs);
}

TEST_F(AgentTimelineViewTest, Screenshot) {
    AgentTimelineView timeline(theme, viewModel, harness.clock, {});
    ToolCallStatus grep = call("g", 1, 4, Run::completed, u"search_files"_qs);
    grep.arguments = QStringLiteral(R"({"query":"TODO"})");
    viewModel.setActiveToolCalls({call("a", 0, 3), grep, call("b", 2, 6, Run::failed, u"run_command"_qs),
                                  call("c", 5, -1, Run::running, u"web_fetch"_qs),
                                  call("d", 6, -1, Run::running, u"git_status"_qs)});
    timeline.resize(760, 320);
    timeline.show();
    timeline.setHoveredToolId(u"g"_qs);
    QCoreApplication::processEvents();
    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_qs;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QImage picture = timeline.grab().toImage();
    EXPECT_GT(test::colourCount(picture), 2);
    // The failed call's bar is drawn apart from the completed one's, and both from the ground.
    const auto colourAt = [&](const QString& id) {
        const std::optional<QRectF> bar = timeline.barRect(id);
        EXPECT_TRUE(bar.has_value()) << id.toStdString();
        return bar ? picture.pixel((bar->center() * picture.devicePixelRatio()).toPoint()) : QRgb(0);
    };
    const QRgb failed = colourAt(u"b"_qs);
    const QRgb completed = colourAt(u"g"_qs);
    EXPECT_NE(failed, completed);
    EXPECT_NE(failed, picture.pixel(1, picture.height() - 2));
    EXPECT_NE(completed, picture.pixel(1, picture.height() - 2));
    EXPECT_TRUE(picture.save(folder + u"/agent_timeline.png"_qs));
}

} // namespace
} // namespace tolva
