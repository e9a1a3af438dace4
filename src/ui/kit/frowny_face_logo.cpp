/*
 * Draws a round face whose colours, eyes and mouth follow a mood, and bobs another widget up and
 * down in whole pixels. The face's setters change its options and ask for a repaint, which picks
 * the mood's colours, resolves them against the widget's palette and redraws a cached pixmap only
 * if some input differs from last time. The pulse ring stays out of that pixmap because its scale
 * changes while it animates. The bob works apart from this: a fixed table of times drives one
 * clock timer after another, counted from the moment the bobbing began.
 */
#include "ui/kit/frowny_face_logo.h"

#include "ui/kit/color.h"
#include "ui/kit/theme_manager.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace tolva {

namespace {

// Proportions of the face, as fractions of its size.
constexpr double kRingWidth = 0.05;
constexpr double kShadowOpacity = 0.18;
constexpr double kShadowBlur = 0.18;
constexpr double kShadowDrop = 0.06;
// Eye offsets start from the face's centre and y grows downwards, so the negative value lifts the
// eyes: on a face of 100 they sit 17 to each side and 10 above the middle.
constexpr double kEyeDx = 0.17;
constexpr double kEyeDy = -0.1;
constexpr double kEyeDiameter = 0.15;
constexpr double kCapsuleWidth = 0.16;
constexpr double kCapsuleHeight = 0.06;
constexpr double kCrossWidth = 0.04;
constexpr double kMouthWidth = 0.055;
// The arcs span 140 degrees of their circle.
constexpr double kArcSweep = 140.0;

// The pulse ring is drawn in points, not proportions.
constexpr double kPulseRingFrame = 1.3;
// The painter scales the pen together with the ring, so this is the width at scale 1; at the
// largest scale, 1.6, the stroke is 3.2 wide.
constexpr double kPulseLineWidth = 2.0;
constexpr double kPulseOpacity = 0.3;
constexpr int kPulseLoopMs = 1200;
constexpr int kPulseSettleMs = 300;

// One Bezier segment from (0, 0) to (1, 1). A spline easing curve has to end at (1, 1), so callers
// choose only the two control points.
QEasingCurve cubicBezier(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

QEasingCurve easeOut() {
    return cubicBezier(0, 0, 0.58, 1);
}
QEasingCurve easeInOut() {
    // The control points mirror each other about the middle, so a leg of the bob starts as gently
    // as it ends.
    return cubicBezier(0.42, 0, 0.58, 1);
}

const ThemeColor& red() {
    // Built on the first call, not at program start, so it does not depend on the order in which
    // static objects in other places are made.
    static const ThemeColor colour = ThemeColor::fixed(QColor::fromRgbF(1.0F, 0.35F, 0.35F));
    return colour;
}

const ThemeColor& lightRed() {
    static const ThemeColor colour = ThemeColor::fixed(QColor::fromRgbF(1.0F, 0.55F, 0.55F));
    return colour;
}

// The arc of `radius` about `centre` from `startDegrees` (measured towards +y,
// the way the screen reads) over `progress` of its sweep, clockwise on screen.
QPainterPath trimmedArc(QPointF centre, double radius, double startDegrees, double progress) {
    QPainterPath path;
    const double fraction = std::clamp(progress, 0.0, 1.0);
    // The path stays without elements here, which is what paintMouth() tests for before it strokes
    // anything.
    if (fraction <= 0.0) {
        return path;
    }
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Qt counts angles the other way round.
    path.arcMoveTo(circle, -startDegrees);
    // Both signs are turned. The frown starts at -160, which Qt takes as 160, the upper left; the
    // full -140 carries it over the top to 20, the upper right, and half the progress stops at 90,
    // the very top.
    path.arcTo(circle, -startDegrees, -kArcSweep * fraction);
    return path;
}

QColor resolve(const ThemeColor& colour, const QWidget& widget) {
    return colour.resolved(widget.palette());
}

QColor withOpacity(QColor colour, double factor) {
    // Multiplies the alpha already there instead of replacing it, so calls can be stacked:
    // paintShadow() applies the shadow's overall strength first and the falloff on top of it.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * factor));
    return colour;
}

// Shared by paintMouth() and the cache key, so that flipping showFrown redraws the face only in
// the moods where it shows.
bool drawsFrown(const LogoOptions& options) {
    return options.showFrown && (options.mood == LogoMood::neutral || options.mood == LogoMood::error);
}

} // namespace

namespace LogoShapes {

QPainterPath frownArc(const QRectF& rect, double progress) {
    // The radius follows the width and the vertical offset mostly the height. In a 100 by 100
    // rectangle r is 22 and the centre lies at y 81.2, below the mouth itself: the arch peaks at
    // 59.2 and its ends hang at about 73.7.
    const double r = 0.22 * rect.width();
    const QPointF centre(rect.center().x(), rect.center().y() + 0.18 * rect.height() + 0.6 * r);
    return trimmedArc(centre, r, -160.0, progress);
}

QPainterPath smileArc(const QRectF& rect, double progress) {
    // In a 100 by 100 rectangle the centre lies at y 61.8, so the bowl's lowest point is at 83.8
    // and its ends at about 69.3. The sweep from 20 to 160 degrees passes through 90, which is
    // straight down on screen.
    const double r = 0.22 * rect.width();
    const QPointF centre(rect.center().x(), rect.center().y() + 0.14 * rect.height() - 0.1 * r);
    return trimmedArc(centre, r, 20.0, progress);
}

QPainterPath flatMouth(const QRectF& rect) {
    QPainterPath path;
    const double y = rect.center().y() + 0.2 * rect.height();
    path.moveTo(rect.center().x() - 0.15 * rect.width(), y);
    path.lineTo(rect.center().x() + 0.15 * rect.width(), y);
    return path;
}

QPainterPath xEye(const QRectF& rect) {
    QPainterPath path;
    // The inset comes from the width and is used vertically too, so the strokes are true diagonals
    // only in a square, which is what paintEyes() passes. An eye of 15 is inset by 3 and leaves a
    // cross 9 across.
    const double d = 0.2 * rect.width();
    path.moveTo(rect.left() + d, rect.top() + d);
    path.lineTo(rect.right() - d, rect.bottom() - d);
    // A second moveTo starts a new subpath; a lineTo here would join the two strokes along the
    // edge.
    path.moveTo(rect.right() - d, rect.top() + d);
    path.lineTo(rect.left() + d, rect.bottom() - d);
    return path;
}

} // namespace LogoShapes

LogoColors colorsFor(LogoMood mood, const ThemePalette& palette, const std::optional<ThemeColor>& eyeColor,
                     const std::optional<ThemeColor>& frownColor) {
    const ThemeColor accent = palette.effectiveAccent();
    switch (mood) {
    case LogoMood::neutral:
    case LogoMood::thinking:
        return {.eye = eyeColor.value_or(accent),
                .mouth = frownColor.value_or(accent),
                .borderStart = accent,
                .borderEnd = palette.effectiveAccentLightVariant(),
                .shadow = accent};
    case LogoMood::happy:
        return {.eye = accent,
                .mouth = accent,
                .borderStart = accent,
                .borderEnd = palette.effectiveAccentLightVariant(),
                .shadow = accent};
    case LogoMood::error:
        return {.eye = red(), .mouth = red(), .borderStart = red(), .borderEnd = lightRed(), .shadow = red()};
    case LogoMood::success: {
        const ThemeColor green = Color::accentGreen();
        return {.eye = accent,
                .mouth = green,
                .borderStart = green,
                .borderEnd = green.opacity(0.7F),
                .shadow = green};
    }
    }
    // The switch names all five moods, so only a value outside the enumeration gets here. It is
    // drawn as neutral, and the recursion ends there because neutral returns at once.
    return colorsFor(LogoMood::neutral, palette, eyeColor, frownColor);
}

// ---- FrownyFaceLogo ----

FrownyFaceLogo::FrownyFaceLogo(ThemeManager& theme, int size, LogoOptions options, QWidget* parent)
    : QWidget(parent), theme_(theme), size_(std::max(1, size)), options_(std::move(options)),
      pulse_(new QVariantAnimation(this)) {
    // Options given to the constructor bypass setFrownProgress(), so the same limits are applied
    // here.
    options_.frownProgress = std::clamp(options_.frownProgress, 0.0, 1.0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A plain repaint is enough for a theme change: the resolved colours are part of the cache
    // key, so restingFace() notices by itself when they differ.
    connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        pulseScale_ = value.toDouble();
        update();
    });
}

