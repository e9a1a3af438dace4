#pragma once

#include "os/clock.h"

#include <QColor>
#include <QWidget>
#include <memory>

namespace tolva {

class ThemeManager;

// Three dots of which one at a time stands raised and opaque, the raised one
// stepping to the right every kStep while the dots are on screen. Each showing
// starts from dot 0; hiding stops the steps.
class ThinkingDots final : public QWidget {
    Q_OBJECT

public:
    static constexpr Clock::Duration kStep{400};
    static constexpr int kDotCount = 3;

    explicit ThinkingDots(const QColor& color, QWidget* parent = nullptr, Clock& clock = Clock::system());
    ~ThinkingDots() override;

    int activeIndex() const { return activeIndex_; }
    bool isStepping() const { return timer_ != nullptr; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleStep();

    QColor color_;
    Clock& clock_;
    int activeIndex_ = 0;
    std::unique_ptr<ClockTimer> timer_;
};

// The row the message list shows while a reply has been asked for and nothing
// has arrived: the assistant's face beside a small bubble of thinking dots and
// "Thinking…", kept at the leading side.
class EnhancedTypingIndicator final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kText = QStringLiteral("Thinking\u2026");

    explicit EnhancedTypingIndicator(ThemeManager& theme, QWidget* parent = nullptr,
                                     Clock& clock = Clock::system());

    ThinkingDots* dots() const { return dots_; }
    QWidget* bubble() const { return bubble_; }

    // What the message list decides from the view model: a run is loading with
    // no streamed text and no tool call yet.
    static bool shouldShow(bool isLoading, const QString& streamingContent, qsizetype activeToolCallCount);

private:
    ThinkingDots* dots_;
    QWidget* bubble_;
};

} // namespace tolva
