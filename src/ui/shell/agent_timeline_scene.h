#pragma once

#include "core/tool_call_status.h"
#include "os/date.h"
#include "ui/shell/agent_timeline_layout.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <deque>
#include <optional>
#include <vector>

class QFontMetrics;

namespace tolva {

// The bars of the timeline's lanes, in the lanes' coordinates. They are made
// once per evaluation of the calls and placed again only when the width the
// range takes changes, so painting, hovering and hit testing read finished
// rectangles and texts instead of working them out from the calls each time.
class AgentTimelineScene {
public:
    static constexpr double kLaneHeight = 28;
    static constexpr double kLaneSpacing = 2;
    static constexpr double kBarHeight = 20;
    static constexpr double kHoveredBarHeight = 24;
    static constexpr double kHoveredScale = 1.05;
    static constexpr double kHorizontalPadding = 10;
    static constexpr double kVerticalPadding = 6;

    AgentTimelineScene() = default;
    // Bars point into the scene's own calls.
    AgentTimelineScene(const AgentTimelineScene&) = delete;
    AgentTimelineScene& operator=(const AgentTimelineScene&) = delete;

    // What the bars of one tool share.
    struct Tool {
        // The name as shown: "read file".
        QString name;
        AgentTimelineLayout::ToolCategory category;
    };

    struct Bar {
        // Into the calls the scene was built from, which it keeps.
        const ToolCallStatus* call = nullptr;
        const Tool* tool = nullptr;
        int lane = 0;
        // The frame at rest. A bar wide enough for a label shows the symbol
        // and the name elided to it.
        QRectF rest;
        bool labelled = false;
        QString label;
    };

    // The bars in drawing order, lane after lane; `lanes` holds positions in
    // `calls`.
    void build(const QList<ToolCallStatus>& calls, const QList<QList<qsizetype>>& lanes);
    // Positions for `totalWidth`; a running call ends at `now`.
    void place(const AgentTimelineLayout::TimeRange& range, double totalWidth, Date now,
               const QFontMetrics& labelMetrics);

    const std::vector<Bar>& bars() const { return bars_; }
    // The bars of running calls, whose ticks pulse.
    const std::vector<qsizetype>& running() const { return running_; }
    qsizetype laneCount() const { return static_cast<qsizetype>(lanes_.size()); }
    double placedWidth() const { return placedWidth_; }
    // How often the bars have been placed, for checking that hovering and
    // painting leave them alone.
    int placements() const { return placements_; }

    static double laneTop(qsizetype lane);
    // The first bar of the call.
    std::optional<qsizetype> indexOf(const QString& callId) const;
    // Hovered, the frame is taller; the drawn shape is also scaled.
    QRectF frame(qsizetype index, bool hovered) const;
    QRectF shape(qsizetype index, bool hovered) const;
    // Every pixel a change of the bar's hover can touch.
    QRect hoverDamage(qsizetype index) const;
    // The pulsing tick of a running bar at rest.
    QRectF tickArea(qsizetype index) const;
    // The bars whose ink meets `area`, in drawing order; `hovered` counts with
    // its hovered ink.
    std::vector<qsizetype> barsIn(const QRectF& area, std::optional<qsizetype> hovered) const;
    // The bar under `point`: the first lane's, within a lane the last drawn.
    std::optional<qsizetype> barAt(const QPointF& point, std::optional<qsizetype> hovered) const;

    // The name elided to a bar shape of `shapeWidth`.
    static QString label(const QString& name, double shapeWidth, const QFontMetrics& metrics);
    // The whole points the label of a bar shape of `shapeWidth` may take.
    static int labelWidth(double shapeWidth);

private:
    struct Lane {
        qsizetype first = 0;
        qsizetype count = 0;
        // The largest right edge of the lane's bars up to each one: bars are in
        // start order, so left edges only grow, but a long bar may reach past
        // later ones.
        std::vector<double> reach;
    };
    // Indexes of the lane's bars whose resting ink meets [left, right].
    void collect(const Lane& lane, double left, double right, std::vector<qsizetype>& into) const;

    // Shared with the caller's list, never changed, so the bars' pointers hold.
    QList<ToolCallStatus> calls_;
    // Grows at the end only, so the bars' pointers hold.
    std::deque<Tool> tools_;
    std::vector<Bar> bars_;
    std::vector<Lane> lanes_;
    std::vector<qsizetype> running_;
    QHash<QString, qsizetype> byId_;
    double placedWidth_ = 0;
    int placements_ = 0;
};

} // namespace tolva
