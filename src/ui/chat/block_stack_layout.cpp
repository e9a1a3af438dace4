/*
 * Stacks items from top to bottom at the full column width and reports how tall the stack is.
 * items_ and gaps_ run in parallel, one gap for each item, and each method that changes either
 * ends in invalidate(), which drops the cached measures and height. The size queries refill those
 * caches on demand through stackHeight(), and setGeometry() walks the items by the same rules, so
 * the two must stay in step. GrowingEnd is separate and only moves a widget attribute from one
 * widget to the next.
 */
#include "ui/chat/block_stack_layout.h"

#include <QWidget>
#include <algorithm>
#include <functional>

namespace tolva {

BlockStackLayout::BlockStackLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

BlockStackLayout::~BlockStackLayout() {
    // Deletes the layout items but not the widgets they hold.
    qDeleteAll(items_);
}

// Appends the widget, moves it to `index` and takes out the old item, now one further on:
// replacing B in A B C goes through A B C X and A X B C to A X C. addItem() also appended a gap,
// and removing that one leaves the old item's gap for the new. The caller owns the returned item.
QLayoutItem* BlockStackLayout::replaceAt(int index, QWidget* widget) {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    addWidget(widget);
    items_.move(items_.size() - 1, index);
    gaps_.removeLast();
    QLayoutItem* old = items_.takeAt(index + 1);
    invalidate();
    return old;
}

void BlockStackLayout::setGapAbove(int index, int gap) {
    // Setting the same gap again must not invalidate, or each repeat would cost a new layout.
    if (index >= 0 && index < count() && gaps_[index] != gap) {
        gaps_[index] = gap;
        invalidate();
    }
}

int BlockStackLayout::gapAbove(int index) const {
    return index >= 0 && index < count() ? gaps_[index] : 0;
}

void BlockStackLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    gaps_.append(0);
    invalidate();
}

QLayoutItem* BlockStackLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[index] : nullptr;
}

QLayoutItem* BlockStackLayout::takeAt(int index) {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    QLayoutItem* item = items_.takeAt(index);
    gaps_.removeAt(index);
    invalidate();
    return item;
}

const BlockStackLayout::Measures& BlockStackLayout::measures() const {
    if (!measures_) {
        Measures measured;
        for (const QLayoutItem* item : items_) {
            if (item->isEmpty()) {
                continue;
            }
            const QSize hint = item->sizeHint();
            measured.hint.setWidth(std::max(measured.hint.width(), hint.width()));
            measured.minimumWidth = std::max(measured.minimumWidth, item->minimumSize().width());
            measured.heightForWidth = measured.heightForWidth || item->hasHeightForWidth();
            measured.expanding |= item->expandingDirections();
        }
        // Heights here come from the size hints alone, without regard to a width; heightForWidth()
        // gives the height for a real one.
        const int height =
            stackHeight([](const QLayoutItem& item) { return bounded(item, item.sizeHint().height()); });
        const QMargins margins = contentsMargins();
        measured.hint += QSize(margins.left() + margins.right(), height + margins.top() + margins.bottom());
        measured.minimumWidth += margins.left() + margins.right();
        measures_ = measured;
    }
    return *measures_;
}

QSize BlockStackLayout::sizeHint() const {
    return measures().hint;
}

// As tall as the items want to be: a parent that shrank this column would
// only cut its last items off.
QSize BlockStackLayout::minimumSize() const {
    return {measures().minimumWidth, measures().hint.height()};
}

Qt::Orientations BlockStackLayout::expandingDirections() const {
    return measures().expanding;
}

bool BlockStackLayout::hasHeightForWidth() const {
    return measures().heightForWidth;
}

int BlockStackLayout::heightForWidth(int width) const {
    // Only the last width asked for is remembered.
    if (width != cachedWidth_) {
        const QMargins margins = contentsMargins();
        cachedHeight_ =
            contentHeight(width - margins.left() - margins.right()) + margins.top() + margins.bottom();
        cachedWidth_ = width;
    }
    return cachedHeight_;
}

void BlockStackLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    int top = area.top();
    bool first = true;
    for (int index = 0; index < count(); ++index) {
        QLayoutItem* item = items_[index];
        if (item->isEmpty()) {
            continue;
        }
        // The first shown item gets its own gap but no spacing. With gaps 0 and 8, spacing 4 and
        // heights 20 and 30, the second item starts at 32 and stackHeight() gives 62.
        top += gaps_[index] + (first ? 0 : std::max(0, spacing()));
        first = false;
        const int height = itemHeight(*item, area.width());
        item->setGeometry(QRect(area.left(), top, area.width(), height));
        top += height;
    }
}

void BlockStackLayout::invalidate() {
    measures_.reset();
    cachedWidth_ = -1;
    QLayout::invalidate();
}

int BlockStackLayout::contentHeight(int width) const {
    return stackHeight([width](const QLayoutItem& item) { return itemHeight(item, width); });
}

int BlockStackLayout::stackHeight(const std::function<int(const QLayoutItem&)>& heightOf) const {
    int height = 0;
    bool first = true;
    for (int index = 0; index < count(); ++index) {
        const QLayoutItem& item = *items_[index];
        // Skipped before `first` is cleared, so a hidden item at the top leaves no spacing behind.
        if (item.isEmpty()) {
            continue;
        }
        height += gaps_[index] + (first ? 0 : std::max(0, spacing())) + heightOf(item);
        first = false;
    }
    return height;
}

int BlockStackLayout::itemHeight(const QLayoutItem& item, int width) {
    return bounded(item, item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height());
}

void GrowingEnd::follow(QWidget* last) {
    if (last == marked_) {
        return;
    }
    // The QPointer turns null when the marked widget is deleted, so the attribute is cleared only
    // on a widget that still exists.
    if (marked_) {
        marked_->setAttribute(Qt::WA_StaticContents, false);
    }
    if (last) {
        last->setAttribute(Qt::WA_StaticContents);
    }
    marked_ = last;
}

int BlockStackLayout::bounded(const QLayoutItem& item, int height) {
    // The minimum is applied last and wins over a smaller maximum: height 50 with minimum 40 and
    // maximum 30 gives 40.
    return std::max(item.minimumSize().height(), std::min(height, item.maximumSize().height()));
}

} // namespace tolva
