/*
 * Computes the timeline's geometry and texts from plain values, keeping no state between calls.
 * The time range gives the scale, the lane packing picks a row for each started call, and the bar
 * arithmetic turns a call's times into a position within that range. The current time is always
 * passed in: use the same one for range, lanes and bars of one drawing, or a running call's bar
 * will not end where the range does. The rest picks categories and shortens texts for display.
 */
#include "ui/shell/agent_timeline_layout.h"

#include "core/graphemes.h"
#include "ui/chat/message_row_style.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <queue>
#include <vector>

namespace tolva::AgentTimelineLayout {

namespace {

using Run = ToolCallStatus::ToolRunStatus;

constexpr qsizetype kPreviewLength = 40;

// Past this a duration is no run's and its count would not fit an integer.
constexpr double kLongestDuration = 1e9;

std::optional<QString> textAt(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

// Positions are divided by this, so calls that all start and end at one moment must not give zero.
double TimeRange::span() const {
    return std::max(end.secondsSince(start), kMinimumSpan);
}

// Start and end are sought separately, since the earliest call need not be the last to finish.
// Without a known start or end, that side is the current time, so an empty list gives an empty
// range at now.
TimeRange timeRange(const QList<ToolCallStatus>& calls, Date now) {
    std::optional<Date> start;
    std::optional<Date> end;
    for (const ToolCallStatus& call : calls) {
        if (call.startTime && (!start || *call.startTime < *start)) {
            start = call.startTime;
        }
        if (call.endTime && (!end || *call.endTime > *end)) {
            end = call.endTime;
        }
        // Now only extends the range: an end already recorded later than now stays.
        if (call.status == Run::running && (!end || now > *end)) {
            end = now;
        }
    }
    return {.start = start.value_or(now), .end = end.value_or(now)};
}

// Calls A from 0 to 4, B from 1 to 2 and C from 3 to 5 take lanes 0, 1 and 1: at 3 lane 1 has been
// freed while A still holds lane 0.
QList<QList<qsizetype>> laneIndexes(const QList<ToolCallStatus>& calls, Date now) {
    std::vector<qsizetype> order;
    order.reserve(static_cast<std::size_t>(calls.size()));
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (calls[i].startTime) {
            order.push_back(i);
        }
    }
    // Stable, so calls with equal starts keep their list order and do not swap lanes between
    // paints.
    std::ranges::stable_sort(
        order, [&](qsizetype a, qsizetype b) { return *calls[a].startTime < *calls[b].startTime; });

    // Starts only grow, so a lane free at one start stays free for every later
    // one until a call that ends later lands on it. The free lanes wait by
    // index, the busy ones by the end that frees them; a call takes the lowest
    // free index, which is the first free lane in order.
    QList<QList<qsizetype>> result;
    // The latest end seen on each lane, indexed like the result, so both must grow together.
    std::vector<std::optional<Date>> laneEnds;
    std::priority_queue<qsizetype, std::vector<qsizetype>, std::greater<>> free;
    using Busy = std::pair<Date, qsizetype>;
    // Ordered by the earliest end first, as the default order would put the latest on top and the
    // loop below would stop too soon.
    std::priority_queue<Busy, std::vector<Busy>, std::greater<>> busy;
    for (const qsizetype index : order) {
        const ToolCallStatus& call = calls[index];
        const Date start = *call.startTime;
        // With "<=", a call that starts exactly when another ends follows it on the same lane.
        while (!busy.empty() && busy.top().first <= start) {
            free.push(busy.top().second);
            busy.pop();
        }
        qsizetype lane = 0;
        if (free.empty()) {
            lane = result.size();
            result.append(QList<qsizetype>());
            laneEnds.emplace_back();
        } else {
            lane = free.top();
            free.pop();
        }
        result[lane].append(index);
        std::optional<Date> end = call.endTime;
        if (!end && call.status == Run::running) {
            // A start later than now must not give an end before the start.
            end = std::max(now, start);
        }
        std::optional<Date>& laneEnd = laneEnds[static_cast<std::size_t>(lane)];
        if (end && (!laneEnd || *end > *laneEnd)) {
            laneEnd = end;
        }
        // A lane is in exactly one of the two queues after each call. A call that has no end and
        // is not running, or that ends at its own start, leaves its lane free for the next.
        if (laneEnd && *laneEnd > start) {
            busy.emplace(*laneEnd, lane);
        } else {
            free.push(lane);
        }
    }
    return result;
}

QList<QList<ToolCallStatus>> lanes(const QList<ToolCallStatus>& calls, Date now) {
    QList<QList<ToolCallStatus>> result;
    for (const QList<qsizetype>& lane : laneIndexes(calls, now)) {
        QList<ToolCallStatus>& row = result.emplace_back();
        row.reserve(lane.size());
        for (const qsizetype index : lane) {
            row.append(calls[index]);
        }
    }
    return result;
}

// The minimum applies before the zoom: a container of 300 at 1.5 gives 400 * 1.5 = 600.
double totalWidth(double containerWidth, double scale) {
    return std::max(containerWidth, kMinimumContainerWidth) * scale;
}

// At zoom 0.5 the 300 is raised to 400; at 2 the result is 1200.
double minimumContentWidth(double scale) {
    return std::max(kMinimumContainerWidth, scale * 600);
}

// In a range of 10 s drawn 800 wide, a call from second 2 to 4 gets x 160 and width 160, and so a
// label.
std::optional<Bar> bar(const ToolCallStatus& call, const TimeRange& range, double width, Date now) {
    if (!call.startTime) {
        return std::nullopt;
    }
    const Date start = *call.startTime;
    const Date end = call.endTime                  ? *call.endTime
                     : call.status == Run::running ? now
                                                   : start.addingSeconds(kMinimumSpan);
    const double span = range.span();
    Bar result;
    result.x = start.secondsSince(range.start) / span * width;
    // A call of 0.01 s in that range would be 0.8 wide and is drawn 4 wide, so a bar near the end
    // can pass the range's right edge. A negative length is raised the same way.
    result.width = std::max(end.secondsSince(start) / span * width, kMinimumBarWidth);
    result.labelled = result.width > kLabelWidth;
    return result;
}

int tickCount(double width) {
    // Clamped before the cast, since converting a double beyond int's range is undefined. A width
    // of 800 gives 10 ticks, 200 gives 2 and so 5, and an infinite one also 5.
    const double perTick = std::isfinite(width) ? std::clamp(width / 80, 0.0, 10'000.0) : 0.0;
    return std::max(5, static_cast<int>(perTick));
}

// Steps of 0.25 are exact in binary, so zooming in and back out returns to the same value and the
// limits are met exactly.
double zoomedIn(double scale) {
    return std::min(scale + kScaleStep, kMaximumScale);
}

double zoomedOut(double scale) {
    return std::max(scale - kScaleStep, kMinimumScale);
}

QString zoomText(double scale) {
    return QString::number(static_cast<int>(std::clamp(scale, 0.0, 100.0) * 100)) + u'%';
}

// Keywords match anywhere in the name and the order of the groups decides: "web_search" is Search,
// not Network, and "git_read_file" is File because of "read". Moving a group or adding a short
// word can recolour other tools.
ToolCategory toolCategory(QStringView toolName) {
    struct Group {
        std::initializer_list<QStringView> keywords;
        QStringView name;
        QStringView symbol;
        float red;
        float green;
        float blue;
    };
    static const std::array<Group, 7> groups{{
        {{u"read", u"write", u"edit", u"create", u"delete", u"file", u"append", u"list_directory", u"tree"},
         u"File",
         u"doc.text",
         0.24F,
         0.53F,
         0.98F},
        {{u"command", u"run", u"shell", u"kill", u"system_run"}, u"Shell", u"terminal", 0.22F, 0.78F, 0.49F},
        {{u"git"}, u"Git", u"arrow.triangle.branch", 1.0F, 0.58F, 0.2F},
        {{u"search", u"grep", u"find"}, u"Search", u"magnifyingglass", 0.22F, 0.71F, 0.71F},
        {{u"web", u"url", u"fetch", u"download"}, u"Network", u"globe", 0.56F, 0.34F, 1.0F},
        {{u"screen", u"window", u"camera"}, u"UI", u"macwindow", 0.94F, 0.33F, 0.54F},
        {{u"test"}, u"Test", u"checkmark.circle", 0.22F, 0.88F, 0.6F},
    }};
    const QString lowered = toolName.toString().toLower();
    for (const Group& group : groups) {
        if (std::ranges::any_of(group.keywords, [&](QStringView word) { return lowered.contains(word); })) {
            return {group.name.toString(), QColor::fromRgbF(group.red, group.green, group.blue),
                    group.symbol.toString()};
        }
    }
    return {QStringLiteral("Tool"), QColor::fromRgbF(0.55F, 0.55F, 0.65F), QStringLiteral("wrench")};
}

QString formatDuration(double seconds) {
    if (!std::isfinite(seconds) || std::abs(seconds) > kLongestDuration) {
        return {};
    }
    // Cutting instead of rounding keeps 0.9996 s at "999ms" rather than "1000ms". Negative values
    // end up here as well.
    if (seconds < 1) {
        return QString::number(static_cast<qint64>(seconds * 1000)) + QStringLiteral("ms");
    }
    if (seconds < 60) {
        return QString::asprintf("%.1fs", seconds);
    }
    // Fractions are dropped: 125.7 becomes 125, then 2 minutes and 5 seconds.
    const auto whole = static_cast<qint64>(seconds);
    return QString::number(whole / 60) + QStringLiteral("m ") + QString::number(whole % 60) + u's';
}

std::optional<QString> toolArgPreview(const QString& arguments) {
    const QJsonDocument document = QJsonDocument::fromJson(arguments.toUtf8());
    // Text that does not parse gives a null document, which is no object either, so half-received
    // arguments simply have no preview.
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // An empty text still counts as found and ends the search, so a "command" beside an empty
    // "path" is not shown.
    if (const std::optional<QString> path = textAt(object, QLatin1StringView("path"))) {
        return MessageRowText::lastPathComponent(*path);
    }
    for (const QLatin1StringView key : {QLatin1StringView("command"), QLatin1StringView("query")}) {
        if (const std::optional<QString> text = textAt(object, key)) {
            return Graphemes::prefix(*text, kPreviewLength);
        }
    }
    return std::nullopt;
}

QString displayName(const QString& toolName) {
    // The replacement works in place, so it needs a copy of the caller's name.
    QString name = toolName;
    return name.replace(u'_', u' ');
}

Status status(ToolCallStatus::ToolRunStatus status) {
    // Without a default case, a compiler that checks switches can point out a status added later;
    // until it is handled here, it gets empty texts.
    switch (status) {
    case Run::pending:
        return {QStringLiteral("circle"), QStringLiteral("Pending")};
    case Run::running:
        return {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Running")};
    case Run::completed:
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Done")};
    case Run::failed:
        return {QStringLiteral("xmark.circle.fill"), QStringLiteral("Failed")};
    case Run::cancelled:
        return {QStringLiteral("slash.circle"), QStringLiteral("Cancelled")};
    }
    return {};
}

// Returns a copy of the message, so the result stays valid when the list changes.
std::optional<Message> messageForCall(const QList<Message>& messages, const QString& callId) {
    for (const Message& message : messages) {
        if (message.role != Message::Role::assistant || !message.toolCalls) {
            continue;
        }
        if (std::ranges::any_of(*message.toolCalls,
                                [&](const ToolCall& call) { return call.id == callId; })) {
            return message;
        }
    }
    return std::nullopt;
}

// Pending and cancelled calls count only in the total, so the other three need not add up to it: 5
// calls may be 2 completed, 1 running, 1 failed and 1 cancelled.
Counts counts(const QList<ToolCallStatus>& calls) {
    Counts result;
    result.calls = static_cast<int>(calls.size());
    for (const ToolCallStatus& call : calls) {
        result.completed += call.status == Run::completed ? 1 : 0;
        result.running += call.status == Run::running ? 1 : 0;
        result.failed += call.status == Run::failed ? 1 : 0;
    }
    return result;
}

} // namespace tolva::AgentTimelineLayout
