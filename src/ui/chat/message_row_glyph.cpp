/*
 * Draws one chat symbol as a small fixed-size widget, choosing at paint time between a turning
 * arc, a tinted picture and a font character. Setters store their value and schedule a repaint;
 * the paint then calls prepare(), which renews the cached picture when symbol, colour, side or
 * pixel ratio differ from the cached key. A null picture sends the paint on to the character
 * table. The arc takes its angle from an animation created the first time a visible spinner needs
 * it, and show, hide and symbol changes go through updateSpinner() to start or stop it.
 */
#include "ui/chat/message_row_glyph.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/icon_map.h"

#include <QHash>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace tolva {

namespace {

// Characters to fall back on when a key has no picture. Several keys share one character
// ("doc.on.doc" and "doc.on.clipboard", for instance), so a character cannot be mapped back to its
// key. The table is built on the first call and reused after that.
const QHash<QString, QString>& glyphs() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("checkmark"), QStringLiteral("\u2713")},
        {QStringLiteral("xmark"), QStringLiteral("\u2715")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("\u2714")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("\u2716")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("\u25A0")},
        {QStringLiteral("stop.circle"), QStringLiteral("\u25A1")},
        {QStringLiteral("clock"), QStringLiteral("\u25F7")},
        {QStringLiteral("chevron.right"), QStringLiteral("\u25B8")},
        {QStringLiteral("chevron.down"), QStringLiteral("\u25BE")},
        {QStringLiteral("chevron.up"), QStringLiteral("\u25B4")},
        {QStringLiteral("pencil"), QStringLiteral("\u270E")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("\u270E")},
        {QStringLiteral("doc.text"), QStringLiteral("\u2261")},
        {QStringLiteral("doc.badge.plus"), QStringLiteral("+")},
        {QStringLiteral("doc.zipper"), QStringLiteral("\u25A4")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("\u2750")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("\u2750")},
        {QStringLiteral("trash"), QStringLiteral("\u2717")},
        {QStringLiteral("folder"), QStringLiteral("\u25A4")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("\u2315")},
        {QStringLiteral("text.magnifyingglass"), QStringLiteral("\u2315")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("\u2315")},
        {QStringLiteral("arrow.right"), QStringLiteral("\u2192")},
        {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("\u21C4")},
        {QStringLiteral("terminal"), QStringLiteral("\u2328")},
        {QStringLiteral("terminal.fill"), QStringLiteral("\u2328")},
        {QStringLiteral("bell.fill"), QStringLiteral("\u2691")},
        {QStringLiteral("link"), QStringLiteral("\u221E")},
        {QStringLiteral("app.badge"), QStringLiteral("\u25A3")},
        {QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("\u25CC")},
        {QStringLiteral("record.circle"), QStringLiteral("\u25C9")},
        {QStringLiteral("camera.fill"), QStringLiteral("\u25D8")},
        {QStringLiteral("macwindow"), QStringLiteral("\u25AD")},
        {QStringLiteral("globe"), QStringLiteral("\u2295")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("</>")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("\u2387")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("\u2714")},
        {QStringLiteral("wrench"), QStringLiteral("\u2699")},
        {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("\u2692")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("\u26A0")},
        {QStringLiteral("info.circle.fill"), QStringLiteral("\u2139")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("\u21BB")},
        {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("\u275E")},
        {QStringLiteral("hand.thumbsup"), QStringLiteral("\u25B3")},
        {QStringLiteral("hand.thumbsup.fill"), QStringLiteral("\u25B2")},
        {QStringLiteral("hand.thumbsdown"), QStringLiteral("\u25BD")},
        {QStringLiteral("hand.thumbsdown.fill"), QStringLiteral("\u25BC")},
        {QStringLiteral("text.alignleft"), QStringLiteral("\u2630")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("\u266B")},
        {QStringLiteral("ellipsis"), QStringLiteral("\u2026")},
        {QStringLiteral("gearshape"), QStringLiteral("\u2699")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("\u263A")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("+")},
        {QStringLiteral("arrow.branch"), QStringLiteral("\u2387")},
        {QStringLiteral("key.horizontal"), QStringLiteral("\u26BF")},
    };
    return table;
}

} // namespace

