#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace tolva {

// One change of the wizard's step, drawn over the step area: the old step's
// picture moves out to one edge and fades while the new step's picture moves in
// from the other and fades in. The new step is the real widget underneath,
// transparent until the end, so nothing it does waits for the animation; mouse
// events pass through. Deletes itself when done, or when a newer change starts.
class StepSlideTransition final : public QWidget {
    Q_OBJECT

public:
    // The platform's default animation length.
    static constexpr int kDurationMs = 350;

    // `leaving` is the old step as it looked at `leavingRect` in `area`'s
    // coordinates; `entering` is already laid out in `area`. Going forward the
    // new step comes in from the right and the old leaves to the left.
    StepSlideTransition(QWidget* area, const QPixmap& leaving, QRect leavingRect, QWidget* entering,
                        bool forward);
    ~StepSlideTransition() override;

    QVariantAnimation& animation() const { return *animation_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void revealEnteringStep();

    QPixmap leaving_;
    QRect leavingRect_;
    QPixmap entering_;
    QRect enteringRect_;
    QPointer<QWidget> enteringWidget_;
    QPointer<QGraphicsOpacityEffect> hidden_;
    bool forward_;
    double progress_ = 0;
    QVariantAnimation* animation_;
};

} // namespace tolva
