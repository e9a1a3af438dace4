#include "ui/chat/streaming_cursor_view.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/theme_manager.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tolva {

namespace {

constexpr Clock::Duration kBlink{500};
constexpr Clock::Duration kPulse{800};

double easeInOut(double t) {
    return t * t * (3 - 2 * t);
}

} // namespace

ShownAnimation::ShownAnimation(QWidget& widget, Clock& clock) : widget_(widget), clock_(clock) {
    widget_.installEventFilter(this);
    if (widget_.isVisible()) {
        shownAt_ = clock_.monotonicNow();
        scheduleFrame();
    }
}

ShownAnimation::~ShownAnimation() = default;

Clock::Duration ShownAnimation::elapsed() const {
    if (!frame_) {
        return {};
    }
    return stepped_ ? frameElapsed_ : clock_.monotonicNow() - shownAt_;
}

double ShownAnimation::progress(Clock::Duration period, bool reverses, bool eased,
                                Clock::Duration delay) const {
    const Clock::Duration since = elapsed() - delay;
    if (since <= Clock::Duration{} || period <= Clock::Duration{}) {
        return 0;
    }
    const auto cycles = since / period;
    double t = double((since % period).count()) / double(period.count());
    if (reverses && cycles % 2 == 1) {
        t = 1 - t;
    }
    return eased ? easeInOut(t) : t;
}

void ShownAnimation::setHeld(bool held) {
    if (held == held_) {
        return;
    }
    held_ = held;
    frame_.reset();
    if (!held_ && widget_.isVisible()) {
        shownAt_ = clock_.monotonicNow();
        scheduleFrame();
    }
    widget_.update();
}

bool ShownAnimation::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &widget_) {
        if (event->type() == QEvent::Show && !frame_ && !held_) {
            shownAt_ = clock_.monotonicNow();
            scheduleFrame();
        } else if (event->type() == QEvent::Hide) {
            frame_.reset();
        }
    }
    return QObject::eventFilter(watched, event);
}

void ShownAnimation::scheduleFrame() {
    if (!frame_) {
        frameElapsed_ = {};
    }
    frame_ = clock_.schedule(kFrame, [this] {
        frameElapsed_ = clock_.monotonicNow() - shownAt_;
        if (frameArea_) {
            widget_.update(frameArea_());
        } else {
            widget_.update();
        }
        scheduleFrame();
    });
}

StreamingCursorView::StreamingCursorView(ThemeManager& theme, double lineHeight, double cursorWidth,
                                         Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), lineHeight_(lineHeight), cursorWidth_(cursorWidth),
      animation_(*this, clock) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

double StreamingCursorView::opacity() const {
    return 0.9 + (0.15 - 0.9) * animation_.progress(kBlink, true, true);
}

QSize StreamingCursorView::sizeHint() const {
    // Room for the glow around the bar.
    return QSize(int(std::ceil(cursorWidth_)) + 6, int(std::ceil(lineHeight_)) + 6);
}

void StreamingCursorView::paintEvent(QPaintEvent*) {
    // Its outlines change with its size only, and building them was a third of
    // what each of its thirty frames a second cost.
    if (outlinedFor_ != size()) {
        outlinedFor_ = size();
        const QRectF bar((width() - cursorWidth_) / 2, (height() - lineHeight_) / 2, cursorWidth_,
                         lineHeight_);
        halo_ = QPainterPath();
        halo_.addRoundedRect(bar.adjusted(-1.5, -1.5, 1.5, 1.5), cornerRadius() + 1.5, cornerRadius() + 1.5);
        shape_ = QPainterPath();
        shape_.addRoundedRect(bar, cornerRadius(), cornerRadius());
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = MessageRowStyle::resolve(theme_.palette().effectiveAccent(), *this);
    painter.setOpacity(opacity());
    QColor glow = accent;
    glow.setAlphaF(0.4F * 0.5F);
    painter.fillPath(halo_, glow);
    painter.fillPath(shape_, accent);
}

ShimmerLabel::ShimmerLabel(ThemeManager& theme, const QFont& font, Sweep sweep, Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), sweep_(sweep), animation_(*this, clock) {
    setFont(font);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A frame repaints the band where it was and where it goes, not the whole
    // line: the band is drawn inside it only.
    animation_.setSteppedByFrames(true);
    animation_.setFrameArea([this] { return drawnBand_ | band(); });
}

void ShimmerLabel::setText(const QString& text) {
    if (text_ != text) {
        text_ = text;
        const int advance = advance_;
        textChanged();
        // A new rate is mostly as wide as the last: the row around the line is
        // laid out again only for a change of the width asked for.
        if (advance_ != advance) {
            updateGeometry();
        }
        update();
    }
}

// Shaped at once: the width the layout asks for comes out of the shaping the
// paint draws, and the status line's text changes with nearly every piece of
// an answer, so measuring it apart would shape each text twice.
void ShimmerLabel::textChanged() {
    shaped_.reset();
    advance_ = 0;
    if (!text_.isEmpty()) {
        shape();
        advance_ = qRound(shaped_->lineAt(0).horizontalAdvance());
    }
}

void ShimmerLabel::shape() {
    shaped_.emplace(text_, font(), this);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(layoutDirection());
    shaped_->setTextOption(option);
    shaped_->setCacheEnabled(true);
    shaped_->beginLayout();
    shaped_->createLine().setNumColumns(int(text_.size()));
    shaped_->endLayout();
}

void ShimmerLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
        textChanged();
    }
    QWidget::changeEvent(event);
}

