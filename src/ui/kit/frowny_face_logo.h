#pragma once

#include "os/clock.h"
#include "ui/kit/theme_color.h"
#include "ui/kit/theme_palette.h"

#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QSequentialAnimationGroup;
class QVariantAnimation;

namespace tolva {

class ThemeManager;

enum class LogoMood { neutral, thinking, happy, error, success };

// The face's strokes as paths inside a given rectangle. The arcs can be
// trimmed to the stretch from their start to `progress` (0 to 1) of their
// length; at 0 they are empty.
namespace LogoShapes {
// The upper part of a circle, an arch opening downwards, drawn from its left end.
QPainterPath frownArc(const QRectF& rect, double progress = 1.0);
// The lower part of a circle, a bowl opening upwards, drawn from its right end.
QPainterPath smileArc(const QRectF& rect, double progress = 1.0);
// A level line under the middle.
QPainterPath flatMouth(const QRectF& rect);
// A cross from corner to corner, inset by a fifth of the width.
QPainterPath xEye(const QRectF& rect);
} // namespace LogoShapes

// The colours a mood draws with, before they meet the window's appearance.
struct LogoColors {
    ThemeColor eye;
    ThemeColor mouth;
    // The ring's gradient, top-leading to bottom-trailing.
    ThemeColor borderStart;
    ThemeColor borderEnd;
    ThemeColor shadow;

    bool operator==(const LogoColors&) const = default;
};

// The overrides apply only to the calm moods (neutral and thinking); the
// others always speak in their own colours.
LogoColors colorsFor(LogoMood mood, const ThemePalette& palette, const std::optional<ThemeColor>& eyeColor,
                     const std::optional<ThemeColor>& frownColor);

struct LogoOptions {
    std::optional<ThemeColor> eyeColor;
    std::optional<ThemeColor> frownColor;
    // Whether the neutral and error moods draw their frown.
    bool showFrown = true;
    double frownProgress = 1.0;
    LogoMood mood = LogoMood::neutral;
    // With the thinking mood, a ring pulses around the face.
    bool isActive = false;
};

// The mascot: a round face whose eyes, mouth and colours follow a mood, drawn
// from vector shapes at any size in the current theme's colours.
//
// The face is `size` across; the widget is larger by a transparent margin on
// every side that holds the face's soft shadow, and, while the logo is active,
// also the pulse ring's full reach. The margin is the same on all sides, so a
// logo centred in a row keeps its face centred. It grows only with `isActive`,
// never with the mood, so that a header switching between moods does not
// move; callers that are never active (all of today's) pay only the shadow's
// margin (a quarter of the size). The shadow is painted here rather than as a
// graphics effect, which leaves the widget's one effect slot to its caller.
class FrownyFaceLogo final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double frownProgress READ frownProgress WRITE setFrownProgress)

public:
    static constexpr double kMaxPulseScale = 1.6;

    FrownyFaceLogo(ThemeManager& theme, int size, LogoOptions options = {}, QWidget* parent = nullptr);
    ~FrownyFaceLogo() override;

    int logoSize() const { return size_; }
    const LogoOptions& options() const { return options_; }
    LogoMood mood() const { return options_.mood; }
    bool isActive() const { return options_.isActive; }
    double frownProgress() const { return options_.frownProgress; }

    void setMood(LogoMood mood);
    void setActive(bool active);
    // Clamped to 0...1. Animate the property to have the mouth draw itself.
    void setFrownProgress(double progress);

    // The transparent space around the face on each side.
    int overflowMargin() const;
    // Where the face is drawn, in widget coordinates.
    QRectF faceRect() const;
    // Whether the pulse ring is shown: active and thinking.
    bool isPulsing() const;
    // The ring's current scale, 1 at rest.
    double pulseScale() const { return pulseScale_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followPulse();
    void paintShadow(QPainter& painter, const LogoColors& colors) const;
    void paintFace(QPainter& painter, const LogoColors& colors) const;
    void paintEyes(QPainter& painter, const LogoColors& colors) const;
    void paintMouth(QPainter& painter, const LogoColors& colors) const;
    void paintPulseRing(QPainter& painter) const;
    const QPixmap& restingFace(const LogoColors& colors);

    // What the face at rest was last drawn from: the bob repaints the logo at
    // every pixel it moves, and drawing the blurred shadow's gradient each time
    // cost more than all the rest of that frame.
    struct RestingFaceKey {
        QSize size;
        qreal devicePixelRatio = 0;
        LogoMood mood = LogoMood::neutral;
        bool frown = true;
        double frownProgress = 1.0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        std::array<QRgb, 6> colors{};

        bool operator==(const RestingFaceKey&) const = default;
    };

    ThemeManager& theme_;
    int size_;
    LogoOptions options_;
    double pulseScale_ = 1.0;
    QVariantAnimation* pulse_;
    RestingFaceKey restingKey_;
    QPixmap resting_;
};

// Bobs one widget between its place and a few pixels above it on an
// ease-in-out curve of 2.5 s per leg once it is shown, for a few bobs, and then
// lets it rest in its place: an idle window wakes nobody. It wakes only when the
// drawn offset moves by a whole pixel, eight times a bob, never per frame. The
// container reserves the travel above the widget, so the surrounding layout
// never moves.
class FloatingAnimation final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTravel = 4;
    static constexpr std::chrono::milliseconds kLeg{2500};
    // Up and down again, this many times after each showing.
    static constexpr int kBobs = 2;

    // Takes ownership of `content`; `clock` times the steps.
    explicit FloatingAnimation(QWidget* content, QWidget* parent = nullptr, Clock& clock = Clock::system());
    ~FloatingAnimation() override;

    QWidget* content() const { return content_; }
    // How far the content sits above its place now, in whole pixels, 0 to -kTravel.
    double offset() const { return offset_; }
    bool isFloating() const { return step_ != nullptr; }
    // When, within one bob, the drawn offset changes, and to what: eight steps,
    // one per pixel up and one per pixel down, in order.
    struct Step {
        std::chrono::milliseconds at;
        int offset;
    };
    static const std::vector<Step>& steps();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void place();
    void start();
    void stop();
    void scheduleStep();

    QPointer<QWidget> content_;
    Clock& clock_;
    double offset_ = 0;
    // Into the current bobbing: which step comes next and when the bobbing began.
    std::size_t nextStep_ = 0;
    Clock::Duration startedAt_{0};
    std::unique_ptr<ClockTimer> step_;
};

} // namespace tolva