MessageRowGlyph::MessageRowGlyph(const QString& symbol, double pixelSize, QWidget* parent)
    : QWidget(parent), symbol_(symbol), pixelSize_(pixelSize) {
    // Lets clicks and hovers reach the widget underneath, so a glyph placed on a button does not
    // swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(symbol);
    // Needs symbol_ and pixelSize_, which the initialiser list has set by now.
    prefetchSymbol();
}

MessageRowGlyph::~MessageRowGlyph() = default;

QString MessageRowGlyph::glyphFor(const QString& symbol) {
    if (symbol == kSpinner) {
        return {};
    }
    // A key missing from the table gives a bullet, so a new symbol without a picture still shows
    // something. "square.on.square.intersection.dashed" is such a key.
    return glyphs().value(symbol, QStringLiteral("\u2022"));
}

void MessageRowGlyph::setSymbol(const QString& symbol) {
    // An unchanged symbol costs no lookup, no relayout and no repaint, so callers may set it
    // repeatedly.
    if (symbol == symbol_) {
        return;
    }
    symbol_ = symbol;
    setAccessibleName(symbol);
    prefetchSymbol();
    // Has to follow the assignment of symbol_, which it reads. A widget already on screen gets no
    // show event when its symbol becomes the spinner, so the animation is started from here, and
    // stopped here when the symbol changes away.
    updateSpinner();
    updateGeometry();
    update();
}

void MessageRowGlyph::setColor(const QColor& color) {
    // The cached picture need not be dropped here: the colour is part of its key, so the next
    // prepare() sees the difference and tints again.
    color_ = color;
    update();
}

void MessageRowGlyph::setBold(bool bold) {
    bold_ = bold;
    update();
}

void MessageRowGlyph::setCircle(double diameter, std::optional<QColor> fill, std::optional<QColor> stroke,
                                double strokeWidth) {
    // A diameter of 0 turns the circle off whatever the colours are. A positive diameter with
    // neither fill nor stroke paints nothing but still enlarges the size hint.
    circleDiameter_ = diameter;
    circleFill_ = fill;
    circleStroke_ = stroke;
    circleStrokeWidth_ = strokeWidth;
    updateGeometry();
    update();
}

QSize MessageRowGlyph::sizeHint() const {
    // The square leaves room around the character: a pixel size of 13 gives 18.2, rounded up to
    // 19.
    const int glyphSide = static_cast<int>(std::ceil(pixelSize_ * 1.4));
    int width = glyphSide;
    if (symbol_ != kSpinner) {
        QFont font = MessageRowStyle::systemFont(pixelSize_, bold_ ? QFont::Bold : QFont::Normal);
        // Text such as "</>" can be wider than the square, so its measured advance plus two spare
        // pixels may widen the hint. The height stays that of the square.
        width = std::max(glyphSide, QFontMetrics(font).horizontalAdvance(glyphFor(symbol_)) + 2);
    }
    const int circle = static_cast<int>(std::ceil(circleDiameter_));
    // The circle can enlarge both sides but never shrink them: with a glyph square of 19, a
    // diameter of 24 gives a height of 24 and a diameter of 10 leaves it at 19.
    return {std::max(width, circle), std::max(glyphSide, circle)};
}

void MessageRowGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    if (circleDiameter_ > 0) {
        const QRectF circle(area.center().x() - circleDiameter_ / 2, area.center().y() - circleDiameter_ / 2,
                            circleDiameter_, circleDiameter_);
        if (circleFill_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(*circleFill_);
            painter.drawEllipse(circle);
        }
        if (circleStroke_) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(*circleStroke_, circleStrokeWidth_));
            // A pen is centred on its path, so the path moves in by half the stroke to keep the
            // line inside the diameter. With a diameter of 20 and a stroke of 2, the path has a
            // diameter of 18 and the line reaches out to exactly 20.
            const double inset = circleStrokeWidth_ / 2;
            painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
        }
    }
    if (symbol_ == kSpinner) {
        const double side = pixelSize_ * 1.1;
        const QRectF arc(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
        // The line thickens with the glyph but stays at least 1.5 wide: a pixel size of 12 gives
        // 2, while 6 would give 1 and is raised to 1.5.
        painter.setPen(QPen(color_, std::max(1.5, pixelSize_ / 6), Qt::SolidLine, Qt::RoundCap));
        // A spinner can be painted before its animation exists, when it is rendered without being
        // shown; it then rests at angle 0.
        const int start = spin_ ? spin_->currentValue().toInt() : 0;
        // drawArc() counts in sixteenths of a degree and anticlockwise, so the negated start makes
        // the arc turn clockwise. At 90 degrees the start is -1440; the span of 4320 covers three
        // quarters of the circle.
        painter.drawArc(arc, -start * 16, 270 * 16);
        return;
    }
    prepare();
    if (!icon_.isNull()) {
        // The picture has more pixels than units on a dense screen: 32 pixels at ratio 2 occupy 16
        // units. Centring by the raw pixel size would shift it up and left.
        const QSizeF size = icon_.deviceIndependentSize();
        painter.drawPixmap(
            QPointF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2), icon_);
        return;
    }
    painter.setPen(color_);
    painter.setFont(MessageRowStyle::systemFont(pixelSize_, bold_ ? QFont::Bold : QFont::Normal));
    painter.drawText(area, Qt::AlignCenter, glyphFor(symbol_));
}