// The status line sets its colour and sweep again with every change of the
// stream's figures, nearly every piece of an answer: only a change repaints.
void ShimmerLabel::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    update();
}

void ShimmerLabel::setShimmering(bool shimmering) {
    if (shimmering == shimmering_) {
        return;
    }
    shimmering_ = shimmering;
    animation_.setHeld(!shimmering);
    update();
}

double ShimmerLabel::offset() const {
    return sweep_.from + (sweep_.to - sweep_.from) * animation_.progress(sweep_.period, false, false);
}

QSize ShimmerLabel::sizeHint() const {
    return QSize(advance_ + 1, QFontMetrics(font()).height());
}

// The band is centred on the label and moved by the sweep's offset.
double ShimmerLabel::bandLeft() const {
    return width() / 2.0 - sweep_.band / 2 + offset();
}

QRect ShimmerLabel::band() const {
    if (!shimmering_ || text_.isEmpty()) {
        return {};
    }
    return QRectF(bandLeft(), 0, sweep_.band, height()).toAlignedRect() & rect();
}

void ShimmerLabel::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) {
        drawnBand_ = {};
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    const double baseline = (height() - metrics.height()) / 2.0 + metrics.ascent();
    const QPointF origin(0, baseline - shaped_->lineAt(0).ascent());
    painter.setPen(color_);
    shaped_->draw(&painter, origin);
    const QRect shown = band();
    drawnBand_ = shown;
    if (shown.isEmpty()) {
        return;
    }
    const double left = bandLeft();
    // The text again with the gradient as its pen, inside the band: the glyph
    // cache gives each pixel its coverage, so the highlight shows only inside
    // the glyphs, and a new rate with every piece of the answer costs no mask
    // of its own.
    QLinearGradient gradient(left, 0, left + sweep_.band, 0);
    QColor accent = MessageRowStyle::resolve(theme_.palette().effectiveAccent(), *this);
    QColor clear = accent;
    clear.setAlphaF(0);
    accent.setAlphaF(float(sweep_.accentOpacity));
    gradient.setColorAt(0, clear);
    gradient.setColorAt(0.5, accent);
    gradient.setColorAt(1, clear);
    painter.setClipRect(shown);
    painter.setPen(QPen(QBrush(gradient), 1));
    shaped_->draw(&painter, origin);
}

namespace StreamingText {

QString formatElapsed(double seconds) {
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e12) {
        return {};
    }
    const auto s = static_cast<long long>(seconds);
    if (s > 59) {
        return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
    }
    return QStringLiteral("%1s").arg(s);
}

QString formatRate(double tokensPerSecond) {
    if (!std::isfinite(tokensPerSecond) || tokensPerSecond <= 0 || tokensPerSecond > 1e12) {
        return {};
    }
    return QStringLiteral("%1 tok/s").arg(static_cast<long long>(tokensPerSecond));
}

} // namespace StreamingText

PulseModifier::PulseModifier(QWidget& widget, Clock& clock, std::function<QRect()> area)
    : animation_(widget, clock) {
    animation_.setFrameArea(std::move(area));
}

double PulseModifier::scale() const {
    return 1 + (kLargestScale - 1) * animation_.progress(kPulse, true, true);
}

double PulseModifier::opacity() const {
    return 1 - 0.5 * animation_.progress(kPulse, true, true);
}

} // namespace tolva
