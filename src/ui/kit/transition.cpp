/*
 * Moves a value to its target by recomputing it from elapsed time on each frame tick. animateTo()
 * records the start value and time and connects frame() to the frame service; frame() publishes
 * intermediate values until the run time is over. Arrivals and jumps both end in settle(), the one
 * place that drops the connection, lands exactly on the target and emits finished(). The
 * connection itself is the running state.
 */
#include "ui/kit/transition.h"

#include "ui/kit/motion_preference.h"

#include <QPointF>
#include <algorithm>

namespace tolva {

namespace {

// The curves of the system's ease-in-out and ease-out: cubic Béziers.
QEasingCurve bezier(QPointF first, QPointF second) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

} // namespace

bool MotionContext::defaultReduceMotion() {
    return MotionPreference::shared().reduceMotion();
}

Transition::Transition(std::chrono::milliseconds duration, Curve curve, QObject* parent, MotionContext motion)
    : QObject(parent), motion_(std::move(motion)), duration_(duration), runDuration_(duration),
      curve_(curve) {}

// A spring's run time is its settling duration. runDuration_ can copy duration_ because duration_
// is declared, and so initialised, first.
Transition::Transition(SpringAnimation spring, QObject* parent, MotionContext motion)
    : QObject(parent), motion_(std::move(motion)), spring_(spring), duration_(spring.settlingDuration()),
      runDuration_(duration_) {}

Transition::~Transition() {
    disconnect(tick_);
}

double Transition::eased(Curve curve, double fraction) {
    // Built once and shared by later calls, since eased() runs on each frame of a timed
    // transition.
    static const QEasingCurve easeInOut = bezier(QPointF(0.42, 0), QPointF(0.58, 1));
    static const QEasingCurve easeOut = bezier(QPointF(0, 0), QPointF(0.58, 1));
    const double t = std::clamp(fraction, 0.0, 1.0);
    switch (curve) {
    case Curve::easeInOut:
        return easeInOut.valueForProgress(t);
    case Curve::easeOut:
        return easeOut.valueForProgress(t);
    case Curve::linear:
        return t;
    }
    return t;
}

QColor Transition::blended(const QColor& from, const QColor& to, double fraction) {
    const auto mix = [fraction](float a, float b) { return static_cast<float>(a + (b - a) * fraction); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

void Transition::animateTo(double target, std::optional<std::chrono::milliseconds> duration) {
    target_ = target;
    // A spring keeps its own settling time and ignores a duration passed in.
    runDuration_ = spring_ ? duration_ : duration.value_or(duration_);
    if (motion_.reduceMotion() || runDuration_.count() <= 0 || value_ == target) {
        settle();
        return;
    }
    // Starting from the current value avoids a jump on retargeting: a run from 0 to 1 sent back to
    // 0 when it stands at 0.6 continues from 0.6.
    from_ = value_;
    started_ = motion_.frames.clock().monotonicNow();
    // A retargeted run keeps its connection; a second one would call frame() twice per tick.
    if (!isRunning()) {
        tick_ = connect(&motion_.frames, &FrameLoopService::tickChanged, this, &Transition::frame);
    }
    motion_.frames.markAnimating(runDuration_);
}

void Transition::jumpTo(double target) {
    target_ = target;
    settle();
}

void Transition::frame() {
    const auto elapsed = motion_.frames.clock().monotonicNow() - started_;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Ends a spring too, so whatever small distance is left at its settling time is closed by
    // settle().
    if (elapsed >= runDuration_) {
        settle();
        return;
    }
    const double progress =
        spring_ ? spring_->progress(seconds)
                : eased(curve_, seconds / std::chrono::duration<double>(runDuration_).count());
    // From 2 to 10 at progress 0.25 this gives 2 + 8 * 0.25 = 4.
    value_ = from_ + (target_ - from_) * progress;
    Q_EMIT valueChanged(value_);
}

void Transition::settle() {
    // Read before the disconnect below, which makes isRunning() false. Slots of the signals that
    // follow therefore find the transition stopped.
    const bool wasRunning = isRunning();
    disconnect(tick_);
    tick_ = {};
    const bool moved = value_ != target_;
    value_ = target_;
    if (moved) {
        Q_EMIT valueChanged(value_);
    }
    // A run that is stopped while already standing on its target still reports its end, whereas a
    // jump to the current value at rest emits nothing.
    if (moved || wasRunning) {
        Q_EMIT finished();
    }
}

} // namespace tolva

#include "moc_transition.cpp"
