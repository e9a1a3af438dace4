#include "ui/kit/steady_scroll_bar.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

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
    if (change == SliderOrientationChange || !painted_) {
        QScrollBar::sliderChange(change);
        return;
    }
    const Look now = look();
    if (now.empty != painted_->empty) {
        QScrollBar::sliderChange(change);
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
    if (underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton) {
        QScrollBar::paintEvent(event);
    } else {
        // As the stock paint draws the bar at rest, a band of rows at a time:
        // each band is drawn as the whole bar would draw it there.
        QPainter painter(this);
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        const int band = std::max(1, static_cast<int>(kBandRows / devicePixelRatio()));
        for (const QRect& part : event->region()) {
            for (int top = part.top(); top <= part.bottom(); top += band) {
                painter.setClipRect(
                    QRect(part.left(), top, part.width(), std::min(band, part.bottom() + 1 - top)));
                style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
            }
        }
    }
    painted_ = look();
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
