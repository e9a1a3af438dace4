#pragma once

#include "os/clock.h"

#include <QObject>
#include <QPainterPath>
#include <QTextLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

class ThemeManager;

// The clock of a widget's repeating animations: counts from the moment the
// widget is shown and repaints it every frame while it stays on screen. Hidden,
// it stops; shown anew, it starts again from the beginning. Frames are timers
// of the injected clock, so tests run animations in virtual time.
class ShownAnimation final : public QObject {
public:
    static constexpr Clock::Duration kFrame{33};

    ShownAnimation(QWidget& widget, Clock& clock);
    ~ShownAnimation() override;

    bool isRunning() const { return frame_ != nullptr; }
    // The part of the widget a frame changes, in its own coordinates; every
    // frame repaints the whole widget while it is unset.
    void setFrameArea(std::function<QRect()> area) { frameArea_ = std::move(area); }
    // On, the animation's time moves only with its frames, so a frame area
    // can tell where the paint that follows it draws, however late that paint
    // comes; every paint until the next frame draws the same picture.
    void setSteppedByFrames(bool stepped) { stepped_ = stepped; }
    // Held, the animation rests at its start and asks for no frames, shown or not;
    // released, it starts again from the beginning if the widget is shown.
    void setHeld(bool held);
    // Since the widget was last shown; 0 while hidden.
    Clock::Duration elapsed() const;
    // Where a repeating animation of `period` stands, 0 to 1, `delay` after the
    // start: eased in and out, and going back again in every second period when
    // it `reverses` (otherwise jumping back to 0).
    double progress(Clock::Duration period, bool reverses, bool eased, Clock::Duration delay = {}) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleFrame();

    QWidget& widget_;
    Clock& clock_;
    Clock::Duration shownAt_{};
    // Since the widget was shown, as of the last frame.
    Clock::Duration frameElapsed_{};
    bool stepped_ = false;
    bool held_ = false;
    std::function<QRect()> frameArea_;
    std::unique_ptr<ClockTimer> frame_;
};

// The blinking bar behind text still arriving: the accent colour, between 0.9
// and 0.15 opacity every half second.
class StreamingCursorView final : public QWidget {
public:
    StreamingCursorView(ThemeManager& theme, double lineHeight = 16, double cursorWidth = 2,
                        Clock& clock = Clock::system(), QWidget* parent = nullptr);

    double opacity() const;
    double cornerRadius() const { return cursorWidth_ * 0.5; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    double lineHeight_;
    double cursorWidth_;
    // The glow's and the bar's outlines, as last built for this size.
    QSize outlinedFor_;
    QPainterPath halo_;
    QPainterPath shape_;
    ShownAnimation animation_;
};

// Makes a small marker swell to 1.3 times its size and fade to half opacity and
// back, 0.8 s each way, while its widget is shown; the widget paints itself at
// scale() and opacity().
class PulseModifier final {
public:
    static constexpr double kLargestScale = 1.3;

    // `area`, when given, is where the widget draws the marker, the only part a
    // frame of the pulse repaints.
    PulseModifier(QWidget& widget, Clock& clock = Clock::system(), std::function<QRect()> area = {});

    double scale() const;
    double opacity() const;
    // Off, the marker rests at its full size and opacity and nothing is redrawn.
    void setPulsing(bool pulsing) { animation_.setHeld(!pulsing); }

private:
    ShownAnimation animation_;
};

// A line of text with a highlight sweeping across it, shown only inside the
// glyphs: a gradient through clear, the accent at `accentOpacity` and clear,
// `band` wide, moving from `from` to `to` points in `period` and jumping back.
class ShimmerLabel final : public QWidget {
public:
    struct Sweep {
        double band;
        double accentOpacity;
        double from;
        double to;
        Clock::Duration period{1500};
    };

    ShimmerLabel(ThemeManager& theme, const QFont& font, Sweep sweep, Clock& clock = Clock::system(),
                 QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setColor(const QColor& color);
    // Off, the text is drawn plain and nothing is redrawn for the sweep.
    void setShimmering(bool shimmering);
    double offset() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Where the band's left edge is now, unclipped.
    double bandLeft() const;
    // Where the band is drawn now, within the label; empty when it is not.
    QRect band() const;
    void textChanged();
    void shape();

    ThemeManager& theme_;
    Sweep sweep_;
    QString text_;
    QColor color_;
    bool shimmering_ = true;
    // The text shaped once until it changes: a paint draws it twice, thirty
    // times a second, and shaping it was most of what a paint cost.
    std::optional<QTextLayout> shaped_;
    int advance_ = 0;
    // The band as the last paint drew it: outside it and the band's new place
    // a frame of the sweep changes nothing.
    QRect drawnBand_;
    ShownAnimation animation_;
};

namespace StreamingText {
// Whole seconds, truncated: "0s" to "59s", then "1m 0s", "62m 5s"; empty for a
// value that is not finite or beyond any stream's length.
QString formatElapsed(double seconds);
// Whole tokens a second, truncated, and " tok/s"; empty unless above 0 and finite.
QString formatRate(double tokensPerSecond);
} // namespace StreamingText

} // namespace tolva
