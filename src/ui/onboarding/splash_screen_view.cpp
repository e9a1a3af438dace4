/*
 * Plays a short launch animation of a face and a title, then emits finished() once. The first show
 * sets two independent things going: the timeline, which only moves the elapsed time and asks for
 * repaints, and the clock timers, which decide when the splash is over. Painting computes every
 * part from the elapsed time alone, so skipped frames do no harm. The reduced-motion answer is
 * fetched once, when first needed, and then shared by painting, the timers and isClear().
 */
#include "ui/onboarding/splash_screen_view.h"

#include "os/tolva_logger.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolva {

namespace {

// 0 before `start`, 1 after `start + length`, eased in between.
double phase(double t, double start, double length, QEasingCurve::Type curve) {
    // At t = 450 with start 150 and length 600, the progress is 0.5 before the curve is applied.
    const double x = std::clamp((t - start) / length, 0.0, 1.0);
    return QEasingCurve(curve).valueForProgress(x);
}

// A damped spring from 0 to 1 `response` seconds long, overshooting a little.
double spring(double t, double start, double response, double damping) {
    // Times are in milliseconds but the response is in seconds, hence the division.
    const double x = (t - start) / 1000.0;
    if (x <= 0) {
        return 0;
    }
    const double omega = 2 * std::numbers::pi / response;
    const double decay = damping * omega;
    // The floor keeps the root above zero for a damping of 1 or more, since the next line divides
    // by it.
    const double damped = omega * std::sqrt(std::max(1e-6, 1 - damping * damping));
    // Starts at exactly 0 and settles towards 1. A damping of 0.7 peaks at about 1.05, one of 0.8
    // at about 1.015.
    return 1 - std::exp(-decay * x) * (std::cos(damped * x) + decay / damped * std::sin(damped * x));
}

// How far the whole splash has faded out at time t: 1 once nothing of it shows.
double fadeAt(double t, bool reduceMotion) {
    // The fade is complete at 1100 ms with reduced motion and at 1950 ms otherwise, just before
    // the timeline ends at 2000.
    return reduceMotion ? phase(t, 800, 300, QEasingCurve::InQuad)
                        : phase(t, 1600, 350, QEasingCurve::InQuad);
}

} // namespace

SplashScreenView::SplashScreenView(ThemeManager& theme, Clock& clock, std::function<bool()> reduceMotion,
                                   QWidget* parent)
    : QWidget(parent), theme_(theme), clock_(clock), askReduceMotion_(std::move(reduceMotion)),
      timeline_(new QVariantAnimation(this)) {
    // The value runs from 0 to 2000 over 2000 ms with the default linear easing, so it reads
    // directly as elapsed milliseconds.
    timeline_->setStartValue(0.0);
    timeline_->setEndValue(2000.0);
    timeline_->setDuration(2000);
    connect(timeline_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        elapsed_ = value.toDouble();
        update();
    });
    // The launch check tells the splash's own frames from the rest before the
    // content is shown, which the splash waits through drawing nothing.
    connect(timeline_, &QVariantAnimation::finished, this,
            [] { qCInfo(TolvaLogger::general) << "Splash animation ended"; });
    connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

SplashScreenView::~SplashScreenView() = default;

void SplashScreenView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show starts the run; hiding and showing the widget again does not replay it.
    if (std::exchange(shown_, true)) {
        return;
    }
    startTimer_ = clock_.schedule(kStartDelay, [this] { start(); });
    // Its own timers, apart from the animation: the host counts on the call even
    // if no frame is ever drawn. The shorter run's end asks whether it is the end.
    reducedFinishTimer_ = clock_.schedule(kReducedFinish, [this] {
        if (reducesMotion()) {
            finish();
        } else {
            // Only the rest of the time is scheduled, so the full run ends kFinish after the first
            // show, not kFinish after this check.
            finishTimer_ = clock_.schedule(kFinish - kReducedFinish, [this] { finish(); });
        }
    });
}

// The glow behind the face is cached, so the gradient is not computed for each frame. It is
// redrawn when the size, the pixel ratio or the accent changes. The pixmap is sized in device
// pixels, so a 400 by 300 widget at ratio 2 gets 800 by 600, while painting into it still uses
// widget coordinates.
const QPixmap& SplashScreenView::wash(const QColor& accent) {
    const qreal ratio = devicePixelRatioF();
    if (wash_.size() != size() * ratio || !qFuzzyCompare(wash_.devicePixelRatio(), ratio) ||
        washAccent_ != accent) {
        wash_ = QPixmap(size() * ratio);
        wash_.setDevicePixelRatio(ratio);
        wash_.fill(Qt::transparent);
        QRadialGradient gradient(QRectF(rect()).center(), 200);
        QColor colour = accent;
        colour.setAlphaF(0.12F);
        gradient.setColorAt(0.1, colour);
        gradient.setColorAt(1, Qt::transparent);
        QPainter(&wash_).fillRect(rect(), gradient);
        washAccent_ = accent;
    }
    return wash_;
}

bool SplashScreenView::reducesMotion() {
    if (!reduceMotion_) {
        reduceMotion_ = askReduceMotion_();
    }
    return *reduceMotion_;
}

