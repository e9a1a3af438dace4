/*
 * Drives a widget's appearance from a transition value between 0 and 1. Showing puts a
 * MotionEffect on the live widget and updates it for each value until arrival, when the effect is
 * removed. Hiding works on a snapshot instead: a separate child of the parent plays the value down
 * to 0 and deletes itself, while the real widget is already hidden. Both directions get their look
 * from the same pose function, so a hide begun halfway through a show continues from the same
 * position.
 */
#include "ui/kit/reveal_animator.h"

#include "ui/kit/motion_effect.h"

#include <QBoxLayout>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace tolva {

namespace {

constexpr double kSmallestScale = 0.95;

struct Pose {
    double opacity = 1;
    QPointF offset;
    double scale = 1;
    QPointF anchor;
};

// Opacity and scale use the clamped value, but the offset uses the raw one, so a spring's
// overshoot shows as movement. At value 0.25 and height 40 the offset is -30 and the scale 0.9625;
// at 1.1 the offset is +4.
Pose poseAt(double value, const RevealAnimator::Style& style, QSize size) {
    const double v = std::clamp(value, 0.0, 1.0);
    Pose pose{.opacity = v};
    if (style.moveFromTop) {
        pose.offset = QPointF(0, -(1 - value) * size.height());
    }
    if (style.scaleAnchor) {
        pose.scale = kSmallestScale + (1 - kSmallestScale) * v;
        pose.anchor = QPointF(style.scaleAnchor->x() * size.width(), style.scaleAnchor->y() * size.height());
    }
    return pose;
}

Transition* makeTransition(const RevealAnimator::Timing& timing, QObject* parent, MotionContext motion) {
    if (const auto* timed = std::get_if<RevealAnimator::Timed>(&timing)) {
        return new Transition(timed->show, timed->curve, parent, std::move(motion));
    }
    return new Transition(std::get<SpringAnimation>(timing), parent, std::move(motion));
}

// A spring has no set length, so it yields none.
std::optional<std::chrono::milliseconds> lengthOf(const RevealAnimator::Timing& timing, bool showing) {
    if (const auto* timed = std::get_if<RevealAnimator::Timed>(&timing)) {
        return showing ? timed->show : timed->hide;
    }
    return std::nullopt;
}

// A picture can leave only over a window that is still shown: one that is
// closing or being destroyed hides its children on its way out, and a picture
// made then would be a child of a window that is going.
bool canLeaveOver(const QWidget& leaving, const QWidget& host) {
    return leaving.isVisible() && host.isVisible() && leaving.window()->isVisible() &&
           host.window()->isVisible();
}

// The picture of a widget that has just gone, leaving where it was: in its
// room in the layout while that closes, or over its place. It deletes itself
// once it has left.
class LeavingPicture final : public QWidget {
public:
    LeavingPicture(QWidget& leaving, QWidget& host, const RevealAnimator::Timing& timing,
                   RevealAnimator::Style style, MotionContext motion, double from)
        : QWidget(&host), style_(style), size_(leaving.size()) {
        // Clicks go through the picture to whatever lies under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("LeavingPicture"));
        // Grabbed at once, because the caller may hide or delete the widget right after.
        picture_ = leaving.grab();
        auto* box = qobject_cast<QBoxLayout*>(host.layout());
        // The index stays -1 unless the widget sits directly in the host's box layout; the picture
        // then floats at the widget's old place instead.
        const int index = box && leaving.parentWidget() == &host ? box->indexOf(&leaving) : -1;
        inLayout_ = style.grow && index >= 0;
        if (inLayout_) {
            box->insertWidget(index, this);
            setFixedHeight(size_.height());
        } else {
            setGeometry(QRect(leaving.mapTo(&host, QPoint(0, 0)), size_));
        }
        transition_ = makeTransition(timing, this, std::move(motion));
        transition_->jumpTo(from);
        // The jump comes before the connection below, so the first pose is set by hand.
        pose_ = poseAt(from, style_, size_);
        connect(transition_, &Transition::valueChanged, this, [this](double value) {
            pose_ = poseAt(value, style_, size_);
            if (inLayout_) {
                // A spring can swing below 0, and a height must not. At value 0.3 a 50-pixel
                // picture takes 15 pixels of room.
                setFixedHeight(static_cast<int>(std::lround(std::max(0.0, value) * size_.height())));
            }
            update();
        });
        // Deletion is deferred because the signal comes from a child of this object, which must
        // not be destroyed while it is still emitting.
        connect(transition_, &Transition::finished, this, &QObject::deleteLater);
        show();
        raise();
        transition_->animateTo(0, lengthOf(timing, false));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // While the room closes, this rectangle shrinks and cuts the picture off at the bottom
        // instead of squeezing it.
        painter.setClipRect(rect());
        painter.setOpacity(pose_.opacity);
        painter.translate(pose_.offset + pose_.anchor);
        painter.scale(pose_.scale, pose_.scale);
        painter.translate(-pose_.anchor);
        painter.drawPixmap(QRect(QPoint(0, 0), size_), picture_);
    }

private:
    RevealAnimator::Style style_;
    QSize size_;
    QPixmap picture_;
    bool inLayout_ = false;
    Transition* transition_ = nullptr;
    Pose pose_;
};

} // namespace

