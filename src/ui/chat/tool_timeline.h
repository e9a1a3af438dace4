#pragma once

#include "core/tool_call_status.h"
#include "os/clock.h"
#include "os/date.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace tolva {

class MessageRowButton;
class MessageRowGlyph;
class ThemeManager;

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

    ToolTimelineEntry(ToolCallStatus call, bool isLast, ThemeManager& theme, const Clock& clock,
                      QWidget* parent = nullptr);
    ~ToolTimelineEntry() override;

    const ToolCallStatus& call() const { return call_; }
    bool isLast() const { return isLast_; }
    void setCall(const ToolCallStatus& call, bool isLast);

    bool isExpanded() const { return isExpanded_; }
    bool showFullArgs() const { return showFullArgs_; }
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
    bool isExpanded_ = false;
    bool showFullArgs_ = false;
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
// header while both numbers are known. Entries follow their call by id.
class ToolTimelineView final : public QWidget {
    Q_OBJECT

public:
    ToolTimelineView(ThemeManager& theme, const Clock& clock, QWidget* parent = nullptr);

    void setCalls(const QList<ToolCallStatus>& calls, std::optional<int> agentStep,
                  std::optional<int> agentStepMax);

    // None while the header is hidden.
    static std::optional<QString> stepText(std::optional<int> agentStep, std::optional<int> agentStepMax);

    const QList<ToolTimelineEntry*>& entries() const { return entries_; }
    QWidget& header() const { return *header_; }
    QLabel& stepLabel() const { return *step_; }

private:
    ThemeManager& theme_;
    const Clock& clock_;
    QWidget* header_ = nullptr;
    QLabel* step_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QList<ToolTimelineEntry*> entries_;
};

} // namespace tolva