// False until something has asked for the motion setting, because the length of the fade is not
// known before that. This method does not ask by itself.
bool SplashScreenView::isClear() const {
    return reduceMotion_.has_value() && fadeAt(elapsed_, *reduceMotion_) >= 1.0;
}

void SplashScreenView::start() {
    elapsed_ = 0;
    timeline_->start();
    update();
}

void SplashScreenView::finish() {
    // Guards the signal so that it is emitted at most once, however often this is called.
    if (std::exchange(finished_, true)) {
        return;
    }
    // The announcement to assistive technology has no Qt 6.4 interface.
    Q_EMIT finished();
}

void SplashScreenView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemePalette palette = theme_.palette();
    const QColor accent = theme_.resolve(palette.effectiveAccent());
    // Filled before the opacity is set, so the background stays solid while the drawing on top of
    // it fades.
    painter.fillRect(rect(), theme_.resolve(palette.bgDark()));

    const double t = elapsed_;
    const bool started = t >= 0;
    const bool reduceMotion = reducesMotion();
    // What each part shows at time t; with reduced motion everything but the fade is whole.
    const double faceScale = reduceMotion ? 1.0 : 0.7 + 0.3 * (started ? spring(t, 100, 0.45, 0.7) : 0);
    const double glow = reduceMotion ? 1.0 : phase(t, 150, 600, QEasingCurve::OutQuad);
    // The eyes may overshoot their final size, to about 1.07 at this damping; the clamp only
    // bounds the range.
    const double leftEye = reduceMotion ? 1.0 : std::clamp(spring(t, 300, 0.35, 0.65), 0.0, 1.2);
    const double rightEye = reduceMotion ? 1.0 : std::clamp(spring(t, 450, 0.35, 0.65), 0.0, 1.2);
    const double frown = reduceMotion ? 1.0 : phase(t, 700, 500, QEasingCurve::InOutQuad);
    // Limited to 1 because it is used as an opacity, where an overshoot has no meaning.
    const double title = reduceMotion ? 1.0 : std::clamp(spring(t, 1300, 0.4, 0.8), 0.0, 1.0);
    const double fade = fadeAt(t, reduceMotion);
    painter.setOpacity(1.0 - fade);

    const QPointF centre = QRectF(rect()).center();
    painter.drawPixmap(0, 0, wash(accent));

    const double f = kFaceSize;
    const QPointF faceCentre(centre.x(), centre.y() - 28);
    // The saved state confines the move and the scaling to the face. Inside, the origin is the
    // face's centre, so it grows from its middle.
    painter.save();
    painter.translate(faceCentre);
    painter.scale(faceScale, faceScale);
    QRadialGradient halo(QPointF(0, 0), f);
    QColor inner = accent;
    inner.setAlphaF(static_cast<float>(0.18 * glow));
    QColor middle = accent;
    middle.setAlphaF(static_cast<float>(0.05 * glow));
    halo.setColorAt(0.3, inner);
    halo.setColorAt(0.65, middle);
    halo.setColorAt(1, Qt::transparent);
    painter.fillRect(QRectF(-1.1 * f, -1.1 * f, 2.2 * f, 2.2 * f), halo);
    const QRectF disc(-f / 2, -f / 2, f, f);
    painter.setBrush(theme_.resolve(palette.bgCard()));
    QLinearGradient ring(disc.topLeft(), disc.bottomRight());
    ring.setColorAt(0, accent);
    ring.setColorAt(1, theme_.resolve(palette.effectiveAccentLightVariant()));
    painter.setPen(QPen(QBrush(ring), 5));
    // The pen is 5 wide and centred on its path, so an inset of 2.5 puts the ring's outer edge
    // exactly on the disc's bounds.
    painter.drawEllipse(disc.adjusted(2.5, 2.5, -2.5, -2.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    const double eye = 0.15 * f;
    for (const auto& [scale, side] : {std::pair{leftEye, -1.0}, std::pair{rightEye, 1.0}}) {
        if (scale <= 0) {
            continue;
        }
        // Grows out of the face centre to its place.
        const QPointF place(side * 0.17 * f * scale, -0.1 * f * scale);
        // For a face size of 100 and scale 1, the left eye is centred at (-17, -10) with radius
        // 7.5; at scale 0.5 it is at (-8.5, -5) with half that radius.
        painter.drawEllipse(place, eye / 2 * scale, eye / 2 * scale);
    }
    if (frown > 0) {
        painter.setBrush(Qt::NoBrush);
        QPen mouth(accent, 0.055 * f);
        mouth.setCapStyle(Qt::RoundCap);
        painter.setPen(mouth);
        painter.drawPath(LogoShapes::frownArc(disc, frown));
    }
    painter.restore();

    // The title's own appearance is multiplied by the common fade, so it also vanishes with the
    // rest.
    painter.setOpacity((1.0 - fade) * title);
    painter.setFont(Typography::splashTitle());
    painter.setPen(theme_.resolve(palette.textPrimary()));
    // The title rises into place as it appears: at 0.5 it is still 6 pixels below its final
    // position, at 1 it has arrived.
    const QRectF titleBox(0, faceCentre.y() + f / 2 + 28 + 12 * (1 - title), width(), 60);
    painter.drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Tolva"));
}

} // namespace tolva

#include "moc_splash_screen_view.cpp"
