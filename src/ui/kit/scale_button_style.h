#pragma once

#include "os/clock.h"
#include "ui/kit/spring_animation.h"

#include <QGraphicsEffect>
#include <QRectF>
#include <memory>

class QAbstractButton;
class QPainter;

namespace tolva {

// The press feedback of Tolva's custom buttons: while a button is held down its
// drawing shrinks to 92 % about its centre, and on release it springs back (with
// a slight overshoot). Only the drawing changes: the button keeps its place and
// size in the layout, its enabled state and its action. A widget carries one
// graphics effect, so the style is that effect.
class ScaleButtonStyle final : public QGraphicsEffect {
    Q_OBJECT

public:
    static constexpr double kPressedScale = 0.92;
    static constexpr SpringAnimation kSpring{.response = 0.15, .dampingFraction = 0.6, .blendDuration = 0};
    static constexpr Clock::Duration kFrameInterval{16};

    // Gives `button` the style; the button owns it. Frames run on `clock`. A
    // widget holds one graphics effect, so a button that already carries
    // another keeps it: the style is not applied, a warning is logged and null
    // comes back; a button that has the style already gets that one back. An
    // effect put on a styled button later (a fade) belongs on a wrapper widget.
    static ScaleButtonStyle* apply(QAbstractButton& button, Clock& clock = Clock::system());

    // The scale the button is drawn at now.
    double scale() const { return scale_; }

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

private:
    ScaleButtonStyle(QAbstractButton& button, Clock& clock);

    void animateTo(double target);
    void frame();

    Clock& clock_;
    double scale_ = 1.0;
    double from_ = 1.0;
    double target_ = 1.0;
    Clock::Duration start_{0};
    // The pending frame; none while the scale rests.
    std::unique_ptr<ClockTimer> nextFrame_;
};

} // namespace tolva