// The initialisers run in the order the fields are declared: timing_ must exist before
// makeTransition() reads it, and motion_ must be copied before the argument is moved away.
RevealAnimator::RevealAnimator(QWidget& target, Transition::Curve curve,
                               std::chrono::milliseconds showDuration, std::chrono::milliseconds hideDuration,
                               Style style, MotionContext motion)
    : QObject(&target), target_(&target), style_(style), timing_(Timed{curve, showDuration, hideDuration}),
      motion_(motion), transition_(makeTransition(timing_, this, std::move(motion))) {
    // The start matches the widget's present state, so creating the animator moves nothing.
    transition_->jumpTo(target.isHidden() ? 0 : 1);
    connect(transition_, &Transition::valueChanged, this, &RevealAnimator::apply);
    connect(transition_, &Transition::finished, this, &RevealAnimator::arrived);
}

RevealAnimator::RevealAnimator(QWidget& target, SpringAnimation spring, Style style, MotionContext motion)
    : QObject(&target), target_(&target), style_(style), timing_(spring), motion_(motion),
      transition_(makeTransition(timing_, this, std::move(motion))) {
    transition_->jumpTo(target.isHidden() ? 0 : 1);
    connect(transition_, &Transition::valueChanged, this, &RevealAnimator::apply);
    connect(transition_, &Transition::finished, this, &RevealAnimator::arrived);
}

RevealAnimator::~RevealAnimator() = default;

void RevealAnimator::playLeaving(QWidget& leaving, QWidget& host, Timing timing, Style style,
                                 MotionContext motion) {
    if (motion.reduceMotion() || leaving.isHidden() || !canLeaveOver(leaving, host)) {
        return;
    }
    // The host owns the picture as its parent, so it goes with the host if that is destroyed
    // first.
    new LeavingPicture(leaving, host, timing, style, std::move(motion), 1);
}

void RevealAnimator::setShown(bool shown) {
    if (!target_) {
        return;
    }
    QWidget& target = *target_;
    if (shown) {
        // Already shown or on its way in: a repeated call must not restart the motion.
        if (transition_->target() == 1 && !target.isHidden()) {
            return;
        }
        // Hidden by someone else meanwhile: it comes in from nothing.
        if (target.isHidden()) {
            transition_->jumpTo(0);
        }
        if (style_.grow) {
            target.setMaximumHeight(QWIDGETSIZE_MAX);
        }
        target.show();
        // Read after show(), which polishes the widget, so the hint takes its style into account.
        fullHeight_ = target.sizeHint().height();
        // Under reduced motion no effect is made, and apply() does nothing without one, so the
        // widget stands at full size at once.
        if (!motion_.reduceMotion()) {
            effect_ = new MotionEffect(&target);
            target.setGraphicsEffect(effect_);
        }
        // Sets the starting pose before the first frame; otherwise the widget could flash up
        // complete.
        apply(transition_->value());
        transition_->animateTo(1, lengthOf(timing_, true));
        return;
    }
    if (target.isHidden()) {
        return;
    }
    // The widget is gone at once; its picture leaves from where it stood.
    const double from = transition_->value();
    // The effect goes before the picture is grabbed. The picture applies the pose itself, so a
    // widget caught at half opacity would otherwise be faded twice.
    target.setGraphicsEffect(nullptr);
    target.setMaximumHeight(QWIDGETSIZE_MAX);
    if (QWidget* parent = target.parentWidget();
        parent && canLeaveOver(target, *parent) && !motion_.reduceMotion()) {
        new LeavingPicture(target, *parent, timing_, style_, motion_, from);
    }
    // Hidden only after the picture is made, which needs the widget visible and in its place. The
    // jump to 0 then makes the next show start from nothing.
    target.hide();
    transition_->jumpTo(0);
}

// effect_ clears itself when the widget deletes the effect, so values arriving outside a show are
// ignored here.
void RevealAnimator::apply(double value) {
    if (!target_ || !effect_) {
        return;
    }
    const Pose pose = poseAt(value, style_, target_->size());
    effect_->setOpacity(pose.opacity);
    effect_->setOffset(pose.offset);
    effect_->setScale(pose.scale, pose.anchor);
    if (style_.grow) {
        // Clamped, so an overshoot never opens more room than the full height: with 120 pixels,
        // 0.5 gives 60 and 1.1 still gives 120.
        target_->setMaximumHeight(static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * fullHeight_)));
    }
}

void RevealAnimator::arrived() {
    if (target_ && transition_->value() >= 1) {
        // At rest the widget draws itself directly again.
        target_->setGraphicsEffect(nullptr);
        // The cap was the height hinted at the start of the show; lifting it lets the widget grow
        // later with its content.
        target_->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

} // namespace tolva

#include "moc_reveal_animator.cpp"