FrownyFaceLogo::~FrownyFaceLogo() = default;

void FrownyFaceLogo::setMood(LogoMood mood) {
    if (options_.mood == mood) {
        return;
    }
    options_.mood = mood;
    // No updateGeometry() here, since the margin does not depend on the mood; the pulse does,
    // because it needs the thinking mood.
    followPulse();
    update();
}

void FrownyFaceLogo::setActive(bool active) {
    if (options_.isActive == active) {
        return;
    }
    options_.isActive = active;
    // The margin grows or shrinks with this flag, so the layout has to ask for sizeHint() again.
    updateGeometry();
    followPulse();
    update();
}

void FrownyFaceLogo::setFrownProgress(double progress) {
    const double clamped = std::clamp(progress, 0.0, 1.0);
    if (options_.frownProgress != clamped) {
        options_.frownProgress = clamped;
        update();
    }
}

int FrownyFaceLogo::overflowMargin() const {
    // A blurred edge fades out within its blur radius; the drop adds to it.
    const int shadow = static_cast<int>(std::ceil((kShadowBlur + kShadowDrop) * size_));
    if (!options_.isActive) {
        return shadow;
    }
    // Half the ring's outer diameter at its largest, stroke included, less the half that the face
    // covers. A size of 40 gives (52 + 2) * 1.6 / 2 - 20 = 23.2, rounded up to 24, where the
    // shadow alone needs 9.6, rounded up to 10. Rounding up keeps the outermost pixel from being
    // cut off.
    const double ringReach = (kPulseRingFrame * size_ + kPulseLineWidth) * kMaxPulseScale / 2.0 - size_ / 2.0;
    return std::max(shadow, static_cast<int>(std::ceil(ringReach)));
}

