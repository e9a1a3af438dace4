#pragma once

#include "os/clock.h"

#include <QWidget>

namespace tolva {

class FrameLoopService;
class ThemeManager;

// A small badge with the rate at which the animation clock really ticks,
// "Loop: 119 Hz", averaged over windows of at least a quarter second. It draws
// nothing until the first measurement and keeps its last value once the clock
// stops. Times come from the injected clock, so tests measure in virtual time.
class FPSOverlayView final : public QWidget {
    Q_OBJECT

public:
    static constexpr Clock::Duration kMeasureWindow{250};

    FPSOverlayView(FrameLoopService& frameLoop, ThemeManager& theme, Clock& clock, QWidget* parent = nullptr);

    double displayedRate() const { return displayedRate_; }
    // Empty while nothing is measured.
    QString text() const;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ticked(quint64 tick);

    FrameLoopService& frameLoop_;
    ThemeManager& theme_;
    Clock& clock_;
    quint64 lastTick_ = 0;
    Clock::Duration lastTime_;
    double displayedRate_ = 0;
};

} // namespace tolva
