/*
 * Turns tool calls and their lane packing into rectangles and elided labels, then answers which
 * bars lie in an area or under a point. build makes the bars and the id lookup; place has to
 * follow it, since it fills in the rectangles and each lane's reach that the area queries search.
 * Hover is not stored here: callers pass the hovered index, and frame and shape derive the larger
 * rectangles from the resting one.
 */
#include "ui/shell/agent_timeline_scene.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tolva {

namespace Layout = AgentTimelineLayout;

namespace {

// A failed bar's stroke and the antialiased edges reach this far past a frame.
constexpr double kInkMargin = 2;
// The label leaves this much of the shape to the symbol and the padding.
constexpr double kLabelInset = 20;

// Unlike QRectF::intersects, a point or a line meets what it touches.
bool meets(const QRectF& a, const QRectF& b) {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

} // namespace

void AgentTimelineScene::build(const QList<ToolCallStatus>& calls, const QList<QList<qsizetype>>& lanes) {
    calls_ = calls;
    tools_.clear();
    bars_.clear();
    lanes_.clear();
    running_.clear();
    byId_.clear();
    placedWidth_ = 0;
    bars_.reserve(static_cast<std::size_t>(calls_.size()));
    // Runs call the same few tools over and over.
    QHash<QString, const Tool*> tools;
    for (qsizetype lane = 0; lane < lanes.size(); ++lane) {
        lanes_.push_back(
            Lane{.first = static_cast<qsizetype>(bars_.size()), .count = lanes[lane].size(), .reach = {}});
        for (const qsizetype index : lanes[lane]) {
            // The non-const operator[] would detach the list from the caller's and copy every
            // call.
            const ToolCallStatus& call = std::as_const(calls_)[index];
            const Tool*& tool = tools[call.name];
            if (!tool) {
                tool = &tools_.emplace_back(Tool{.name = Layout::displayName(call.name),
                                                 .category = Layout::toolCategory(call.name)});
            }
            // The bar is not added yet, so the current size is the index it will get.
            if (call.status == ToolCallStatus::ToolRunStatus::running) {
                running_.push_back(static_cast<qsizetype>(bars_.size()));
            }
            bars_.push_back(Bar{.call = &call,
                                .tool = tool,
                                .lane = static_cast<int>(lane),
                                .rest = {},
                                .labelled = false,
                                .label = {}});
        }
    }
    // A repeated id names its first bar, as a lookup in drawing order would:
    // going backwards, the first bar is written last.
    byId_.reserve(static_cast<qsizetype>(bars_.size()));
    for (auto i = static_cast<qsizetype>(bars_.size()) - 1; i >= 0; --i) {
        byId_.insert(bars_[static_cast<std::size_t>(i)].call->id, i);
    }
}

// Fills in what build left empty, lane by lane, with reach as a running maximum: right edges 50,
// 200 and 90 give 50, 200 and 200. That keeps reach sorted for the binary search in collect even
// where a short bar ends before an earlier long one.
void AgentTimelineScene::place(const Layout::TimeRange& range, double totalWidth, Date now,
                               const QFontMetrics& labelMetrics) {
    // Eliding measures the text, and bars of one tool and width share a label.
    QHash<std::pair<QString, int>, QString> labels;
    for (Lane& lane : lanes_) {
        lane.reach.clear();
        lane.reach.reserve(static_cast<std::size_t>(lane.count));
        double reach = -std::numeric_limits<double>::infinity();
        for (qsizetype i = lane.first; i < lane.first + lane.count; ++i) {
            Bar& bar = bars_[static_cast<std::size_t>(i)];
            // Every call on a lane has a start, so it has a bar.
            const Layout::Bar placed = Layout::bar(*bar.call, range, totalWidth, now).value_or(Layout::Bar{});
            // Centres the bar in its row: 6 + 4 = 10 for lane 0, 6 + 30 + 4 = 40 for lane 1.
            const double top = laneTop(bar.lane) + (kLaneHeight - kBarHeight) / 2;
            bar.rest = QRectF(kHorizontalPadding + placed.x, top, placed.width, kBarHeight);
            bar.labelled = placed.labelled;
            bar.label.clear();
            if (placed.labelled) {
                // Keyed by whole points, as eliding is: widths 80.2 and 80.9 both leave 60 and
                // share one text.
                const std::pair key(bar.tool->name, labelWidth(placed.width));
                auto found = labels.constFind(key);
                if (found == labels.cend()) {
                    found = labels.insert(key, label(bar.tool->name, placed.width, labelMetrics));
                }
                bar.label = *found;
            }
            reach = std::max(reach, bar.rest.right());
            lane.reach.push_back(reach);
        }
    }
    placedWidth_ = totalWidth;
    ++placements_;
}

double AgentTimelineScene::laneTop(qsizetype lane) {
    return kVerticalPadding + static_cast<double>(lane) * (kLaneHeight + kLaneSpacing);
}

std::optional<qsizetype> AgentTimelineScene::indexOf(const QString& callId) const {
    const auto found = byId_.constFind(callId);
    return found == byId_.cend() ? std::nullopt : std::optional(*found);
}

QRectF AgentTimelineScene::frame(qsizetype index, bool hovered) const {
    QRectF frame = bars_[static_cast<std::size_t>(index)].rest;
    if (hovered) {
        frame.adjust(0, -(kHoveredBarHeight - kBarHeight) / 2, 0, (kHoveredBarHeight - kBarHeight) / 2);
    }
    return frame;
}

QRectF AgentTimelineScene::shape(qsizetype index, bool hovered) const {
    QRectF shape = frame(index, hovered);
    if (hovered) {
        const QPointF centre = shape.center();
        // setSize keeps the top left corner, so the centre is restored to let the bar grow evenly:
        // 100 by 24 becomes 105 by 25.2.
        shape.setSize(shape.size() * kHoveredScale);
        shape.moveCenter(centre);
    }
    return shape;
}

QRect AgentTimelineScene::hoverDamage(qsizetype index) const {
    const QRectF hovered = shape(index, true);
    // The glow under a hovered bar: two points down and two wider all round.
    const QRectF glow = hovered.translated(0, 2).adjusted(-2, -2, 2, 2);
    const QRectF ink = frame(index, false) | hovered | glow;
    return ink.adjusted(-kInkMargin, -kInkMargin, kInkMargin, kInkMargin).toAlignedRect();
}

QRectF AgentTimelineScene::tickArea(qsizetype index) const {
    const QRectF rest = frame(index, false);
    return QRectF(rest.right() - 5, rest.center().y() - 8, 3, 16)
        .adjusted(-kInkMargin, -kInkMargin, kInkMargin, kInkMargin);
}

void AgentTimelineScene::collect(const Lane& lane, double left, double right,
                                 std::vector<qsizetype>& into) const {
    const auto reachBegin = lane.reach.begin();
    // The first bar that reaches the area, then on while bars start before its end.
    auto it = std::lower_bound(reachBegin, lane.reach.end(), left - kInkMargin);
    // A bar past the search result can still end too early: with reach 50, 200, 200 and left 120
    // the search stops at the second bar, and the third, ending at 90, is dropped by the check on
    // its own right edge.
    for (auto i = static_cast<qsizetype>(it - reachBegin); i < lane.count; ++i) {
        const QRectF& rest = bars_[static_cast<std::size_t>(lane.first + i)].rest;
        if (rest.left() - kInkMargin > right) {
            break;
        }
        if (rest.right() + kInkMargin >= left) {
            into.push_back(lane.first + i);
        }
    }
}

std::vector<qsizetype> AgentTimelineScene::barsIn(const QRectF& area,
                                                  std::optional<qsizetype> hovered) const {
    std::vector<qsizetype> found;
    const double step = kLaneHeight + kLaneSpacing;
    // Resting ink stays inside its lane's row.
    const auto firstLane =
        static_cast<qsizetype>(std::max(0.0, std::floor((area.top() - kVerticalPadding) / step)));
    // A point at y 45 gives first lane 1, since 39 / 30 rounds down to 1, and the loop ends there,
    // as lane 2 starts at 66.
    for (qsizetype lane = firstLane; lane < laneCount() && laneTop(lane) < area.bottom(); ++lane) {
        collect(lanes_[static_cast<std::size_t>(lane)], area.left(), area.right(), found);
    }
    // Hovered ink leaves its row: on lane 0 it reaches down to 39, past lane 1's top at 36, so the
    // row search alone can miss it. found is in ascending order, which lower_bound needs and which
    // the insertion keeps, without listing the bar twice.
    if (hovered && meets(QRectF(hoverDamage(*hovered)), area)) {
        const auto at = std::lower_bound(found.begin(), found.end(), *hovered);
        if (at == found.end() || *at != *hovered) {
            found.insert(at, *hovered);
        }
    }
    return found;
}

std::optional<qsizetype> AgentTimelineScene::barAt(const QPointF& point,
                                                   std::optional<qsizetype> hovered) const {
    const QRectF probe(point, QSizeF(0, 0));
    const std::vector<qsizetype> near = barsIn(probe, hovered);
    std::optional<qsizetype> hit;
    int hitLane = 0;
    for (const qsizetype index : near) {
        const int lane = bars_[static_cast<std::size_t>(index)].lane;
        if (hit && lane != hitLane) {
            break;
        }
        // Tests the frame, without the scaling and glow of the drawn shape. The hovered frame is 2
        // points taller at top and bottom, so a hovered bar keeps the pointer a little beyond its
        // resting edge. A later hit in the same lane replaces the earlier, being drawn over it.
        if (frame(index, hovered == index).contains(point)) {
            hit = index;
            hitLane = lane;
        }
    }
    return hit;
}

// Drops the fraction: 119.7 gives 99. A shape narrower than 20 gives zero or less.
int AgentTimelineScene::labelWidth(double shapeWidth) {
    return static_cast<int>(shapeWidth - kLabelInset);
}

QString AgentTimelineScene::label(const QString& name, double shapeWidth, const QFontMetrics& metrics) {
    return metrics.elidedText(name, Qt::ElideRight, labelWidth(shapeWidth));
}

} // namespace tolva