int MessageRowGlyph::iconSide() const {
    // Kept below the 1.4 factor of the size hint so that the picture fits: a pixel size of 13
    // gives 15.6, rounded to 16, within a square of 19.
    return static_cast<int>(std::lround(pixelSize_ * 1.2));
}

void MessageRowGlyph::prepare() {
    if (symbol_ == kSpinner) {
        return;
    }
    const int side = iconSide();
    const qreal ratio = devicePixelRatioF();
    // The default key has a ratio of 0, which no screen has, so the first call always looks the
    // picture up. The key is stored even when the result is null, so a symbol without a picture is
    // not looked up again at each paint.
    if (iconKey_.symbol != symbol_ || iconKey_.color != color_ || iconKey_.side != side ||
        iconKey_.ratio != ratio) {
        iconKey_ = {symbol_, color_, side, ratio};
        icon_ = IconMap::tinted(symbol_, side, color_, ratio);
    }
}

// Most glyphs are made well before their first paint, behind the splash or
// ahead of the row that shows them.
void MessageRowGlyph::prefetchSymbol() const {
    if (symbol_ != kSpinner && !symbol_.isEmpty()) {
        // Uses the pixel ratio of this moment. If the widget is later painted at another ratio,
        // prepare() notices and fetches the picture for that one.
        IconMap::prefetch(symbol_, iconSide(), devicePixelRatioF());
    }
}

void MessageRowGlyph::prepareSymbol(const QString& symbol) const {
    if (symbol == kSpinner) {
        return;
    }
    const QFont font = MessageRowStyle::systemFont(pixelSize_, bold_ ? QFont::Bold : QFont::Normal);
    // The width is thrown away; measuring makes the font system find a font that holds the
    // character now instead of at the first size hint.
    static_cast<void>(QFontMetrics(font).horizontalAdvance(glyphFor(symbol)));
    // The result is not stored in icon_, because that would break its pairing with iconKey_ and
    // change what is on screen.
    IconMap::tinted(symbol, iconSide(), color_, devicePixelRatioF());
}

void MessageRowGlyph::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateSpinner();
}

void MessageRowGlyph::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Qt has already cleared the visible flag when this event arrives, so updateSpinner() reads
    // the new state and stops the animation.
    updateSpinner();
}

// The arc turns only while it is on screen.
void MessageRowGlyph::updateSpinner() {
    // isVisible() also takes the ancestors into account, so a spinner inside a hidden row does not
    // keep running.
    const bool spinning = symbol_ == kSpinner && isVisible();
    if (!spinning) {
        if (spin_) {
            spin_->stop();
        }
        return;
    }
    if (!spin_) {
        // Created once and then kept for later starts; the widget owns it as its parent.
        spin_ = new QVariantAnimation(this);
        spin_->setStartValue(0);
        spin_->setEndValue(360);
        spin_->setDuration(900);
        // Repeats until stopped. One turn takes 900 ms at constant speed, so the arc stands at 180
        // degrees after 450 ms, and the step from 360 back to 0 is not seen.
        spin_->setLoopCount(-1);
        connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    if (spin_->state() != QAbstractAnimation::Running) {
        spin_->start();
    }
}

} // namespace tolva

#include "moc_message_row_glyph.cpp"
