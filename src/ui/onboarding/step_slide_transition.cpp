/*
 * Plays one step change as two pictures that slide and crossfade over the step area. The
 * constructor takes the new step's picture, makes the real widget transparent and starts the
 * animation, whose values land in progress_ and trigger repaints. revealEnteringStep() undoes the
 * transparency at the end, or on destruction if that comes first.
 */
#include "ui/onboarding/step_slide_transition.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVariantAnimation>

namespace tolva {

// The entering step is grabbed here in the initialiser list, before the opacity effect is set;
// grabbed later, the picture would be blank.
StepSlideTransition::StepSlideTransition(QWidget* area, const QPixmap& leaving, QRect leavingRect,
                                         QWidget* entering, bool forward)
    : QWidget(area), leaving_(leaving), leavingRect_(leavingRect), entering_(entering->grab()),
      enteringRect_(entering->geometry()), enteringWidget_(entering), forward_(forward),
      animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("OnboardingStepTransition"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(area->rect());
    // The real step stays in place under the pictures; keeping it transparent
    // rather than hidden keeps its focus and layout as they will be.
    hidden_ = new QGraphicsOpacityEffect(entering);
    hidden_->setOpacity(0);
    entering->setGraphicsEffect(hidden_);

    animation_->setDuration(kDurationMs);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toDouble();
        update();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        revealEnteringStep();
        hide();
        // Deferred because this runs inside a signal of animation_, a child that a direct delete
        // would destroy too.
        deleteLater();
    });
    raise();
    show();
    animation_->start();
}

StepSlideTransition::~StepSlideTransition() {
    // After a normal end hidden_ is already null, since removing the effect deleted it, and this
    // does nothing.
    revealEnteringStep();
}

void StepSlideTransition::revealEnteringStep() {
    // The effect belongs to the step; it goes only if it is still the one set.
    if (enteringWidget_ && hidden_ && enteringWidget_->graphicsEffect() == hidden_) {
        enteringWidget_->setGraphicsEffect(nullptr);
    }
}

void StepSlideTransition::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int travel = width();
    const int outward = forward_ ? -1 : 1;
    // Going forward with width 800 and progress_ 0.25, the old picture is 200 px to the left at
    // opacity 0.75, the new one 600 px to the right at 0.25.
    const auto shift = [&](double fraction) { return static_cast<int>(fraction * travel); };
    painter.setOpacity(1.0 - progress_);
    painter.drawPixmap(leavingRect_.translated(outward * shift(progress_), 0), leaving_);
    painter.setOpacity(progress_);
    painter.drawPixmap(enteringRect_.translated(-outward * shift(1.0 - progress_), 0), entering_);
}

} // namespace tolva

#include "moc_step_slide_transition.cpp"