QRectF FrownyFaceLogo::faceRect() const {
    // Centred in whatever the layout granted, so surplus space is shared evenly and the face keeps
    // its size.
    const QPointF centre = QRectF(contentsRect()).center();
    return {centre.x() - size_ / 2.0, centre.y() - size_ / 2.0, double(size_), double(size_)};
}

bool FrownyFaceLogo::isPulsing() const {
    return options_.isActive && options_.mood == LogoMood::thinking;
}

QSize FrownyFaceLogo::sizeHint() const {
    const int side = size_ + 2 * overflowMargin();
    const QMargins padding = contentsMargins();
    return {side + padding.left() + padding.right(), side + padding.top() + padding.bottom()};
}

void FrownyFaceLogo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followPulse();
}

void FrownyFaceLogo::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    followPulse();
}

void FrownyFaceLogo::followPulse() {
    // An endless loop count marks the pulse; the settling run uses a count of 1. The state alone
    // could not tell them apart.
    const bool looping = pulse_->state() == QAbstractAnimation::Running && pulse_->loopCount() == -1;
    if (isPulsing() && isVisible()) {
        // A loop already running is left alone, since restarting it would make the scale jump back
        // to 1. A settling run is cut short and replaced.
        if (!looping) {
            pulse_->stop();
            pulse_->setStartValue(1.0);
            pulse_->setEndValue(kMaxPulseScale);
            pulse_->setDuration(kPulseLoopMs);
            pulse_->setEasingCurve(easeOut());
            pulse_->setLoopCount(-1);
            pulse_->start();
        }
        return;
    }
    if (!isVisible()) {
        // Nothing to see settle: rest at once and keep no timer running.
        pulse_->stop();
        pulseScale_ = 1.0;
        return;
    }
    // Settles from the scale reached, not from the maximum. A settling run in progress is not
    // started again, and a finished one has left the scale at 1, so repeated calls do nothing
    // more.
    if (looping || (pulse_->state() != QAbstractAnimation::Running && pulseScale_ != 1.0)) {
        pulse_->stop();
        pulse_->setStartValue(pulseScale_);
        pulse_->setEndValue(1.0);
        pulse_->setDuration(kPulseSettleMs);
        pulse_->setEasingCurve(easeOut());
        pulse_->setLoopCount(1);
        pulse_->start();
    }
}

void FrownyFaceLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const LogoColors colors =
        colorsFor(options_.mood, theme_.palette(), options_.eyeColor, options_.frownColor);
    painter.drawPixmap(0, 0, restingFace(colors));
    paintPulseRing(painter);
}

// The shadow, face, eyes and mouth, drawn again only when what they are drawn
// from changes.
const QPixmap& FrownyFaceLogo::restingFace(const LogoColors& colors) {
    // Everything the four paint steps read from the mood, theme and options has to appear here, or
    // a change to it would leave a stale picture. Colours go in resolved, which also catches a
    // change of the widget's palette; the card background is included because paintFace() fills
    // with it, and the direction because the ring's gradient is mirrored.
    const RestingFaceKey key{
        .size = size(),
        .devicePixelRatio = devicePixelRatioF(),
        .mood = options_.mood,
        .frown = drawsFrown(options_),
        .frownProgress = options_.frownProgress,
        .direction = layoutDirection(),
        .colors = {resolve(colors.eye, *this).rgba(), resolve(colors.mouth, *this).rgba(),
                   resolve(colors.borderStart, *this).rgba(), resolve(colors.borderEnd, *this).rgba(),
                   resolve(colors.shadow, *this).rgba(), resolve(theme_.palette().bgCard(), *this).rgba()}};
    // The null test covers the first call, when no pixmap has been drawn whatever the key says.
    if (key == restingKey_ && !resting_.isNull()) {
        return resting_;
    }
    restingKey_ = key;
    resting_ = QPixmap(size() * key.devicePixelRatio);
    // With the ratio set before painting starts, the steps below draw in widget coordinates while
    // the pixmap holds device pixels.
    resting_.setDevicePixelRatio(key.devicePixelRatio);
    resting_.fill(Qt::transparent);
    QPainter painter(&resting_);
    painter.setRenderHint(QPainter::Antialiasing);
    // Order matters: the shadow is a full disc whose middle the face must cover, and the eyes and
    // mouth lie on the face.
    paintShadow(painter, colors);
    paintFace(painter, colors);
    paintEyes(painter, colors);
    paintMouth(painter, colors);
    return resting_;
}

void FrownyFaceLogo::paintShadow(QPainter& painter, const LogoColors& colors) const {
    // A blurred disc is a radial falloff: a Gaussian blur of a disc's edge is
    // the complementary error function of the distance from it.
    const QRectF face = faceRect();
    // The ring's stroke is centred on the face's edge, so half its width lies outside and the
    // shadow starts from there. For a size of 100 the radius is 52.5, the blur 18, sigma 9 and the
    // reach 70.5.
    const double radius = size_ * (0.5 + kRingWidth / 2);
    const double blur = kShadowBlur * size_;
    const double sigma = blur / 2;
    const double reach = radius + blur;
    const QPointF centre = face.center() + QPointF(0, kShadowDrop * size_);
    const QColor base = withOpacity(resolve(colors.shadow, *this), kShadowOpacity);

    QRadialGradient falloff(centre, reach);
    const auto alphaAt = [&](double r) {
        // Gives one half exactly at the disc's edge, nearly 1 well inside and about 0.023 at the
        // full reach, two sigmas out.
        return 0.5 * std::erfc((r - radius) / (sigma * std::numbers::sqrt2));
    };
    falloff.setColorAt(0, withOpacity(base, alphaAt(0)));
    constexpr int kSteps = 12;
    for (int i = 0; i <= kSteps; ++i) {
        const double r = std::max(0.0, radius - blur) + (reach - std::max(0.0, radius - blur)) * i / kSteps;
        // The 13 stops cover only the band where the falloff bends, for a size of 100 from 34.5 to
        // 70.5 in steps of 3. The last is forced to 0, as the small rest of the curve would show
        // as a faint rim.
        falloff.setColorAt(r / reach, withOpacity(base, i == kSteps ? 0.0 : alphaAt(r)));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(falloff);
    painter.drawEllipse(centre, reach, reach);
}

void FrownyFaceLogo::paintFace(QPainter& painter, const LogoColors& colors) const {
    const QRectF face = faceRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolve(theme_.palette().bgCard(), *this));
    painter.drawEllipse(face);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QLinearGradient ring(rtl ? face.topRight() : face.topLeft(),
                         rtl ? face.bottomLeft() : face.bottomRight());
    ring.setColorAt(0, resolve(colors.borderStart, *this));
    ring.setColorAt(1, resolve(colors.borderEnd, *this));
    painter.setPen(QPen(QBrush(ring), kRingWidth * size_));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(face);
}

