#pragma once

#include "core/tool_call_status.h"
#include "os/clock.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace tolva {

class ChatViewState;
class MessageRowGlyph;
class ThemeManager;

// The tallies of a run's tool calls. Pending and cancelled calls count only in
// the total.
struct ToolRunCounts {
    int total = 0;
    int running = 0;
    int done = 0;
    int failed = 0;

    int finished() const { return done + failed; }
    // Of the total; 0 without calls.
    double finishedFraction() const { return total == 0 ? 0.0 : double(finished()) / total; }

    static ToolRunCounts of(const QList<ToolCallStatus>& calls);
    bool operator==(const ToolRunCounts&) const = default;
};

// The ring of the tools bar: a faint full circle and over it, from the top and
// clockwise, an arc of the finished share, red once a call has failed.
class ToolProgressRing final : public QWidget {
    Q_OBJECT

public:
    ToolProgressRing(ThemeManager& theme, QWidget* parent = nullptr);

    void setCounts(const ToolRunCounts& counts);
    double fraction() const { return counts_.finishedFraction(); }
    QColor arcColor() const;

    QSize sizeHint() const override { return QSize(24, 24); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    ToolRunCounts counts_;
};

// How the bar makes and refreshes the row of one call. The chat column hands
// in the live tool-call row; without one each call shows as a plain line.
struct ToolCallRowFactory {
    std::function<QWidget*(const ToolCallStatus& call, QWidget* parent)> make;
    // Optional: brings a row made earlier up to date with its call.
    std::function<void(QWidget* row, const ToolCallStatus& call)> update;

    static ToolCallRowFactory plain();
    // The live tool-call row, which shows the call's steps and elapsed time.
    static ToolCallRowFactory live(ThemeManager& theme, Clock& clock);
};

// The bar of the current run's tool calls, shown while there are any: with two
// or more, a header that counts them (total, running, done, failed) beside a
// progress ring and folds the rows away; one row per call, in the run's order,
// when there is a single call or the bar is expanded.
class RunningToolsBar final : public QWidget {
    Q_OBJECT

public:
    RunningToolsBar(ChatViewState& viewModel, ThemeManager& theme,
                    ToolCallRowFactory rows = ToolCallRowFactory::plain(), QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    // The owner keeps the choice for the window's life and hands it back here.
    void setExpanded(bool expanded);

    const ToolRunCounts& counts() const { return counts_; }
    QAbstractButton* header() const { return header_; }
    QLabel* toolCountLabel() const { return toolCount_; }
    // The count labels in the order running, done, failed.
    QLabel* runningLabel() const { return runningLabel_; }
    QLabel* doneLabel() const { return doneLabel_; }
    QLabel* failedLabel() const { return failedLabel_; }
    ToolProgressRing* ring() const { return ring_; }
    // The rows on screen, in order; empty while folded away.
    QList<QWidget*> visibleRows() const;

    // "Toggle tool calls detail, 3 tools, 1 running, 1 done".
    static QString accessibilityLabel(const ToolRunCounts& counts);

Q_SIGNALS:
    // The header was clicked; the new state.
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void layoutRows(const QList<ToolCallStatus>& calls);

    ChatViewState& viewModel_;
    ThemeManager& theme_;
    ToolCallRowFactory rowFactory_;
    bool expanded_ = false;
    ToolRunCounts counts_;
    QAbstractButton* header_;
    QLabel* toolCount_;
    QLabel* runningLabel_;
    QLabel* doneLabel_;
    QLabel* failedLabel_;
    QWidget* runningPart_;
    QWidget* donePart_;
    QWidget* failedPart_;
    MessageRowGlyph* chevron_;
    ToolProgressRing* ring_;
    QWidget* rowsHost_;
    QVBoxLayout* rowsLayout_;
    QList<QString> rowOrder_;
    QHash<QString, QWidget*> rows_;
};

} // namespace tolva
