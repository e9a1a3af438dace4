#pragma once

#include "os/clock.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace tolva {

class ThemeManager;

// The launch animation: the face springs to size, its glow fades in, the eyes
// pop out one after the other, the frown draws itself and the name rises; then
// everything fades. finished() comes once, kFinish after the first showing
// (kReducedFinish with reduced motion, where the face is whole at once and only
// the fade moves), timed on the given clock. Whether to reduce motion is asked
// when the splash first needs it, at its first frame or when the shorter run
// ends, never while it is made or shown: the window maps without waiting for the
// desktop's answer.
class SplashScreenView final : public QWidget {
    Q_OBJECT

public:
    static constexpr Clock::Duration kStartDelay{50};
    static constexpr Clock::Duration kFinish{2100};
    static constexpr Clock::Duration kReducedFinish{1250};
    static constexpr double kFaceSize = 160;

    SplashScreenView(ThemeManager& theme, Clock& clock, std::function<bool()> reduceMotion,
                     QWidget* parent = nullptr);
    ~SplashScreenView() override;

    // Milliseconds into the animation, after the start delay; -1 before it.
    double elapsed() const { return elapsed_; }
    bool hasFinished() const { return finished_; }
    // Whether nothing of it shows any more: its fade has run its course.
    bool isClear() const;

Q_SIGNALS:
    void finished();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void start();
    void finish();
    bool reducesMotion();
    // The accent's wash over the whole view, drawn once per size and accent: a
    // gradient the size of the window, worked out pixel by pixel, was about a
    // third of each frame.
    const QPixmap& wash(const QColor& accent);

    ThemeManager& theme_;
    Clock& clock_;
    std::function<bool()> askReduceMotion_;
    std::optional<bool> reduceMotion_;
    QPixmap wash_;
    QColor washAccent_;
    bool shown_ = false;
    bool finished_ = false;
    double elapsed_ = -1;
    QVariantAnimation* timeline_;
    std::unique_ptr<ClockTimer> startTimer_;
    std::unique_ptr<ClockTimer> reducedFinishTimer_;
    std::unique_ptr<ClockTimer> finishTimer_;
};

} // namespace tolva
