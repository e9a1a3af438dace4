#pragma once

#include "core/conversation.h"
#include "core/tool_call_status.h"
#include "os/date.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace tolva {

// The arithmetic of the agent timeline, apart from its widgets: the time range
// of a run, the packing of its calls into lanes, the positions of bars and
// ticks, and the texts of the summary and the tooltip.
namespace AgentTimelineLayout {

inline constexpr double kMinimumSpan = 0.1;
inline constexpr double kMinimumBarWidth = 4;
inline constexpr double kLabelWidth = 60;
inline constexpr double kMinimumContainerWidth = 400;
inline constexpr double kMinimumScale = 0.5;
inline constexpr double kMaximumScale = 3.0;
inline constexpr double kScaleStep = 0.25;

struct TimeRange {
    Date start;
    Date end;
    // At least kMinimumSpan seconds.
    double span() const;
};

// From the earliest start to the latest end, a running call ending now.
TimeRange timeRange(const QList<ToolCallStatus>& calls, Date now);

// Calls in start order on the first lane whose last call has ended by their
// start. A running call ends now here, so calls running side by side get lanes
// of their own. Calls without a start time belong to no lane.
QList<QList<ToolCallStatus>> lanes(const QList<ToolCallStatus>& calls, Date now);
// The same lanes as positions in `calls`, so a caller need not copy the calls.
QList<QList<qsizetype>> laneIndexes(const QList<ToolCallStatus>& calls, Date now);

// The width the whole range takes: the container's (at least 400) times the zoom.
double totalWidth(double containerWidth, double scale);
// The lanes' content is at least this wide.
double minimumContentWidth(double scale);

struct Bar {
    double x = 0;
    double width = 0;
    // Wide enough for the symbol and name.
    bool labelled = false;
};
// None for a call without a start time. A running call ends now, any other
// call without an end 0.1 s after its start.
std::optional<Bar> bar(const ToolCallStatus& call, const TimeRange& range, double totalWidth, Date now);

// At least 5, one for every 80 points.
int tickCount(double totalWidth);

double zoomedIn(double scale);
double zoomedOut(double scale);
// "150%".
QString zoomText(double scale);

struct ToolCategory {
    QString name;
    QColor color;
    QString symbol;
};
// By the first group of keywords found in the lowercased name.
ToolCategory toolCategory(QStringView toolName);

// "250ms", "12.3s", "2m 5s"; empty for a value not finite or too large to count.
QString formatDuration(double seconds);

// The last component of "path", else the first 40 characters of "command",
// else of "query"; a key whose value is not text counts as absent. None for
// arguments that are not a JSON object or hold none of the three.
std::optional<QString> toolArgPreview(const QString& arguments);

// "read file" for "read_file".
QString displayName(const QString& toolName);

struct Status {
    QString symbol;
    QString word;
};
Status status(ToolCallStatus::ToolRunStatus status);

// The first assistant message that issued the call.
std::optional<Message> messageForCall(const QList<Message>& messages, const QString& callId);

struct Counts {
    int calls = 0;
    int completed = 0;
    int running = 0;
    int failed = 0;
};
Counts counts(const QList<ToolCallStatus>& calls);

} // namespace AgentTimelineLayout

} // namespace tolva
