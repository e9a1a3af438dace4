#pragma once

#include "os/clock.h"
#include "ui/chat/streaming_cursor_view.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;

namespace tolva {

class MessageRowGlyph;
class ThemeManager;

// Three accent dots that swell and fade in a wave from left to right while shown.
class ThinkingDotsView final : public QWidget {
public:
    explicit ThinkingDotsView(ThemeManager& theme, Clock& clock = Clock::system(), QWidget* parent = nullptr);

    // Dot `index`'s scale (0.7 to 1.2) and opacity (0.25 to 1) now.
    double scaleOf(int index) const;
    double opacityOf(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    ShownAnimation animation_;
};

// The model's thinking inside the streaming row: a header of dots, "Thinking",
// a shimmering ellipsis while it goes on, the time spent and a chevron; a click
// opens the whole text below. The count ticks every half second while thinking
// is active and keeps its last value when it ends.
class ThinkingIndicatorView final : public QWidget {
    Q_OBJECT

public:
    static constexpr Clock::Duration kTick{500};
    static constexpr int kMaximumPanelHeight = 200;

    ThinkingIndicatorView(ThemeManager& theme, const QString& thinkingText, bool isActive,
                          Clock& clock = Clock::system(), QWidget* parent = nullptr);
    ~ThinkingIndicatorView() override;

    void setThinkingText(const QString& text);
    // Ending collapses the panel and freezes the count; starting again counts
    // afresh from now, unless a span says when the thinking began.
    void setActive(bool active);
    // The thinking shown began at `start` and, unless it goes on, ended at
    // `end` (the clock's monotonic time): the count reads that span, however
    // late the view came and whatever it missed.
    void setSpan(Clock::Duration start, std::optional<Clock::Duration> end);
    void toggle();

    bool isActive() const { return isActive_; }
    bool isExpanded() const { return isExpanded_; }
    double elapsed() const { return elapsed_; }
    QString formattedElapsed() const;
    QLabel& elapsedLabel() const { return *elapsedLabel_; }
    QWidget& ellipsis() const { return *ellipsis_; }
    QScrollArea& panel() const { return *panel_; }
    MessageRowGlyph& chevron() const { return *chevron_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void startTimer();
    void tick();
    void refresh();

    ThemeManager& theme_;
    Clock& clock_;
    QString thinkingText_;
    bool isActive_;
    bool isExpanded_ = false;
    bool shownOnce_ = false;
    bool spanGiven_ = false;
    double elapsed_ = 0;
    Clock::Duration startTime_;
    std::optional<Clock::Duration> endTime_;
    std::unique_ptr<ClockTimer> timer_;

    QWidget* header_;
    QLabel* elapsedLabel_;
    QWidget* ellipsis_;
    MessageRowGlyph* chevron_;
    QScrollArea* panel_;
    QLabel* panelText_;
};

} // namespace tolva
