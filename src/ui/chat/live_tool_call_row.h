#pragma once

#include "core/tool_call_status.h"
#include "os/clock.h"
#include "os/date.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

namespace tolva {

class Transition;

class MessageRowGlyph;
class ThemeManager;

// One tool call of the running agent, while it runs and just after: the status
// badge, the tool's symbol and name, the elapsed time, the current step with its
// counter, a percentage bar for tools with several steps, and a short summary
// of the arguments. It has no timer of its own: the time shown is worked out
// whenever the call is handed in again.
class EnhancedToolCallRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr Clock::Duration kProgressAnimation = std::chrono::milliseconds(300);

    EnhancedToolCallRow(ToolCallStatus tool, ThemeManager& theme, Clock& clock = Clock::system(),
                        QWidget* parent = nullptr);
    ~EnhancedToolCallRow() override;

    const ToolCallStatus& tool() const { return tool_; }
    // Shows the call's new state in place; a changed progress glides there.
    void setTool(const ToolCallStatus& tool);
    // The value the percentage bar draws.
    double animatedProgress() const { return animatedProgress_; }

    static QColor statusColor(ToolCallStatus::ToolRunStatus status);
    // The badge's symbol key; the spinner while running.
    static QString statusSymbol(ToolCallStatus::ToolRunStatus status);
    // "< 1s", "42s", "1m 5s"; empty without a start time. A call that has not
    // ended is measured up to `now`.
    static QString elapsedTime(const ToolCallStatus& tool, Date now);
    // The symbol key of the tool, by exact name; "wrench.and.screwdriver" else.
    static QString toolIcon(const QString& name);
    // Blanks for underscores, each word capitalised and the rest lower case.
    static QString displayName(const QString& name);
    // "path: <file> • cmd: <program> • query: <first 30 characters>" from an
    // argument object; any other text comes back unchanged.
    static QString toolArgSummary(const QString& arguments);
    // "(3/5)" for a tool with two or more steps; none otherwise.
    static std::optional<QString> stepCounter(const ToolCallStatus& tool);
    // The integer part of the percentage, as "45%".
    static QString percentText(double progress);

    QLabel* nameLabel() const { return name_; }
    QLabel* elapsedLabel() const { return elapsed_; }
    // Null while the call reports no current step.
    QLabel* stepLabel() const;
    QLabel* stepCounterLabel() const;
    // Null when the bar is not shown.
    QWidget* progressBar() const;
    QLabel* percentLabel() const;
    // Null for empty arguments.
    QLabel* argumentsLabel() const { return arguments_; }
    MessageRowGlyph* badge() const { return badge_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class ProgressLine;

    void addArgumentsLabel();
    void refresh();
    void restyle();
    void animateProgress();

    ToolCallStatus tool_;
    ThemeManager& theme_;
    Clock& clock_;
    double animatedProgress_ = 0;
    bool shownOnce_ = false;
    Transition* progressAnimation_;

    MessageRowGlyph* badge_;
    MessageRowGlyph* icon_;
    QLabel* name_;
    QLabel* elapsed_;
    QWidget* stepRow_;
    QLabel* step_;
    QLabel* counter_;
    QWidget* barRow_;
    ProgressLine* bar_;
    QLabel* percent_;
    QLabel* arguments_ = nullptr;
};

} // namespace tolva
