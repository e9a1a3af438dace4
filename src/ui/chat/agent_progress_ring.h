#pragma once

#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace tolva {

class ThemeManager;

// How far the agent's run has got, for the chat's top bar: an arc that fills
// to step / limit while both are known, and a turning arc otherwise.
class AgentProgressRing final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kRingSize = 22;
    static constexpr double kLineWidth = 2.5;
    static constexpr int kFillMilliseconds = 300;
    static constexpr int kTurnMilliseconds = 1000;

    explicit AgentProgressRing(ThemeManager& theme, QWidget* parent = nullptr);

    void setSteps(std::optional<int> step, std::optional<int> maxStep);
    std::optional<int> step() const { return step_; }
    std::optional<int> maxStep() const { return maxStep_; }

    // None: the ring spins (a step or the limit unknown, or a limit of 0).
    // Otherwise the share of the circle filled, within [0, 1].
    static std::optional<double> fraction(std::optional<int> step, std::optional<int> maxStep);
    // "Thinking" while spinning, "Step 3 of 20" while filling.
    static QString accessibilityLabel(std::optional<int> step, std::optional<int> maxStep);

    bool isSpinning() const;
    // The fraction drawn now, on its way to fraction() over 0.3 s.
    double drawnFraction() const { return drawn_; }
    double rotationAngle() const { return angle_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    ThemeManager& theme_;
    std::optional<int> step_;
    std::optional<int> maxStep_;
    double drawn_ = 0;
    double angle_ = 0;
    QVariantAnimation* fill_;
    QVariantAnimation* turn_;
};

} // namespace tolva