void FrownyFaceLogo::paintEyes(QPainter& painter, const LogoColors& colors) const {
    const QColor ink = resolve(colors.eye, *this);
    const QPointF centre = faceRect().center();
    const double s = size_;
    for (const double side : {-1.0, 1.0}) {
        const QPointF eye = centre + QPointF(side * kEyeDx * s, kEyeDy * s);
        // Each case sets both pen and brush, because the painter still holds those of the ring, or
        // of the other eye, when it gets here.
        switch (options_.mood) {
        case LogoMood::neutral:
        case LogoMood::thinking:
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            painter.drawEllipse(eye, kEyeDiameter * s / 2, kEyeDiameter * s / 2);
            break;
        case LogoMood::happy:
        case LogoMood::success: {
            const QRectF capsule(eye.x() - kCapsuleWidth * s / 2, eye.y() - kCapsuleHeight * s / 2,
                                 kCapsuleWidth * s, kCapsuleHeight * s);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            // A corner radius of half the height turns the short ends into semicircles.
            painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
            break;
        }
        case LogoMood::error: {
            const double side2 = kEyeDiameter * s;
            painter.setPen(QPen(ink, kCrossWidth * s, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(
                LogoShapes::xEye(QRectF(eye.x() - side2 / 2, eye.y() - side2 / 2, side2, side2)));
            break;
        }
        }
    }
}

void FrownyFaceLogo::paintMouth(QPainter& painter, const LogoColors& colors) const {
    const QRectF face = faceRect();
    QPainterPath mouth;
    switch (options_.mood) {
    case LogoMood::neutral:
    case LogoMood::error:
        if (drawsFrown(options_)) {
            mouth = LogoShapes::frownArc(face, options_.frownProgress);
        }
        break;
    case LogoMood::thinking:
        mouth = LogoShapes::flatMouth(face);
        break;
    case LogoMood::happy:
    case LogoMood::success:
        mouth = LogoShapes::smileArc(face, options_.frownProgress);
        break;
    }
    // A trimmed-away or switched-off frown ends here. The test looks at path elements, not at the
    // bounding box, so the level mouth passes although it has no height.
    if (mouth.isEmpty()) {
        return;
    }
    painter.setPen(QPen(resolve(colors.mouth, *this), kMouthWidth * size_, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mouth);
}

void FrownyFaceLogo::paintPulseRing(QPainter& painter) const {
    if (!isPulsing()) {
        return;
    }
    // The ring fades as it grows: at scale 1 its opacity is 0.3, at 1.6 it is 0.4 * 0.3 = 0.12.
    const double opacity = std::clamp(2.0 - pulseScale_, 0.0, 1.0);
    QColor ink = withOpacity(resolve(theme_.palette().effectiveAccent(), *this), kPulseOpacity * opacity);
    const QPointF centre = faceRect().center();
    painter.save();
    // Moving the origin to the face's centre first makes the ring grow around the face instead of
    // away from the widget's corner.
    painter.translate(centre);
    painter.scale(pulseScale_, pulseScale_);
    painter.setPen(QPen(ink, kPulseLineWidth));
    painter.setBrush(Qt::NoBrush);
    const double radius = kPulseRingFrame * size_ / 2;
    painter.drawEllipse(QPointF(0, 0), radius, radius);
    painter.restore();
}

// ---- FloatingAnimation ----

const std::vector<FloatingAnimation::Step>& FloatingAnimation::steps() {
    static const std::vector<Step> table = [] {
        // The moment the eased offset crosses each half pixel is when its
        // rounded value changes; found by bisection on the curve.
        const QEasingCurve curve = easeInOut();
        const auto progressAt = [&curve](double value) {
            double low = 0;
            double high = 1;
            for (int i = 0; i < 40; ++i) {
                const double middle = (low + high) / 2;
                (curve.valueForProgress(middle) < value ? low : high) = middle;
            }
            return high;
        };
        std::vector<Step> built;
        const auto leg = static_cast<double>(kLeg.count());
        for (int pixel = 1; pixel <= kTravel; ++pixel) {
            // With a travel of 4 the thresholds are 0.125, 0.375, 0.625 and 0.875 of the way,
            // giving offsets -1 to -4.
            const double at = progressAt((pixel - 0.5) / kTravel) * leg;
            built.push_back({std::chrono::milliseconds(std::lround(at)), -pixel});
        }
        for (int pixel = kTravel - 1; pixel >= 0; --pixel) {
            // The way down uses the same thresholds one leg later: pixel 3 changes at 0.125 of the
            // second leg, and the last entry returns to 0.
            const double at = leg + progressAt((kTravel - pixel - 0.5) / kTravel) * leg;
            built.push_back({std::chrono::milliseconds(std::lround(at)), -pixel});
        }
        return built;
    }();
    return table;
}

FloatingAnimation::FloatingAnimation(QWidget* content, QWidget* parent, Clock& clock)
    : QWidget(parent), content_(content), clock_(clock) {
    // The content is used without a test here, so it must not be null. Later it may be deleted
    // elsewhere; the guarded pointer then turns null, which the size hints and place() check.
    content_->setParent(this);
    setSizePolicy(content_->sizePolicy());
}

FloatingAnimation::~FloatingAnimation() = default;

QSize FloatingAnimation::sizeHint() const {
    if (!content_) {
        return {0, kTravel};
    }
    // A content without a layout of its own may know its size only as limits.
    const QSize content =
        content_->sizeHint().expandedTo(content_->minimumSize()).boundedTo(content_->maximumSize());
    return content + QSize(0, kTravel);
}

QSize FloatingAnimation::minimumSizeHint() const {
    if (!content_) {
        return {0, kTravel};
    }
    return content_->minimumSizeHint().expandedTo(content_->minimumSize()) + QSize(0, kTravel);
}

void FloatingAnimation::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void FloatingAnimation::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event that arrives while a step is pending does not restart the bob halfway. Once the
    // bobs are over no step is pending, and the next showing starts them afresh.
    if (!isFloating()) {
        start();
    }
}

void FloatingAnimation::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stop();
}

void FloatingAnimation::start() {
    nextStep_ = 0;
    startedAt_ = clock_.monotonicNow();
    scheduleStep();
}

void FloatingAnimation::stop() {
    // Letting go of the timer also makes isFloating() false, which lets the next showing start
    // over.
    step_.reset();
    offset_ = 0;
    place();
}

void FloatingAnimation::scheduleStep() {
    const std::vector<Step>& table = steps();
    // Two bobs of eight steps make 16. The last step set the offset to 0, so the content is
    // already in its place when the timers end.
    if (nextStep_ >= table.size() * kBobs) {
        step_.reset();
        return;
    }
    const Clock::Duration bob = 2 * kLeg;
    const Step& next = table[nextStep_ % table.size()];
    // Counted from the start, not from the previous step, so late timers do not add up. Step 8 is
    // entry 0 of the second bob, due 5000 ms plus its own time; one already overdue gets a delay
    // of 0.
    const Clock::Duration due = startedAt_ + bob * static_cast<int>(nextStep_ / table.size()) + next.at;
    const Clock::Duration delay = std::max(Clock::Duration(0), due - clock_.monotonicNow());
    step_ = clock_.schedule(delay, [this, offset = next.offset] {
        offset_ = offset;
        place();
        // Advance before scheduling, or the same step would repeat. scheduleStep() replaces the
        // timer this call came from, so nothing captured is used after it.
        ++nextStep_;
        scheduleStep();
    });
}

void FloatingAnimation::place() {
    if (content_) {
        // At rest the top lies at 4 and at the peak at 0. The height leaves the travel out, so the
        // content moves without being resized.
        content_->setGeometry(0, kTravel + static_cast<int>(std::lround(offset_)), width(),
                              height() - kTravel);
    }
}

} // namespace tolva

#include "moc_frowny_face_logo.cpp"
