#pragma once

#include "ui/kit/frame_loop_service.h"
#include "ui/kit/spring_animation.h"

#include <QColor>
#include <QEasingCurve>
#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

namespace tolva {

// What every transition runs by: the frames of the animation clock, and the
// desktop's wish for less motion, under which a transition jumps to its end.
struct MotionContext {
    FrameLoopService& frames = FrameLoopService::shared();
    std::function<bool()> reduceMotion = defaultReduceMotion;

    static bool defaultReduceMotion();
};

// One value carried towards a target over time on the animation clock: timed
// along an easing curve, or by a spring. It asks for frames only while it
// moves, so nothing wakes once it has arrived. Retargeting starts from where
// the value stands. GUI thread.
class Transition final : public QObject {
    Q_OBJECT

public:
    enum class Curve { easeInOut, easeOut, linear };

    Transition(std::chrono::milliseconds duration, Curve curve, QObject* parent = nullptr,
               MotionContext motion = {});
    Transition(SpringAnimation spring, QObject* parent = nullptr, MotionContext motion = {});
    ~Transition() override;

    double value() const { return value_; }
    double target() const { return target_; }
    bool isRunning() const { return static_cast<bool>(tick_); }

    // Moves to `target`, over `duration` when given (a timed transition's
    // other length, such as a quicker hide); at once under reduced motion.
    void animateTo(double target, std::optional<std::chrono::milliseconds> duration = std::nullopt);
    // There at once, without motion.
    void jumpTo(double target);

    // The fraction of the way at `elapsed` of a timed curve.
    static double eased(Curve curve, double fraction);
    // The colour `fraction` of the way from `from` to `to`, channel by channel.
    static QColor blended(const QColor& from, const QColor& to, double fraction);

Q_SIGNALS:
    void valueChanged(double value);
    void finished();

private:
    void frame();
    void settle();

    MotionContext motion_;
    std::optional<SpringAnimation> spring_;
    std::chrono::milliseconds duration_{0};
    std::chrono::milliseconds runDuration_{0};
    Curve curve_ = Curve::easeInOut;
    double value_ = 0;
    double from_ = 0;
    double target_ = 0;
    Clock::Duration started_{};
    QMetaObject::Connection tick_;
};

} // namespace tolva
