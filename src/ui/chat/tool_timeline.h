#pragma once

#include "core/tool_call_status.h"
#include "os/clock.h"
#include "os/date.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace tolva {

class MessageRowButton;
class MessageRowGlyph;
class ThemeManager;

// What the user opened of a timeline entry: the full arguments, the result.
struct ToolTimelineOpenStates {
    bool fullArguments = false;
    bool result = false;
};

// One call of the tool timeline: a status dot on the rail that joins it to the
// next call, the tool's symbol and name, a duration pill, a status badge, the
// argument summary that opens to the pretty-printed arguments, a bar while it
// runs and a disclosure for its result. Its two open states last as long as
// the timeline shows the call's id.
class ToolTimelineEntry final : public QWidget {
    Q_OBJECT

public:
    static constexpr qsizetype kShortArguments = 60;
    static constexpr qsizetype kResultCharacters = 2000;

    using OpenStates = ToolTimelineOpenStates;

    ToolTimelineEntry(ToolCallStatus call, bool isLast, ThemeManager& theme, const Clock& clock,
                      OpenStates open = {}, QWidget* parent = nullptr);
    ~ToolTimelineEntry() override;

    const ToolCallStatus& call() const { return call_; }
    bool isLast() const { return isLast_; }
    void setCall(const ToolCallStatus& call, bool isLast);

    bool isExpanded() const { return isExpanded_; }
    bool showFullArgs() const { return showFullArgs_; }
    OpenStates openStates() const { return {.fullArguments = showFullArgs_, .result = isExpanded_}; }
    // What the argument button does: toggles the full form of long arguments.
    void toggleArguments();
    void toggleResult();

    // The first matching row of the tool-name table; "gearshape" when none does.
    static QString toolIcon(const QString& name);
    // "read_file" gives "Read File".
    static QString displayName(const QString& name);
    // None without a start or under 0.1 s; "234ms", "12.3s", "2m 5s".
    static std::optional<QString> formattedDuration(const ToolCallStatus& call, Date now);
    static QString argsSummary(const QString& arguments);
    // The arguments as sorted, indented JSON; the text itself when it is not an
    // object or array.
    static QString prettyArgs(const QString& arguments);
    // "Queued", the current step or "Running", "Done", "Failed", "Cancelled".
    static QString badgeText(const ToolCallStatus& call);
    static QColor statusColor(ToolCallStatus::ToolRunStatus status, const ThemeManager& theme);

    QLabel& nameLabel() const { return *name_; }
    // Null while no pill is shown.
    QLabel* durationLabel() const { return duration_; }
    QLabel& badgeLabel() const { return *badge_; }
    MessageRowButton* argumentsButton() const { return arguments_; }
    // The text the argument button shows, before any eliding.
    QString shownArguments() const;
    bool showsChevron() const;
    bool showsProgressBar() const;
    MessageRowButton* resultButton() const { return resultButton_; }
    // The result text while expanded; none otherwise.
    std::optional<QString> shownResult() const;
    // Whether a line joins this call's dot to the next call's.
    bool railHasLine() const;
    int bodyBottomPadding() const;

private:
    class Rail;
    void rebuild();
    // What the run changes: rail, colours, pill, badge, bar and result.
    void showRun();
    void showResultSection();

    ToolCallStatus call_;
    bool isLast_ = false;
    ThemeManager& theme_;
    const Clock& clock_;
    bool isExpanded_;
    bool showFullArgs_;
    Rail* rail_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QHBoxLayout* header_ = nullptr;
    QHBoxLayout* badgeRow_ = nullptr;
    MessageRowGlyph* icon_ = nullptr;
    MessageRowGlyph* spinner_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* duration_ = nullptr;
    QLabel* badge_ = nullptr;
    MessageRowButton* arguments_ = nullptr;
    QLabel* argumentsText_ = nullptr;
    QProgressBar* progress_ = nullptr;
    MessageRowButton* resultButton_ = nullptr;
    QWidget* resultArea_ = nullptr;
    QLabel* result_ = nullptr;
    // The result the result section was built for.
    std::optional<QString> shownResultOf_;
};

// The tool calls of an agent run as a vertical timeline, under a "Step n of m"
// header while both numbers are known. Entries follow their call by id. Only
// the entries near the part of the view its parent shows are built (all of
// them in a view without a parent): a turn of a thousand calls makes what is
// in sight, and the rest stand in with the height they were measured with, or
// the height of a built entry of their kind, until the view is scrolled to
// them. A call's open states outlive its entry while the view shows its id.
class ToolTimelineView final : public QWidget {
    Q_OBJECT

public:
    ToolTimelineView(ThemeManager& theme, const Clock& clock, QWidget* parent = nullptr);
    ~ToolTimelineView() override;

    void setCalls(const QList<ToolCallStatus>& calls, std::optional<int> agentStep,
                  std::optional<int> agentStepMax);

    // None while the header is hidden.
    static std::optional<QString> stepText(std::optional<int> agentStep, std::optional<int> agentStepMax);

    // One for each call, in call order; null where the call's entry is not built.
    const QList<ToolTimelineEntry*>& entries() const { return entries_; }
    qsizetype builtEntryCount() const;
    QWidget& header() const { return *header_; }
    QLabel& stepLabel() const { return *step_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Slot;
    // Measures the built entries, builds those near the shown part and drops
    // those far from it, and places them.
    void layoutEntries();
    void watchParent();
    int entryWidth(int width) const;
    int entriesTop() const;
    void measureBuiltEntries(int width);
    void computeTops();
    // The part of the parent's area the view lies in, in the view's own
    // coordinates, whether or not the two meet.
    QRect shownPart() const;
    // Whether an entry was built.
    bool updateBuiltEntries(int width);
    void buildEntry(qsizetype index, int width);
    void dropEntry(qsizetype index);
    int estimatedHeight(const Slot& slot) const;
    int measure(ToolTimelineEntry& entry, int width) const;

    ThemeManager& theme_;
    const Clock& clock_;
    QWidget* header_ = nullptr;
    QLabel* step_ = nullptr;
    QList<ToolTimelineEntry*> entries_;
    std::vector<Slot> slots_;
    std::vector<int> tops_;
    // The height last measured for each kind of entry.
    QHash<int, int> heightOfKind_;
    // The open states of calls whose entries were dropped.
    QHash<QString, ToolTimelineEntry::OpenStates> openStates_;
    QPointer<QWidget> watchedParent_;
    int reportedHeight_ = -1;
    bool layingOut_ = false;
    bool layoutAgain_ = false;
};

} // namespace tolva
