#include "ui/kit/steady_scroll_bar.h"

#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tolva {

namespace {

// Room for what a style draws around the handle (a shadow, a focus frame).
constexpr int kHandleMargin = 3;

// The raster engine hands a fill of more than about a hundred rows of pixels to
// its threads, which costs far more than filling a narrow bar's rows at once.
constexpr int kBandRows = 64;

} // namespace

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

void SteadyScrollBar::sliderChange(SliderChange change) {
    if (change == SliderOrientationChange) {
        QScrollBar::sliderChange(change);
        return;
    }
    if (placing_) {
        // Judged once the whole placing is done.
        placedChange_ = true;
        return;
    }
    updateChanged();
}

// Under a list whose last row grows, the range grows first and the value then
// follows it to the end: in between the handle stands a pixel or two higher,
// and judged there, each line asked for the handle's strip to be painted again
// even where it came back to the pixels it had.
void SteadyScrollBar::place(int maximum, int pageStep, int value) {
    placing_ = true;
    placedChange_ = false;
    setRange(0, maximum);
    setPageStep(pageStep);
    setValue(value);
    placing_ = false;
    // The list places the bar at each of its layouts, mostly where it stands.
    if (placedChange_) {
        updateChanged();
    }
}

void SteadyScrollBar::updateChanged() {
    if (!painted_) {
        update();
        return;
    }
    const Look now = look();
    if (now.empty != painted_->empty) {
        update();
        return;
    }
    // The groove the handle left and the one it covers, and an arrow a style
    // may draw otherwise at either end, are all that can look different.
    QRegion changed;
    if (now.handle != painted_->handle) {
        const QRect moved = now.handle.united(painted_->handle);
        changed += orientation() == Qt::Vertical
                       ? QRect(0, moved.top() - kHandleMargin, width(), moved.height() + 2 * kHandleMargin)
                       : QRect(moved.left() - kHandleMargin, 0, moved.width() + 2 * kHandleMargin, height());
    }
    if (now.atStart != painted_->atStart) {
        changed += control(QStyle::SC_ScrollBarSubLine);
    }
    if (now.atEnd != painted_->atEnd) {
        changed += control(QStyle::SC_ScrollBarAddLine);
    }
    if (!changed.isEmpty()) {
        update(changed);
    }
}

void SteadyScrollBar::paintEvent(QPaintEvent* event) {
    // Under the pointer or while a button is down the bar shows which of its
    // parts is hovered or pressed, which only the stock paint knows.
    const bool stock = underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton;
    if (!stock) {
        bandsCover_ = paintInBands(event->region());
    }
    if (stock || !bandsCover_) {
        QScrollBar::paintEvent(event);
    }
    painted_ = look();
    const bool wasOpaque = testAttribute(Qt::WA_OpaquePaintEvent);
    followOpacity();
    if (wasOpaque && !bandsCover_) {
        // Qt drew nothing behind this paint, which let some of it through.
        update();
    }
}

// Away from the pointer the stock paint draws what the bands draw (it differs
// only in the part hovered or pressed), so covering every pixel in bands it
// covers them too, a button held elsewhere or not.
bool SteadyScrollBar::event(QEvent* event) {
    const bool handled = QScrollBar::event(event);
    switch (event->type()) {
    case QEvent::ScreenChangeInternal:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
        // What the bands cover is known again after the next paint.
        bandsCover_ = false;
        followOpacity();
        break;
    case QEvent::Enter:
    case QEvent::Leave:
        followOpacity();
        break;
    default:
        break;
    }
    return handled;
}

void SteadyScrollBar::followOpacity() {
    const qreal ratio = devicePixelRatioF();
    setAttribute(Qt::WA_OpaquePaintEvent, bandsCover_ && !underMouse() && ratio == std::round(ratio));
}

// Each band is drawn whole into an image of its own, the image's edges cutting
// it as the paint event's region does: a clip set on the painter would change
// how the raster engine draws a line or a rectangle that it cuts through, and
// the bar would not look as a whole paint draws it.
bool SteadyScrollBar::paintInBands(const QRegion& region) {
    const qreal ratio = devicePixelRatioF();
    if (ratio != std::round(ratio)) {
        // Bands would not meet on whole device pixels.
        return false;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    const int band = std::max(1, static_cast<int>(kBandRows / ratio));
    struct Band {
        QPoint at;
        QImage image;
    };
    std::vector<Band> bands;
    for (const QRect& part : region) {
        for (int top = part.top(); top <= part.bottom(); top += band) {
            const QSize size(part.width(), std::min(band, part.bottom() + 1 - top));
            QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                painter.translate(-part.left(), -top);
                style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
            }
            // A band with a pixel that lets the background through would be
            // composed onto it in another order than the stock paint uses.
            for (int y = 0; y < image.height(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                if (!std::all_of(row, row + image.width(), [](QRgb pixel) { return qAlpha(pixel) == 255; })) {
                    return false;
                }
            }
            bands.push_back({.at = QPoint(part.left(), top), .image = std::move(image)});
        }
    }
    QPainter painter(this);
    for (const Band& piece : bands) {
        painter.drawImage(piece.at, piece.image);
    }
    return true;
}

QRect SteadyScrollBar::control(QStyle::SubControl part) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this);
}

SteadyScrollBar::Look SteadyScrollBar::look() const {
    return {.handle = control(QStyle::SC_ScrollBarSlider),
            .empty = minimum() == maximum(),
            .atStart = value() == minimum(),
            .atEnd = value() == maximum()};
}

} // namespace tolva
