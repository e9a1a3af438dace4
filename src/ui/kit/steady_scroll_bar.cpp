#include "ui/kit/steady_scroll_bar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace tolva {

namespace {

// Room for what a style draws around the handle (a shadow, a focus frame).
constexpr int kHandleMargin = 3;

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
    QScrollBar::paintEvent(event);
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
