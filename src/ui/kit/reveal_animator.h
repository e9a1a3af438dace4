#pragma once

#include "ui/kit/transition.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <chrono>
#include <optional>
#include <variant>

class QWidget;

namespace tolva {

class MotionEffect;

// Shows and hides one widget with motion. Showing, the widget is shown at once
// (it takes input and counts as shown) and comes in: it fades in and, as its
// style asks, its room in the layout opens from nothing, it moves down from
// above its top edge, or it grows from 95 % about an anchor. Hiding, it is
// hidden at once and a picture of it leaves the same way while its room
// closes. Under reduced motion both happen at once. GUI thread.
class RevealAnimator final : public QObject {
    Q_OBJECT

public:
    struct Style {
        // The widget's room in its box layout opens and closes with it.
        bool grow = false;
        // It moves in from above its top edge (and back out there).
        bool moveFromTop = false;
        // It scales from 95 % about this point, as fractions of its size.
        std::optional<QPointF> scaleAnchor;
    };
    // How long and along what: a timed curve (show and hide lengths) or a spring.
    struct Timed {
        Transition::Curve curve;
        std::chrono::milliseconds show;
        std::chrono::milliseconds hide;
    };
    using Timing = std::variant<Timed, SpringAnimation>;

    RevealAnimator(QWidget& target, Transition::Curve curve, std::chrono::milliseconds showDuration,
                   std::chrono::milliseconds hideDuration, Style style, MotionContext motion = {});
    RevealAnimator(QWidget& target, SpringAnimation spring, Style style, MotionContext motion = {});
    ~RevealAnimator() override;

    void setShown(bool shown);
    bool isMoving() const { return transition_->isRunning(); }
    // How far in the widget is: 0 gone, 1 fully there.
    double progress() const { return transition_->value(); }

    // A widget about to be deleted leaves with motion all the same: a picture
    // of it goes out over `host` (or in its place in `host`'s box layout when
    // it grows there) and removes itself when done. The caller deletes the
    // widget right after.
    static void playLeaving(QWidget& leaving, QWidget& host, Timing timing, Style style,
                            MotionContext motion = {});

private:
    void apply(double value);
    void arrived();

    QPointer<QWidget> target_;
    Style style_;
    Timing timing_;
    MotionContext motion_;
    Transition* transition_;
    QPointer<MotionEffect> effect_;
    int fullHeight_ = 0;
};

} // namespace tolva
